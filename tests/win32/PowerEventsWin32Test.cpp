// Suspend and resume reach the subscriber through WM_POWERBROADCAST sent to a
// hidden top-level window of the subscription's own thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/PowerEvents.h"
#include "platform/win32/PowerEventsWin32.h"
#include "support/TestSupport.h"

namespace Quenwick::Platform {
namespace {

using namespace std::chrono_literals;

BOOL CALLBACK CollectOurs(HWND window, LPARAM found) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  wchar_t className[64] = {};
  ::GetClassNameW(window, className, 64);
  if (pid == ::GetCurrentProcessId() && std::wstring(className) == Win32::kPowerEventsWindowClass)
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

std::vector<HWND> PowerWindowsOfThisProcess() {
  std::vector<HWND> found;
  ::EnumWindows(CollectOurs, reinterpret_cast<LPARAM>(&found));
  return found;
}

TEST(PowerEventsWin32, BroadcastsToTheHiddenWindowReachTheHandler) {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<PowerMode> modes;
  ASSERT_TRUE(PowerWindowsOfThisProcess().empty());
  SystemPowerEvents().Subscribe([&](PowerMode mode) {
    std::lock_guard guard(lock);
    modes.push_back(mode);
    arrived.notify_all();
  });
  ASSERT_TRUE(Quenwick::Testing::WaitUntil([] { return !PowerWindowsOfThisProcess().empty(); }, 60s));
  const std::vector<HWND> windows = PowerWindowsOfThisProcess();
  ASSERT_EQ(windows.size(), 1u);
  const HWND window = windows.front();
  EXPECT_FALSE(::IsWindowVisible(window)) << "never shown";

  // As the system sends them around a sleep, with a notification the library
  // does not use in between.
  for (const WPARAM event : {WPARAM(PBT_APMSUSPEND), WPARAM(PBT_POWERSETTINGCHANGE), WPARAM(PBT_APMRESUMEAUTOMATIC),
                             WPARAM(PBT_APMRESUMESUSPEND), WPARAM(PBT_APMPOWERSTATUSCHANGE)}) {
    ASSERT_TRUE(::PostMessageW(window, WM_POWERBROADCAST, event, 0));
  }
  std::unique_lock guard(lock);
  ASSERT_TRUE(arrived.wait_for(guard, 60s, [&] { return modes.size() >= 4; }));
  EXPECT_EQ(modes, (std::vector<PowerMode>{PowerMode::Suspend, PowerMode::Resume, PowerMode::Resume,
                                           PowerMode::StatusChange}));
}

}  // namespace
}  // namespace Quenwick::Platform
