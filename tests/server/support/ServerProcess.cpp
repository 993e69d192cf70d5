/*
 * Runs the server binary and one-shot commands as child processes for tests, catching their output
 * through pipes and polling for their exit within a time limit. A server launch blocks until the
 * child has printed a line that names its port; the child then runs on until Stop or the
 * destructor ends and reaps it. RunProgram instead reads the output to its end and then collects
 * the exit status, and RunAdmin builds an argument list for it. The scratch folder and the text
 * helpers give tests a place for data and a way to check files.
 */
#include "ServerProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace Quenwick::ServerTesting {
namespace {

// The pointers lead into the strings of `args`, so `args` must outlive the result unchanged. The
// exec calls need the closing null.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// An exit code comes back as it is and a fatal signal negated: exit 3 gives 3, SIGKILL gives -9.
// -1000 lies outside both ranges and means the child was not reaped in time.
int WaitFor(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1000;
}

}  // namespace

ServerProcess::ServerProcess(const std::string& dataFolder, const std::string& databaseUrl,
                             const std::vector<std::string>& extra) {
  std::vector<std::string> args{QWSERVER_BINARY, "--data", dataFolder, "--listen", "127.0.0.1:0", "--threads", "8"};
  if (!databaseUrl.empty()) args.insert(args.end(), {"--db", databaseUrl});
  args.insert(args.end(), extra.begin(), extra.end());
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    auto argv = Argv(args);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and buffered output that fork copied from the test program.
    _exit(127);
  }
  // While the parent holds a write end, read cannot report the end of output when the child dies.
  close(out[1]);
  // Read stdout until the "listening on" line, for at most 30 seconds.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{out[0], POLLIN, 0};
    // Short slices let the loop check the deadline again. A closed pipe also wakes poll; read then
    // gives 0 and the loop ends.
    if (poll(&fd, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  const std::string marker = "listening on 127.0.0.1:";
  const auto at = text.find(marker);
  if (at == std::string::npos) {
    // The destructor does not run when a constructor throws, so the child must be reaped here.
    Stop();
    throw std::runtime_error("qwserver did not start: " + text);
  }
  port = std::atoi(text.c_str() + at + marker.size());
}

ServerProcess::~ServerProcess() { Stop(); }

int ServerProcess::Stop() {
  // Makes a second call harmless, and keeps -1 away from kill, where it would address every
  // process the user may signal.
  if (pid <= 0) return 0;
  kill(pid, SIGTERM);
  int status = WaitFor(pid, std::chrono::seconds(15));
  if (status == -1000) {
    kill(pid, SIGKILL);
    status = WaitFor(pid, std::chrono::seconds(5));
  }
  pid = -1;
  return status;
}

CommandResult RunProgram(const std::vector<std::string>& argvIn) {
  std::vector<std::string> args = argvIn;
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const int child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    auto argv = Argv(args);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  CommandResult result;
  char buffer[4096];
  // Reading comes before waiting: a child that fills the pipe blocks in write and would not exit.
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  result.status = WaitFor(child, std::chrono::seconds(60));
  return result;
}

CommandResult RunAdmin(const std::string& dataFolder, const std::string& databaseUrl, const std::vector<std::string>& args) {
  std::vector<std::string> argv{QWSERVER_BINARY, "admin", "--data", dataFolder};
  if (!databaseUrl.empty()) argv.insert(argv.end(), {"--db", databaseUrl});
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qwserver-test.XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, hence the modifiable string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened gives an empty string, not an error.
  text << in.rdbuf();
  return text.str();
}

int CountLines(const std::string& text, const std::string& needle) {
  std::istringstream in(text);
  int count = 0;
  // Counts lines, not occurrences: "a a\nb\na" holds "a" on 2 lines. An empty needle matches each
  // line.
  for (std::string line; std::getline(in, line);) count += line.find(needle) != std::string::npos ? 1 : 0;
  return count;
}

}  // namespace Quenwick::ServerTesting
