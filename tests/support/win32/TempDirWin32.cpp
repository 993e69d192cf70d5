#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/TempDir.h"

namespace Quenwick::Testing {
namespace {

std::string Utf8(const std::wstring& wide) {
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

std::wstring Wide(const std::string& text) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace

// A fresh folder under the user's temporary folder, named by the process and a
// random number so that parallel test programs never share one.
TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  std::wstring folder(base, n);
  if (folder.back() == L'\\') folder.pop_back();
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned int random = device();
    const std::wstring candidate =
        folder + L"\\qwtest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(random);
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path = Utf8(candidate);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(Wide(path)), ignored);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(std::filesystem::path(Wide(path)), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace Quenwick::Testing
