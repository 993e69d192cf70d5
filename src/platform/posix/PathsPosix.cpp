/*
 * Answers path questions from the running process itself; an empty string means the answer could
 * not be found, except that CurrentDirectory throws.
 */
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Paths.h"

namespace Quenwick::Platform {

const std::string& FolderSeparator() {
  // Never deleted, so the reference stays valid even while static destructors run at exit.
  static const std::string* separator = new std::string("/");
  return *separator;
}

std::string ExecutableFolder() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  // readlink adds no terminator, so the length comes from n.
  const std::string path(buffer.data(), static_cast<std::size_t>(n));
  const std::string folder = FolderOf(path);
  return folder == "/" ? folder : folder + "/";
}

std::string ModuleFilePath() {
  Dl_info info{};
  // Looks up the binary that contains this very function, be it a shared library or the
  // executable.
  if (::dladdr(reinterpret_cast<void*>(&ModuleFilePath), &info) == 0 || info.dli_fname == nullptr) return {};
  char* resolved = ::realpath(info.dli_fname, nullptr);
  if (resolved == nullptr) return info.dli_fname;
  std::string path(resolved);
  ::free(resolved);
  return path;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "getcwd");
  }
  return buffer.data();
}

// "/usr/bin/app" gives "/usr/bin", "/app" gives "/", and "app" gives "".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace Quenwick::Platform
