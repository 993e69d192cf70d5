#include <windows.h>

#include "platform/NumberFormat.h"
#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform {

std::string CultureDecimalSeparator() {
  // The user's formatting culture, with the user's own overrides in the
  // regional settings; the process's C runtime locale stays as it is.
  wchar_t separator[8] = {};
  const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
  if (n <= 1) return ".";
  try {
    return Win32::Narrow(std::wstring_view(separator, static_cast<std::size_t>(n - 1)));
  } catch (const std::system_error&) {
    return ".";
  }
}

}  // namespace Quenwick::Platform
