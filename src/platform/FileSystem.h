#ifndef QUENWICK_PLATFORM_FILE_SYSTEM_H
#define QUENWICK_PLATFORM_FILE_SYSTEM_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace Quenwick::Platform {

// File operations the library's files need. Failures throw std::system_error
// (with the operating system's error code) unless a function says otherwise.

bool FileExists(const std::string& path);
std::uint64_t FileSize(const std::string& path);
// What tells one version of a file from another without reading it: the file's
// identity (device and file number), its size and its modification time. A file
// replaced by a rename, or written in place, has a stamp of its own.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units
  bool operator==(const FileStamp&) const = default;
};
// The file's stamp (one system call); std::nullopt when it does not exist.
std::optional<FileStamp> StampOf(const std::string& path);

// Deletes the file; false when there was none.
bool RemoveFile(const std::string& path);

// Appends `data` with one write on a file opened for appending (created when
// absent), so that concurrent appenders of several threads and processes never
// interleave or tear each other's data.
void AppendToFile(const std::string& path, std::string_view data);

// How an attempt to open a file for appending ended.
enum class ProbeResult { Ok, AccessDenied, IoError, OtherError };
// Opens the file for appending (creating it when absent) and closes it at once.
ProbeResult ProbeAppend(const std::string& path);

// Replaces the file's content with `data` atomically: a temporary file in the
// same folder is written, flushed to disk and renamed over the old one, so that
// a crash leaves either the old or the new content, never a torn file.
void WriteFileAtomically(const std::string& path, std::string_view data);

// Empties the file (creating it when absent) and writes `data`.
void OverwriteFile(const std::string& path, std::string_view data);

// The whole content; std::nullopt when the file does not exist.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Reads at most `maxBytes` from the start; fewer when the file is shorter.
std::string ReadFilePrefix(const std::string& path, std::size_t maxBytes);

// True when the failure is a denial of access (permissions, read-only media).
bool IsAccessDenied(const std::system_error& error);

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_FILE_SYSTEM_H
