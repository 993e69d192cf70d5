#ifndef QUENWICK_TESTS_CHILD_PROCESS_H
#define QUENWICK_TESTS_CHILD_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

namespace Quenwick::Testing {

// Where a child's standard error goes: to the test's own, or into the pipe
// beside its standard output.
enum class StandardError { Inherited, Collected };

// A program started with arguments (no shell; a name without '/' is looked up
// on PATH), its standard output readable. Killed on destruction when still
// running.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, StandardError errors = StandardError::Inherited);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, waiting at most `timeout`; empty at the
  // end of output or when the time ran out.
  std::string ReadLine(std::chrono::milliseconds timeout);
  // The rest of the output, until the child closes it or `timeout` passes.
  std::string ReadRest(std::chrono::milliseconds timeout);
  void Kill(int signal);
  // Waits at most `timeout` for the exit; the exit code, -signal, or -1000 when
  // it is still running.
  int Wait(std::chrono::milliseconds timeout);
  int Pid() const { return pid; }

 private:
  // Appends what comes within `timeout`; false at the end of output or time.
  bool ReadMore(std::chrono::milliseconds timeout);

  int pid = -1;
  int outFd = -1;
  std::string pending;
  bool exited = false;
  int status = 0;
};

// How a program run to its end went.
struct ProgramRun {
  int status = -1000;  // exit code, -signal, or -1000 when it had to be killed
  std::string output;  // standard output (and error when collected), byte for byte
};

// Runs a program to its end, collecting its output; a program still running
// after `timeout` is killed.
ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      StandardError errors = StandardError::Collected);

// The folder of the running test program (build/bin/).
std::string TestProgramFolder();

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_CHILD_PROCESS_H
