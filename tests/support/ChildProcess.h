#ifndef QUENWICK_TESTS_CHILD_PROCESS_H
#define QUENWICK_TESTS_CHILD_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

namespace Quenwick::Testing {

// A program started with arguments (no shell), its standard output readable
// line by line. Killed on destruction when still running.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, waiting at most `timeout`; empty at the
  // end of output or when the time ran out.
  std::string ReadLine(std::chrono::milliseconds timeout);
  void Kill(int signal);
  // Waits at most `timeout` for the exit; the exit code, -signal, or -1000 when
  // it is still running.
  int Wait(std::chrono::milliseconds timeout);
  int Pid() const { return pid; }

 private:
  int pid = -1;
  int outFd = -1;
  std::string pending;
  bool exited = false;
  int status = 0;
};

// The folder of the running test program (build/bin/).
std::string TestProgramFolder();

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_CHILD_PROCESS_H
