/*
 * Starts programs with posix_spawnp and gives tests their output and exit status under time
 * limits. Output moves from the pipe through ReadMore into `pending`, from which ReadLine cuts
 * single lines and ReadRest takes all that is left, so calls to both can be mixed. `exited` and
 * `status` keep the result of a reaped child, which lets Wait be repeated and tells the destructor
 * whether there is still something to kill. RunProgram strings the steps together: start, read to
 * the end, wait.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace Quenwick::Testing {
namespace {

using Clock = std::chrono::steady_clock;

// A deadline that has passed gives 0, which ReadMore takes as time-out; a negative value would
// make poll wait without limit.
std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                  std::chrono::milliseconds(0));
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, StandardError errors) {
  int fds[2];
  // Close-on-exec, so that a child started by another thread at the same time
  // does not hold this pipe open and delay its end of output.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not inherit close-on-exec, so the child keeps descriptor 1 while
  // both original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (errors == StandardError::Collected) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawnp returns its error number. The destructor will not run after the throw, so the
  // read end is closed here.
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  outFd = fds[0];
}

ChildProcess::~ChildProcess() {
  // A reaped pid may already belong to another process, so it is signalled only while `exited` is
  // false. The blocking waitpid then leaves no zombie.
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  if (outFd >= 0) ::close(outFd);
}

bool ChildProcess::ReadMore(std::chrono::milliseconds timeout) {
  if (timeout.count() <= 0) return false;
  pollfd p{outFd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(outFd, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Buffered text is searched before any read, so a line that has already arrived is returned
    // even with a zero timeout.
    const auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return line;
    }
    // An unfinished line stays in `pending`: after "a\nb", the calls give "a", then empty, and
    // ReadRest still gives "b".
    if (!ReadMore(Left(deadline))) return {};
  }
}

std::string ChildProcess::ReadRest(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (ReadMore(Left(deadline))) {
  }
  return std::exchange(pending, {});
}

// Sends the signal without reaping. Use it before Wait has reported the exit, as the pid can be
// reused afterwards.
void ChildProcess::Kill(int signal) { ::kill(pid, signal); }

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The system hands out an exit status once; later calls answer from the stored one.
  while (!exited) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      exited = true;
      break;
    }
    // Checked after waitpid, so a zero timeout still looks once.
    if (Clock::now() >= deadline) return -1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1000;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, StandardError errors) {
  const auto deadline = Clock::now() + timeout;
  ChildProcess child(argv, errors);
  ProgramRun run;
  // Output is drained first, since a child facing a full pipe could not exit.
  run.output = child.ReadRest(timeout);
  // A child that closed its output at the very end of the wait still gets a
  // moment to exit; the destructor kills one that is still running.
  run.status = child.Wait(std::max(Left(deadline), std::chrono::milliseconds(1000)));
  return run;
}

std::string TestProgramFolder() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return ".";
  // readlink adds no terminating null, so the length comes from `n`.
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

}  // namespace Quenwick::Testing
