// Files on Windows: paths are UTF-8 texts handed to the wide (UTF-16) file
// functions; every open shares reading, writing and deletion with others.
#include <windows.h>

#include <atomic>
#include <charconv>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform {

namespace Win32 {

Handle OpenLibraryFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  const std::wstring wide = Widen(path);
  // Looked at first as well: not every system (Wine among them) opens a link
  // itself when asked to, and then the handle would tell of its target.
  const DWORD before = ::GetFileAttributesW(wide.c_str());
  if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return Handle();
  }
  Handle file(::CreateFileW(wide.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) return file;
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD refusal = 0;
  if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
    refusal = ERROR_BAD_FILE_TYPE;
  } else if (!::GetFileInformationByHandle(file.Get(), &info)) {
    refusal = ::GetLastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refusal = ERROR_CANT_RESOLVE_FILENAME;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refusal = ERROR_BAD_FILE_TYPE;
  }
  if (refusal == 0) return file;
  file.Reset();
  ::SetLastError(refusal);
  return Handle();
}

Handle OpenForAppend(const std::string& path, DWORD disposition, bool alsoRead) {
  const DWORD access = FILE_APPEND_DATA | SYNCHRONIZE | (alsoRead ? FILE_READ_DATA : 0);
  return OpenLibraryFile(path, access, kShareAll, disposition);
}

void WriteWhole(HANDLE file, std::string_view data, const std::string& path) {
  if (data.size() > std::numeric_limits<DWORD>::max())
    ThrowError(ERROR_BUFFER_OVERFLOW, "too much for one write to " + path);
  DWORD written = 0;
  if (!::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr))
    ThrowLastError("cannot write " + path);
  // Only a full disk cuts a write to a file short.
  if (written != data.size()) ThrowError(ERROR_DISK_FULL, "short write to " + path);
}

void AppendWhole(HANDLE file, std::string_view data, const std::string& path) {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFF0u;
  at.OffsetHigh = 0x7FFFFFFFu;
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
    ThrowLastError("cannot lock " + path + " for appending");
  try {
    WriteWhole(file, data, path);
  } catch (...) {
    ::UnlockFileEx(file, 0, 1, 0, &at);
    throw;
  }
  ::UnlockFileEx(file, 0, 1, 0, &at);
}

std::string ReadPrefixOf(HANDLE file, std::size_t maxBytes, const std::string& path) {
  std::string content(maxBytes, '\0');
  std::size_t got = 0;
  while (got < maxBytes) {
    // An offset in OVERLAPPED reads from there without regard to the file
    // pointer, which an appender of the same handle moves.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(got & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(got) >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(maxBytes - got, 1u << 20));
    DWORD n = 0;
    if (!::ReadFile(file, content.data() + got, want, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      ThrowLastError("cannot read " + path);
    }
    if (n == 0) break;
    got += n;
  }
  content.resize(got);
  return content;
}

std::uint64_t SizeOf(HANDLE file, const std::string& path) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) ThrowLastError("cannot read the size of " + path);
  return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace Win32

namespace {

using Win32::Handle;
using Win32::ThrowLastError;
using Win32::Widen;

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

Handle OpenForReading(const std::string& path) {
  return Win32::OpenLibraryFile(path, GENERIC_READ, Win32::kShareAll, OPEN_EXISTING);
}

void CloseChecked(Handle& file, const std::string& path) {
  if (!::CloseHandle(file.Release())) ThrowLastError("cannot close " + path);
}

// A temporary file's name: the target's, the writing process's id and a
// number unique within it, so that no two writers ever share one.
std::string TemporaryNameFor(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + "." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(++counter) + ".tmp";
}

// True unless the process is known to be gone; a process of another user that
// cannot be opened still runs.
bool ProcessMayRun(DWORD pid) {
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.Valid()) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  return !::GetExitCodeProcess(process.Get(), &code) || code == STILL_ACTIVE;
}

