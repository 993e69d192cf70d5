// Forking is POSIX's alone: the Windows build of the tests has no RunInChild.
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/TestSupport.h"

namespace Quenwick::Testing {

int RunInChild(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 99;
    try {
      code = child();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1000;
}

int RunAsEarlierRun(const std::function<int()>& run) { return RunInChild(run); }

}  // namespace Quenwick::Testing
