#include <windows.h>

#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform {
namespace {

// The file of a module (nullptr: the program's); empty when unknown.
std::string ModuleFile(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return Win32::Narrow(std::wstring_view(buffer.data(), n));
    if (buffer.size() >= 32768) return {};  // longer than any path the system has
    buffer.resize(buffer.size() * 2);
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

const std::string& FolderSeparator() {
  static const std::string* separator = new std::string("\\");
  return *separator;
}

std::string ExecutableFolder() {
  try {
    const std::string path = ModuleFile(nullptr);
    if (path.empty()) return {};
    const std::string folder = FolderOf(path);
    return IsSeparator(folder.back()) ? folder : folder + "\\";
  } catch (const std::system_error&) {
    return {};
  }
}

std::string ModuleFilePath() {
  // The module this code is in: quenwick.dll, or the program that linked the
  // static library.
  HMODULE self = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ModuleFilePath), &self))
    return {};
  try {
    return ModuleFile(self);
  } catch (const std::system_error&) {
    return {};
  }
}

std::string CurrentDirectory() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) Win32::ThrowLastError("GetCurrentDirectoryW");
  std::wstring buffer(needed, L'\0');
  const DWORD n = ::GetCurrentDirectoryW(needed, buffer.data());
  if (n == 0 || n >= needed) Win32::ThrowLastError("GetCurrentDirectoryW");
  buffer.resize(n);
  std::string path = Win32::Narrow(buffer);
  // "C:\" keeps its separator, as "/" does on POSIX; no other folder ends in one.
  if (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
  return path;
}

std::string FolderOf(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  // A drive's root ("C:\") and the root of the current drive ("\") keep the separator.
  if (separator == 0) return path.substr(0, 1);
  if (separator == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, separator);
}

}  // namespace Quenwick::Platform
