// The log file on Windows. The shared header keeps a C runtime descriptor, so
// the file's handle travels as one (_open_osfhandle), and closing the
// descriptor closes the handle.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <system_error>

#include "platform/LogFile.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

std::optional<AppendableFile> AppendableFile::OpenExisting(const std::string& path) {
  Win32::Handle file = Win32::OpenForAppend(path, OPEN_EXISTING, true);
  if (!file.Valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    Win32::ThrowError(error, "cannot open " + path + " for appending");
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), _O_APPEND | _O_BINARY);
  if (fd < 0) Win32::ThrowError(ERROR_TOO_MANY_OPEN_FILES, "cannot open " + path + " for appending");
  file.Release();  // the descriptor owns it now
  return AppendableFile(fd, path);
}

AppendableFile::~AppendableFile() {
  if (fd >= 0) ::_close(fd);
}

AppendableFile::AppendableFile(AppendableFile&& other) noexcept : fd(other.fd), path(std::move(other.path)) {
  other.fd = -1;
}

AppendableFile& AppendableFile::operator=(AppendableFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::_close(fd);
    fd = other.fd;
    path = std::move(other.path);
    other.fd = -1;
  }
  return *this;
}

std::string AppendableFile::ReadPrefix(std::size_t maxBytes) const {
  return Win32::ReadPrefixOf(HandleOf(fd), maxBytes, path);
}

std::uint64_t AppendableFile::Size() const { return Win32::SizeOf(HandleOf(fd), path); }

void AppendableFile::Append(std::string_view data) {
  // Opened with FILE_APPEND_DATA: the system puts each write at the end.
  Win32::AppendWhole(HandleOf(fd), data, path);
}

void AppendableFile::Close() {
  const int old = fd;
  fd = -1;
  if (::_close(old) != 0) Win32::ThrowError(ERROR_WRITE_FAULT, "cannot close " + path);
}

}  // namespace Quenwick::Platform
