#ifndef QUENWICK_PLATFORM_WEB_WINDOW_H
#define QUENWICK_PLATFORM_WEB_WINDOW_H

#include <cstdint>
#include <functional>
#include <string>

namespace Quenwick::Platform {

struct ScreenExtent {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A window's outer rectangle (frame included) in screen coordinates.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// What the caller decides about a web window; the platform knows no rules of
// its own.
struct WebWindowSpec {
  // The window class name ("ReachOutForm"), also what finds the window.
  std::string name;
  // The page; an address the browser control refuses leaves the window blank.
  std::string address;
  // The outer rectangle from the primary screen's working area and the frame
  // measured on the real window; throws std::runtime_error when there is none.
  std::function<ScreenRect(ScreenExtent workArea, ScreenExtent frame)> place;
  // True when a link the page wants in a new window may go to the user's
  // default browser.
  std::function<bool(const std::string& address)> mayOpenInBrowser;
};

// Shows a top-level, always-on-top window filled by the system's web browser
// control on the calling thread (in a single-threaded apartment: a thread that
// has joined the multi-threaded one gets a thread of its own for the window and
// waits for it) and runs its message loop until the user closes it. The caption
// stays empty until a page has loaded, then shows the page's title. A page's
// request for a new window is refused; its link goes to the shell's "open"
// (the default browser) when `mayOpenInBrowser` allows it. Throws
// std::runtime_error with the diagnostic text when no window can be shown.
void ShowWebWindow(const WebWindowSpec& spec);

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_WEB_WINDOW_H
