// Windows cannot fork: an earlier run of a host runs in the test's own process.
#include "core/AppStateTestHelper.h"
#include "quenwick/App.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {

int RunAsEarlierRun(const std::function<int()>& run) {
  int code = 99;
  try {
    code = run();
  } catch (...) {
  }
  Tracker::App::Stop(false);
  Tracker::AppStateTestHelper::Reset();
  return code;
}

}  // namespace Quenwick::Testing
