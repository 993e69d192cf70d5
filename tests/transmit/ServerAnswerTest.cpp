// Server answers the fuzz targets turned up, read against a loaded client state.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "config/DataFolder.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "support/TestSupport.h"
#include "transmit/CallHome.h"

namespace Quenwick::Testing {
namespace {

using Tracker::Config::ConfigurationValues;
using Tracker::Transmit::CallHome;

class ServerAnswerTest : public ::testing::Test {
 protected:
  ServerAnswerTest() { Tracker::AppState::Get().SetConfigObj(state); }

  std::int64_t MTime() const {
    return state->Read([](const ConfigurationValues& v) { return v.MTime; });
  }

  static constexpr std::int64_t kNow = 1370044800000;  // 2013-06-01T00:00:00Z in Unix milliseconds
  DataFolder folder;
  FakeClock clock{UtcInstant(2013, 6, 1)};
  std::shared_ptr<Tracker::Config::ConfigurationObj> state = std::make_shared<Tracker::Config::ConfigurationObj>();
};

// A mute value so large that its end overflowed 64 bits wrapped round to a
// time long past (undefined behaviour, and no mute at all); it now mutes to the
// end of the range, and a negative one ends at its start.
TEST_F(ServerAnswerTest, MuteEndStaysInsideTheRange) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* value;
    std::int64_t expected;
  } cases[] = {
      {"10", kNow + 600},
      {"-10", kNow - 600},
      {"9223372036854775807", kMax},  // the value alone overflows when multiplied
      {"153722867280912930", kMax},   // the product fits, the sum with now does not
      {"-9223372036854775808", kMin},
      {"-153722867280912931", kMin},  // the product does not fit below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    CallHome::SaveConfigResponse(std::string("mute:") + c.value + "\nend");
    EXPECT_EQ(MTime(), c.expected);
  }
}

}  // namespace
}  // namespace Quenwick::Testing
