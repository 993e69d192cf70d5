/*
 * Runs a program to its end and reports its exit code or signal with the tail of its standard
 * error. RunProcess prepares a pipe and the spawn settings, starts the child, then alternates
 * between reading the pipe and polling for the child's end. Small owner classes release the
 * descriptors and spawn objects on every way out, including exceptions.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ProcessLauncher.h"

extern char** environ;

namespace Quenwick::Platform {
namespace {

// Takes the error as an argument because the posix_spawn family returns its error codes instead of
// setting errno.
[[noreturn]] void ThrowErrno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Sole owner of a descriptor, with -1 for none. Close may be called early; the destructor then
// does nothing.
class Fd {
 public:
  explicit Fd(int value = -1) : fd(value) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd; }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

 private:
  int fd;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    if (const int e = ::posix_spawn_file_actions_init(&actions)) ThrowErrno(e, "posix_spawn_file_actions_init");
    // The destructor does not run when a constructor throws, so the file actions are released by
    // hand here.
    if (const int e = ::posix_spawnattr_init(&attributes)) {
      ::posix_spawn_file_actions_destroy(&actions);
      ThrowErrno(e, "posix_spawnattr_init");
    }
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
};

void Check(int error, const char* what) {
  if (error != 0) ThrowErrno(error, what);
}

// Keeps only the last kKeptErrorOutput bytes: with a limit of 4, "abc" followed by "def" leaves
// "cdef".
void KeepTail(std::string& kept, const char* data, std::size_t size) {
  kept.append(data, size);
  if (kept.size() > kKeptErrorOutput) kept.erase(0, kept.size() - kKeptErrorOutput);
}

ProcessOutcome FromStatus(int status) {
  ProcessOutcome outcome;
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace

ProcessOutcome RunProcess(const std::string& program, const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  // Close-on-exec, so that no other program the host starts holds the pipe open.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) ThrowErrno(errno, "pipe2");
  Fd readEnd(pipeEnds[0]);
  Fd writeEnd(pipeEnds[1]);

  SpawnSetup setup;
  Check(::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0), "spawn stdin");
  Check(::posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0), "spawn stdout");
  // The duplicate made by dup2 does not inherit close-on-exec, so standard error survives the exec
  // while the original pipe ends close.
  Check(::posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.Get(), STDERR_FILENO), "spawn stderr");
  // The host's blocked or ignored signals are its own business, not the program's.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  Check(::posix_spawnattr_setsigmask(&setup.attributes, &none), "posix_spawnattr_setsigmask");
  Check(::posix_spawnattr_setsigdefault(&setup.attributes, &all), "posix_spawnattr_setsigdefault");
  Check(
      ::posix_spawnattr_setflags(&setup.attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)),
      "posix_spawnattr_setflags");

  std::vector<std::string> items;
  items.reserve(arguments.size() + 1);
  items.push_back(program);
  items.insert(items.end(), arguments.begin(), arguments.end());
  // The pointers refer into the strings of items, so argv is filled only once items is complete,
  // and items must outlive the spawn call.
  std::vector<char*> argv;
  for (auto& item : items) argv.push_back(item.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  Check(::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ), "posix_spawn");
  // While the parent still held its own write end, the read below would never see end of file.
  writeEnd.Close();

  // Collect standard error until the program closes it or ends; a grandchild
  // that inherited it must not keep this wait going after the program is gone.
  std::string kept;
  bool open = true;
  int status = 0;
  for (;;) {
    if (open) {
      pollfd watch{readEnd.Get(), POLLIN, 0};
      // The 250 ms limit lets the loop reach waitpid even when the pipe stays silent but open.
      const int ready = ::poll(&watch, 1, 250);
      if (ready > 0) {
        char buffer[1024];
        const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n > 0) {
          KeepTail(kept, buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          open = false;
        }
      }
    }
    // With the pipe open this only checks on the child; once it is closed nothing is left to read,
    // so the call blocks until the child ends.
    const pid_t done = ::waitpid(pid, &status, open ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      // The host reaps its children itself (SIGCHLD ignored): the status is lost.
      ProcessOutcome unknown;
      unknown.exited = true;
      unknown.errorOutput = kept;
      return unknown;
    }
  }
  if (open) {
    // What the program wrote just before it ended is still in the pipe.
    if (::fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK) == 0) {
      char buffer[1024];
      ssize_t n = 0;
      while ((n = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0)
        KeepTail(kept, buffer, static_cast<std::size_t>(n));
    }
  }
  ProcessOutcome outcome = FromStatus(status);
  outcome.errorOutput = std::move(kept);
  return outcome;
}

// stat follows symbolic links, so a link to an executable regular file counts; folders are refused
// although they often carry the execute bit.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace Quenwick::Platform
