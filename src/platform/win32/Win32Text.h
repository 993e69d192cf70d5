#ifndef QUENWICK_PLATFORM_WIN32_WIN32_TEXT_H
#define QUENWICK_PLATFORM_WIN32_WIN32_TEXT_H

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

// What every Windows implementation of the platform layer shares: the library's
// UTF-8 texts as the UTF-16 the system takes, failures as std::system_error
// with the system's error code, and owners for the system's handles.
namespace Quenwick::Platform::Win32 {

// UTF-8 to UTF-16; throws std::system_error (ERROR_NO_UNICODE_TRANSLATION) for
// bytes that are not UTF-8.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

[[noreturn]] void ThrowError(DWORD code, const std::string& what);
// The calling thread's last error.
[[noreturn]] void ThrowLastError(const std::string& what);

// Closes a kernel handle on every path (INVALID_HANDLE_VALUE and null are none).
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE value) : handle(value) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : handle(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE Get() const { return handle; }
  bool Valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    HANDLE old = handle;
    handle = nullptr;
    return old;
  }
  void Reset(HANDLE value = nullptr) {
    if (Valid()) ::CloseHandle(handle);
    handle = value;
  }

 private:
  HANDLE handle = nullptr;
};

// Memory the system allocated with LocalAlloc for the caller.
struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
template <typename T>
using LocalPtr = std::unique_ptr<T, LocalFreeDeleter>;

}  // namespace Quenwick::Platform::Win32

#endif  // QUENWICK_PLATFORM_WIN32_WIN32_TEXT_H
