// A host for the reach-out window tests under Wine (reachout_window_test.py
// drives it and looks at the X server): reads one command a line, answers one
// line each.
//
//   open <fields>       the sync's hand-over with the "|"-separated fields:
//                       "started 1" or "started 0"
//   load <fields>       the thread entry on this thread, until the window closes: "done"
//   load-mta <fields>   the thread entry on a thread of its own that has joined
//                       the multi-threaded apartment first: "started"
//   window              waits for the shown window: "window <outer left top width
//                       height> <client left top width height on the screen> <topmost 0|1>
//                       <caption length>", or "window none"
//   flag                "opened 1" or "opened 0"
//   close               closes the window as its close button does, waits until
//                       the flag falls: "closed 1" or "closed 0"
//   stop                App::Stop's close: "stopped"
//   newwindow <address> the page asks for a new window for the address: "refused 1|0"
//   title <text>        the page's title changes to the text: "titled"
//   loaded page|frame   the page, or a frame of it, has loaded: "loaded"
//   caption             the window's caption: "caption <text>"
//   quit                ends the program
//
// argv[1] is the data folder, where the diagnostic lines go.
#include <windows.h>
// (After windows.h.)
#include <objbase.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "platform/win32/WebWindowWin32Testing.h"
#include "platform/win32/Win32Text.h"
#include "quenwick/QWConfig.h"
#include "reachout/ReachOut.h"

namespace {

using Quenwick::Tracker::ReachOut;

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream in(text);
  std::string field;
  while (std::getline(in, field, '|')) fields.push_back(field);
  return fields;
}

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

HWND ShownWindow() {
  HWND window = ::FindWindowW(L"ReachOutForm", nullptr);
  return window != nullptr && ::IsWindowVisible(window) ? window : nullptr;
}

std::string Describe(HWND window) {
  RECT outer{};
  ::GetWindowRect(window, &outer);
  RECT client{};
  ::GetClientRect(window, &client);
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  const bool topmost = (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  std::ostringstream out;
  out << "window " << outer.left << ' ' << outer.top << ' ' << (outer.right - outer.left) << ' '
      << (outer.bottom - outer.top) << ' ' << origin.x << ' ' << origin.y << ' ' << client.right << ' ' << client.bottom
      << ' ' << (topmost ? 1 : 0) << ' ' << ::GetWindowTextLengthW(window);
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qw_reachout_host <data folder>\n";
    return 2;
  }
  auto settings =
      std::make_shared<Quenwick::Tracker::QWConfig>("http://127.0.0.1:9/", "reachout-window-test", "1.0", "1", false);
  settings->SetFilePath(argv[1]);
  Quenwick::Tracker::AppState::Get().SetQwc(settings);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto blank = line.find(' ');
    const std::string command = line.substr(0, blank);
    const std::string argument = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (command == "open") {
      std::cout << "started " << (ReachOut::StartReachOutThread(Fields(argument)) ? 1 : 0) << std::endl;
    } else if (command == "load") {
      ReachOut::LoadReachOutWindow(Fields(argument));
      std::cout << "done" << std::endl;
    } else if (command == "load-mta") {
      std::thread([fields = Fields(argument)]() mutable {
        const HRESULT joined = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ReachOut::LoadReachOutWindow(std::move(fields));
        if (SUCCEEDED(joined)) ::CoUninitialize();
      }).detach();
      std::cout << "started" << std::endl;
    } else if (command == "window") {
      HWND window = nullptr;
      WaitFor([&] { return (window = ShownWindow()) != nullptr; });
      std::cout << (window != nullptr ? Describe(window) : "window none") << std::endl;
    } else if (command == "flag") {
      std::cout << "opened " << (ReachOut::WindowOpened ? 1 : 0) << std::endl;
    } else if (command == "close") {
      if (HWND window = ShownWindow()) ::PostMessageW(window, WM_CLOSE, 0, 0);
      std::cout << "closed " << (WaitFor([] { return !ReachOut::WindowOpened && ShownWindow() == nullptr; }) ? 1 : 0)
                << std::endl;
    } else if (command == "stop") {
      ReachOut::CloseWindow();
      std::cout << "stopped" << std::endl;
    } else if (command == "newwindow") {
      HWND window = ShownWindow();
      const bool refused = window != nullptr && Quenwick::Platform::Win32Testing::RaiseNewWindow(
                                                    window, Quenwick::Platform::Win32::Widen(argument));
      std::cout << "refused " << (refused ? 1 : 0) << std::endl;
    } else if (command == "title") {
      if (HWND window = ShownWindow())
        Quenwick::Platform::Win32Testing::RaiseTitleChange(window, Quenwick::Platform::Win32::Widen(argument));
      std::cout << "titled" << std::endl;
    } else if (command == "loaded") {
      if (HWND window = ShownWindow())
        Quenwick::Platform::Win32Testing::RaiseDocumentComplete(window, argument == "page");
      std::cout << "loaded" << std::endl;
    } else if (command == "caption") {
      std::wstring caption;
      if (HWND window = ShownWindow()) {
        caption.resize(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1);
        caption.resize(
            static_cast<std::size_t>(::GetWindowTextW(window, caption.data(), static_cast<int>(caption.size()))));
      }
      std::cout << "caption " << Quenwick::Platform::Win32::Narrow(caption) << std::endl;
    } else if (command == "quit") {
      break;
    } else {
      std::cout << "unknown " << command << std::endl;
    }
  }
  return 0;
}
