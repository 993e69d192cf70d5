#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Guid.h"
#include "support/ChildProcess.h"

namespace Quenwick::Platform {
namespace {

using namespace std::chrono_literals;
using Testing::ChildProcess;

std::string UniqueName() { return "Global\\QuenwickTestMutex" + NewGuidText(); }

std::unique_ptr<ChildProcess> StartHolder(const std::string& name, const std::string& hold) {
  auto child = std::make_unique<ChildProcess>(
      std::vector<std::string>{Testing::TestProgramFolder() + "/qw_mutex_holder", name, hold});
  EXPECT_EQ(child->ReadLine(10s), "held");
  return child;
}

TEST(NamedMutex, IsRecursiveForItsHolderAndExcludesOtherThreads) {
  const auto name = UniqueName();
  NamedMutex mutex(name);
  mutex.Wait();
  ASSERT_TRUE(mutex.WaitFor(0ms)) << "the holder takes it again at once";

  auto otherThreadGets = [&] {
    bool got = false;
    std::thread([&] {
      NamedMutex other(name);
      got = other.WaitFor(50ms);
      if (got) other.Release();
    }).join();
    return got;
  };
  EXPECT_FALSE(otherThreadGets());
  mutex.Release();
  EXPECT_FALSE(otherThreadGets()) << "still held once";
  mutex.Release();
  EXPECT_TRUE(otherThreadGets());
}

TEST(NamedMutex, ThreadsNeverOverlapInside) {
  const auto name = UniqueName();
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        NamedMutexLock lock(name);
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++counter;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, 8 * 200);
}

TEST(NamedMutex, BoundedWaitRunsOutWhileAnotherProcessHoldsIt) {
  const auto name = UniqueName();
  auto holder = StartHolder(name, "forever");
  const auto start = std::chrono::steady_clock::now();
  NamedMutexLock lock(name, 300ms);
  EXPECT_FALSE(lock.Owns());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(NamedMutex, ProcessesExcludeEachOtherUntilRelease) {
  const auto name = UniqueName();
  auto holder = StartHolder(name, "400");
  {
    NamedMutexLock early(name, 0ms);
    EXPECT_FALSE(early.Owns());
  }
  NamedMutexLock later(name, 20s);
  EXPECT_TRUE(later.Owns());
  EXPECT_EQ(holder->ReadLine(5s), "released") << "obtained only after the holder let go";
}

TEST(NamedMutex, AHolderKilledWithSigkillLeavesItFree) {
  const auto name = UniqueName();
  auto holder = StartHolder(name, "forever");
  {
    NamedMutexLock whileHeld(name, 0ms);
    ASSERT_FALSE(whileHeld.Owns());
  }
  holder->Kill(SIGKILL);
  ASSERT_EQ(holder->Wait(10s), -SIGKILL);
  NamedMutexLock afterDeath(name, 0ms);
  EXPECT_TRUE(afterDeath.Owns()) << "the next waiter gets it at once";
}

TEST(NamedMutex, WaitWithoutLimitReturnsWhenAKilledHolderDies) {
  const auto name = UniqueName();
  auto holder = StartHolder(name, "forever");
  std::atomic<bool> obtained{false};
  std::thread waiter([&] {
    NamedMutexLock lock(name);
    obtained = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(obtained);
  holder->Kill(SIGKILL);
  waiter.join();
  EXPECT_TRUE(obtained);
}

TEST(NamedMutex, LockObjectsAreOpenToEveryUserWhateverTheUmask) {
  const mode_t old = ::umask(077);
  const auto name = UniqueName();
  { NamedMutexLock lock(name); }
  ::umask(old);
  struct stat folder{};
  ASSERT_EQ(::stat("/tmp/quenwick-locks", &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 01777u);
  const std::string file = "/tmp/quenwick-locks/" + name.substr(std::string("Global\\").size()) + ".lock";
  struct stat lockFile{};
  ASSERT_EQ(::stat(file.c_str(), &lockFile), 0) << file;
  EXPECT_EQ(lockFile.st_mode & 0777, 0666u);
}

TEST(NamedMutex, ReleaseByAThreadThatDoesNotHoldItChangesNothing) {
  const auto name = UniqueName();
  NamedMutex mutex(name);
  mutex.Wait();
  std::thread([&] {
    NamedMutex other(name);
    other.Release();
    EXPECT_FALSE(other.WaitFor(20ms));
  }).join();
  mutex.Release();
}

}  // namespace
}  // namespace Quenwick::Platform
