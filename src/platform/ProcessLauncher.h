#ifndef QUENWICK_PLATFORM_PROCESS_LAUNCHER_H
#define QUENWICK_PLATFORM_PROCESS_LAUNCHER_H

#include <cstddef>
#include <string>
#include <vector>

namespace Quenwick::Platform {

// How a program started by RunProcess ended.
struct ProcessOutcome {
  bool exited = false;      // ended by returning or exit(); else ended by a signal
  int exitCode = 0;         // when exited
  int signal = 0;           // when ended by a signal
  std::string errorOutput;  // the end of what it wrote to its standard error
};

// The most of a program's standard error that RunProcess keeps (the last bytes).
inline constexpr std::size_t kKeptErrorOutput = 4096;

// Starts `program` (a path, not searched for) with `arguments` as separate
// argument items, never through a shell, with the caller's environment, the
// standard input and output on the null device, standard error collected and
// default signal handling; waits until it ends. Throws std::system_error when
// it cannot be started.
ProcessOutcome RunProcess(const std::string& program, const std::vector<std::string>& arguments);

// True when `path` names a regular file the current user may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_PROCESS_LAUNCHER_H
