#ifndef QUENWICK_PLATFORM_PATHS_H
#define QUENWICK_PLATFORM_PATHS_H

#include <string>

namespace Quenwick::Platform {

// The separator that ends a folder text ("/" on POSIX, "\" on Windows).
const std::string& FolderSeparator();
// The folder of the running program, ending in the separator; empty when unknown.
std::string ExecutableFolder();
// The full path of the library's own module file; empty when unknown.
std::string ModuleFilePath();
// The process's current working directory, without a trailing separator.
std::string CurrentDirectory();
// The folder part of a path, without a trailing separator.
std::string FolderOf(const std::string& path);

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_PATHS_H