// A process killed while it wrote leaves its temporary file behind. The first
// successful write of the same file in a later process removes those whose
// writer is gone (a process that still runs, or may, keeps its own). Once per
// file and process: the folder may be a host's own, holding many files.
void RemoveLeftoverTemporaries(const std::string& path) {
  static auto* lock = new std::mutex;
  static auto* cleaned = new std::set<std::string>;
  {
    std::lock_guard guard(*lock);
    if (!cleaned->insert(path).second) return;
  }
  const auto cut = path.find_last_of("\\/");
  const std::string folderPrefix = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string prefix = path.substr(cut == std::string::npos ? 0 : cut + 1) + ".";
  WIN32_FIND_DATAW found{};
  HANDLE search = INVALID_HANDLE_VALUE;
  try {
    search = ::FindFirstFileExW(Widen(folderPrefix + prefix + "*.tmp").c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, 0);
  } catch (const std::system_error&) {
    return;
  }
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name;
    try {
      name = Win32::Narrow(found.cFileName);
    } catch (const std::system_error&) {
      continue;
    }
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    DWORD writer = 0;
    const auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), writer);
    if (parsed != std::errc() || writer == 0 || end == rest.data() + rest.size() || *end != '.') continue;
    if (ProcessMayRun(writer)) continue;
    try {
      ::DeleteFileW(Widen(folderPrefix + name).c_str());
    } catch (const std::system_error&) {
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// A virus scanner or an indexer may hold the target open for a moment without
// sharing its deletion: the replacement waits a little for it.
bool ReplaceWithRetries(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt >= 40) {
      ::SetLastError(error);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace

// A link in place of a file is no file of the library's (it is never followed).
bool FileExists(const std::string& path) {
  try {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  } catch (const std::system_error&) {
    return false;
  }
}

std::uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data))
    ThrowLastError("cannot read the size of " + path);
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  Handle file = Win32::OpenLibraryFile(path, FILE_READ_ATTRIBUTES, Win32::kShareAll, OPEN_EXISTING);
  if (!file.Valid()) {
    if (IsMissing(::GetLastError())) return std::nullopt;
    ThrowLastError("cannot open " + path);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.Get(), &info)) ThrowLastError("cannot read the state of " + path);
  const auto high = [](DWORD h, DWORD l) { return (static_cast<std::uint64_t>(h) << 32) | l; };
  return FileStamp{
      info.dwVolumeSerialNumber, high(info.nFileIndexHigh, info.nFileIndexLow),
      high(info.nFileSizeHigh, info.nFileSizeLow),
      static_cast<std::int64_t>(high(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

bool RemoveFile(const std::string& path) {
  if (::DeleteFileW(Widen(path).c_str())) return true;
  if (IsMissing(::GetLastError())) return false;
  ThrowLastError("cannot delete " + path);
}

void AppendToFile(const std::string& path, std::string_view data) {
  Handle file = Win32::OpenForAppend(path, OPEN_ALWAYS, true);
  if (!file.Valid()) ThrowLastError("cannot open " + path + " for appending");
  Win32::AppendWhole(file.Get(), data, path);
  CloseChecked(file, path);
}

ProbeResult ProbeAppend(const std::string& path) {
  Handle file;
  try {
    file = Win32::OpenForAppend(path, OPEN_ALWAYS, false);
  } catch (const std::system_error&) {
    return ProbeResult::IoError;  // a path that is no text of the system's
  }
  if (file.Valid()) return ProbeResult::Ok;
  switch (::GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return ProbeResult::AccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_CANT_RESOLVE_FILENAME:  // a link in place of the file
    case ERROR_BAD_FILE_TYPE:          // a pipe or device in its place
      return ProbeResult::IoError;
    default:
      return ProbeResult::OtherError;
  }
}

void WriteFileAtomically(const std::string& path, std::string_view data) {
  const std::string temporary = TemporaryNameFor(path);
  const std::wstring wideTemporary = Widen(temporary);
  {
    // A new file takes the folder's access list, as every file of the folder does.
    Handle file = Win32::OpenLibraryFile(temporary, GENERIC_WRITE, 0, CREATE_NEW);
    if (!file.Valid()) ThrowLastError("cannot create " + temporary);
    try {
      Win32::WriteWhole(file.Get(), data, temporary);
      if (!::FlushFileBuffers(file.Get())) ThrowLastError("cannot flush " + temporary);
      CloseChecked(file, temporary);
    } catch (...) {
      file.Reset();
      ::DeleteFileW(wideTemporary.c_str());
      throw;
    }
  }
  // A rename within one folder: readers see the old or the new file, whole.
  if (!ReplaceWithRetries(wideTemporary, Widen(path))) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(wideTemporary.c_str());
    Win32::ThrowError(error, "cannot replace " + path);
  }
  RemoveLeftoverTemporaries(path);
}

void OverwriteFile(const std::string& path, std::string_view data) {
  Handle file = Win32::OpenLibraryFile(path, GENERIC_WRITE, Win32::kShareAll, OPEN_ALWAYS);
  if (!file.Valid()) ThrowLastError("cannot open " + path + " for writing");
  if (!::SetEndOfFile(file.Get())) ThrowLastError("cannot empty " + path);
  Win32::WriteWhole(file.Get(), data, path);
  CloseChecked(file, path);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  Handle file = OpenForReading(path);
  if (!file.Valid()) {
    if (IsMissing(::GetLastError())) return std::nullopt;
    ThrowLastError("cannot open " + path);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr)) ThrowLastError("cannot read " + path);
    if (n == 0) break;
    content.append(buffer, n);
  }
  return content;
}

std::string ReadFilePrefix(const std::string& path, std::size_t maxBytes) {
  Handle file = OpenForReading(path);
  if (!file.Valid()) ThrowLastError("cannot open " + path);
  return Win32::ReadPrefixOf(file.Get(), maxBytes, path);
}

bool IsAccessDenied(const std::system_error& error) {
  if (error.code().category() != std::system_category()) return false;
  const int code = error.code().value();
  return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT || code == ERROR_PRIVILEGE_NOT_HELD;
}

}  // namespace Quenwick::Platform
