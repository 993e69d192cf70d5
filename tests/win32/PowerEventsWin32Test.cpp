// Suspend and resume reach the subscriber through WM_POWERBROADCAST sent to a
// hidden top-level window of the subscription's own thread, and drive the
// library's handler as the system's broadcasts would.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "api/TrackingInternals.h"
#include "log/EventLogFixture.h"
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

// Subscribes `handler` and returns the hidden window the subscription made.
HWND SubscribeAndFindWindow(PowerModeHandler handler) {
  const std::vector<HWND> before = PowerWindowsOfThisProcess();
  SystemPowerEvents().Subscribe(std::move(handler));
  HWND made = nullptr;
  Quenwick::Testing::WaitUntil(
      [&] {
        for (const HWND window : PowerWindowsOfThisProcess()) {
          if (std::find(before.begin(), before.end(), window) == before.end()) made = window;
        }
        return made != nullptr;
      },
      60s);
  return made;
}

TEST(PowerEventsWin32, BroadcastsToTheHiddenWindowReachTheHandler) {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<PowerMode> modes;
  const HWND window = SubscribeAndFindWindow([&](PowerMode mode) {
    std::lock_guard guard(lock);
    modes.push_back(mode);
    arrived.notify_all();
  });
  ASSERT_NE(window, nullptr) << "no hidden window";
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

// The library's own handler behind the window, as App::Start subscribes it:
// a suspend line, then one resume line ten minutes later, though the system
// announces the resume twice.
class PowerEventsDriveTheHandler : public Quenwick::Testing::EventLogTest {
 protected:
  void TearDown() override {
    ASSERT_TRUE(Tracker::Tracking::SharedEventWriter().WaitIdle(std::chrono::seconds(30)));
    EventLogTest::TearDown();
  }
  std::vector<std::string> EventLines() {
    EXPECT_TRUE(Tracker::Tracking::SharedEventWriter().WaitIdle(std::chrono::seconds(30)));
    auto lines = LogLines();
    if (!lines.empty()) lines.erase(lines.begin());  // the header
    return lines;
  }
};

TEST_F(PowerEventsDriveTheHandler, SuspendAndResumeLinesFollowTheBroadcasts) {
  const HWND window = SubscribeAndFindWindow(Tracker::Tracking::OnPowerModeChanged);
  ASSERT_NE(window, nullptr) << "no hidden window";
  // SendMessage returns once the window's thread has handled the broadcast.
  const std::string suspendedAt = Prefix();
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  ASSERT_TRUE(Tracker::Tracking::SharedEventWriter().WaitIdle(std::chrono::seconds(30)));
  clock.Advance(std::chrono::minutes(10));
  const std::string resumedAt = Prefix();
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
  const auto lines = EventLines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind(suspendedAt, 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" :> 0016"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind(resumedAt, 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" :> 0015"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace Quenwick::Platform
