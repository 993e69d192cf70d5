#ifndef QUENWICK_PLATFORM_LOG_FILE_H
#define QUENWICK_PLATFORM_LOG_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quenwick::Platform {

// An existing log file opened once for reading its start, its size and
// appending, so that a line costs one open instead of one per step. Appends are
// single writes on a descriptor opened for appending: concurrent appenders of
// several threads and processes never interleave or tear each other's lines.
// Failures throw std::system_error.
class AppendableFile {
 public:
  // Absent when the file does not exist.
  static std::optional<AppendableFile> OpenExisting(const std::string& path);
  ~AppendableFile();
  AppendableFile(AppendableFile&& other) noexcept;
  AppendableFile& operator=(AppendableFile&& other) noexcept;
  AppendableFile(const AppendableFile&) = delete;
  AppendableFile& operator=(const AppendableFile&) = delete;

  // At most `maxBytes` from the start of the file.
  std::string ReadPrefix(std::size_t maxBytes) const;
  std::uint64_t Size() const;
  void Append(std::string_view data);
  // Closes now and reports a failed close (which can lose written data).
  void Close();

 private:
  AppendableFile(int descriptor, std::string filePath) : fd(descriptor), path(std::move(filePath)) {}
  int fd;
  std::string path;
};

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_LOG_FILE_H
