// Windows cannot fork: an earlier run of a host runs in the test's own process.
#include "core/AppState.h"
#include "core/AppStateTestHelper.h"
#include "quenwick/App.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {

int RunAsEarlierRun(const std::function<int()>& run) {
  // The later run takes the same mutex names, as a forked child shares them.
  const std::string mutexSuffix = Tracker::AppState::Get().HashedFilePath();
  int code = 99;
  try {
    code = run();
  } catch (...) {
  }
  Tracker::App::Stop(false);
  Tracker::AppStateTestHelper::Reset(mutexSuffix);
  return code;
}

}  // namespace Quenwick::Testing
