#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/SharedSlot.h"

namespace Quenwick::Testing {
namespace {

using Slot = Platform::SharedSlot<int>;

// A reader's kept copy must be exactly as current as a Load after every kind
// of write, and must let go of its value when reset.
TEST(SharedSlot, AKeptCopyFollowsEveryWriteAndLetsGoWhenReset) {
  Slot slot(std::make_shared<int>(1));
  Slot::Copy copy;
  EXPECT_EQ(copy.Of(slot), slot.Load());
  slot.Store(std::make_shared<int>(2));
  EXPECT_EQ(*copy.Of(slot), 2);
  slot.Exchange(nullptr);
  EXPECT_EQ(copy.Of(slot), nullptr);
  EXPECT_TRUE(slot.StoreIfEmpty(std::make_shared<int>(3)));
  EXPECT_EQ(*copy.Of(slot), 3);
  EXPECT_FALSE(slot.StoreIfEmpty(std::make_shared<int>(4)));
  EXPECT_EQ(*copy.Of(slot), 3);

  const std::weak_ptr<int> kept = copy.Of(slot);
  slot.Store(nullptr);
  EXPECT_FALSE(kept.expired()) << "the copy holds its value until it is taken again";
  copy.Reset();
  EXPECT_TRUE(kept.expired());
  EXPECT_EQ(copy.Of(slot), nullptr);
}

// One thread replaces the value while another reads it through a kept copy:
// the reader never sees an older value after a newer one, and sees the last.
TEST(SharedSlot, AKeptCopyReadWhileAnotherThreadWritesEndsAtTheLastValue) {
  constexpr int kWrites = 20'000;
  Slot slot(std::make_shared<int>(0));
  std::thread writer([&] {
    for (int i = 1; i <= kWrites; ++i) slot.Store(std::make_shared<int>(i));
  });
  Slot::Copy copy;
  int last = 0;
  bool ordered = true;
  while (last < kWrites) {
    const int seen = *copy.Of(slot);
    ordered = ordered && seen >= last;
    last = seen;
  }
  writer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(*copy.Of(slot), kWrites);
}

}  // namespace
}  // namespace Quenwick::Testing
