#include "platform/win32/Win32Text.h"

#include <limits>

namespace Quenwick::Platform::Win32 {
namespace {

int IntSize(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    ThrowError(ERROR_BUFFER_OVERFLOW, "text too long");
  return static_cast<int>(size);
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = IntSize(utf8.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (needed <= 0) ThrowLastError("a text is not UTF-8");
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), needed) != needed)
    ThrowLastError("a text is not UTF-8");
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = IntSize(utf16.size());
  // Without WC_ERR_INVALID_CHARS a lone surrogate becomes U+FFFD.
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) ThrowLastError("cannot convert a text to UTF-8");
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  if (::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), needed, nullptr, nullptr) != needed)
    ThrowLastError("cannot convert a text to UTF-8");
  return narrow;
}

void ThrowError(DWORD code, const std::string& what) {
  throw std::system_error(static_cast<int>(code), std::system_category(), what);
}

void ThrowLastError(const std::string& what) { ThrowError(::GetLastError(), what); }

}  // namespace Quenwick::Platform::Win32
