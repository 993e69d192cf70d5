#ifndef QUENWICK_PLATFORM_WIN32_WEB_WINDOW_WIN32_TESTING_H
#define QUENWICK_PLATFORM_WIN32_WEB_WINDOW_WIN32_TESTING_H

#include <windows.h>

#include <string>

// Test seam of the web window: the browser control's events, raised on the
// window's thread as the control raises them, for pages that cannot load
// where the tests run (Wine has no browser engine there).
namespace Quenwick::Platform::Win32Testing {

// Raises NewWindow3 for `address` at the web window `window`; true when the
// window refused the control's own new window.
bool RaiseNewWindow(HWND window, const std::wstring& address);

// Raises TitleChange with `title`.
void RaiseTitleChange(HWND window, const std::wstring& title);

// Raises DocumentComplete for the page itself, or for a frame of it.
void RaiseDocumentComplete(HWND window, bool ofThePage);

}  // namespace Quenwick::Platform::Win32Testing

#endif  // QUENWICK_PLATFORM_WIN32_WEB_WINDOW_WIN32_TESTING_H
