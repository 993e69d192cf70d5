// Suspend and resume on Windows: the system broadcasts WM_POWERBROADCAST to
// every top-level window (a message-only window gets no broadcasts), so each
// subscription owns a hidden top-level window on a thread of its own, which
// runs its message loop for the life of the process. PBT_APMSUSPEND comes
// before the suspend; after it PBT_APMRESUMEAUTOMATIC always comes, and
// PBT_APMRESUMESUSPEND too when a user is there: both are a resume, and the
// handler above ignores a resume without a suspend before it.
#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/PowerEvents.h"
#include "platform/win32/PowerEventsWin32.h"

namespace Quenwick::Platform {
namespace {

LRESULT CALLBACK PowerWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  } else if (message == WM_POWERBROADCAST) {
    const auto* handler = reinterpret_cast<const PowerModeHandler*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (handler != nullptr) {
      try {
        switch (wParam) {
          case PBT_APMSUSPEND:
            (*handler)(PowerMode::Suspend);
            break;
          case PBT_APMRESUMEAUTOMATIC:
          case PBT_APMRESUMESUSPEND:
            (*handler)(PowerMode::Resume);
            break;
          case PBT_APMPOWERSTATUSCHANGE:
            (*handler)(PowerMode::StatusChange);
            break;
          default:
            break;
        }
      } catch (...) {
      }
    }
    return TRUE;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&PowerWindowProcedure), &module);
  return module;
}

// `ready` is set once the window exists, or once it cannot.
void ListenForPower(std::unique_ptr<PowerModeHandler> handler, std::promise<void> ready) {
  const HINSTANCE module = ThisModule();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = PowerWindowProcedure;
  windowClass.hInstance = module;
  windowClass.lpszClassName = Win32::kPowerEventsWindowClass;
  // A second subscription finds the class registered already.
  if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    ready.set_value();
    return;
  }
  // Never shown: no WS_VISIBLE, no size, not on the taskbar.
  HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, Win32::kPowerEventsWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, module, handler.get());
  ready.set_value();
  // No window station to make windows in (a service without a desktop): no
  // notifications, nothing to say.
  if (window == nullptr) return;
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::DestroyWindow(window);
}

// How long a subscription waits for its window: the first window of a process
// also sets up the process's window system, which takes a moment.
constexpr std::chrono::seconds kWindowWait{10};

class WindowPowerEvents final : public PowerEvents {
 public:
  void Subscribe(PowerModeHandler handler) const override {
    if (!handler) return;
    // The listener lives for the process, like the subscription it stands for.
    // Its window is made before the subscription returns: the first window of
    // a process sets up the window system, and under Wine that set-up
    // deadlocks with a second thread's first window (the machine
    // description's WMI provider makes one while it loads), so the library
    // starts no other work until it is done.
    try {
      std::promise<void> ready;
      std::future<void> made = ready.get_future();
      std::thread(ListenForPower, std::make_unique<PowerModeHandler>(std::move(handler)), std::move(ready)).detach();
      made.wait_for(kWindowWait);
    } catch (...) {
    }
  }
};

}  // namespace

const PowerEvents& SystemPowerEvents() {
  static const WindowPowerEvents* events = new WindowPowerEvents;
  return *events;
}

}  // namespace Quenwick::Platform
