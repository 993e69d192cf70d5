#include "support/QwServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace Quenwick::Testing {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the child at most `limit`; -1000 when it is still running.
int WaitFor(int pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1000;
}

// Starts `args` with standard output (and error, when asked) on a pipe; gives
// the child's id and the pipe's reading end.
std::pair<int, int> Spawn(std::vector<std::string> args, bool withErrors) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(out[1], 1);
    if (withErrors) dup2(out[1], 2);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  return {child, out[0]};
}

// Reads until `done` holds for the text, the pipe closes or `limit` passes.
std::string ReadUntil(int fd, std::chrono::milliseconds limit, bool (*done)(const std::string&)) {
  std::string text;
  const auto deadline = Clock::now() + limit;
  while (!done(text) && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

QwServer::QwServer(const std::string& binaryPath, const std::vector<std::string>& extra) : binary(binaryPath) {
  std::vector<std::string> args{binary, "--data", data.Path(), "--listen", "127.0.0.1:0", "--threads", "4"};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto [child, fd] = Spawn(args, false);
  pid = child;
  const std::string text =
      ReadUntil(fd, std::chrono::seconds(30), [](const std::string& t) { return t.find('\n') != std::string::npos; });
  close(fd);
  const std::string marker = "listening on 127.0.0.1:";
  const auto at = text.find(marker);
  if (at == std::string::npos) {
    Stop();
    throw std::runtime_error("qwserver did not start: " + text);
  }
  port = std::atoi(text.c_str() + at + marker.size());
}

QwServer::~QwServer() { Stop(); }

void QwServer::Stop() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitFor(pid, std::chrono::seconds(15)) == -1000) {
    kill(pid, SIGKILL);
    WaitFor(pid, std::chrono::seconds(5));
  }
  pid = -1;
}

constexpr std::chrono::seconds kAdminLimit{120};

QwServer::Result QwServer::Admin(const std::vector<std::string>& adminArgs) const {
  std::vector<std::string> args{binary, "admin", "--data", data.Path()};
  args.insert(args.end(), adminArgs.begin(), adminArgs.end());
  const auto [child, fd] = Spawn(args, true);
  Result result;
  // Generous bounds: sanitizer builds on a loaded machine run admin commands
  // many times slower; a hang still ends the test.
  result.output = ReadUntil(fd, kAdminLimit, [](const std::string&) { return false; });
  close(fd);
  result.status = WaitFor(child, kAdminLimit);
  if (result.status == -1000) {
    kill(child, SIGKILL);
    WaitFor(child, std::chrono::seconds(5));
  }
  return result;
}

std::string QwServer::AdminJson(const std::vector<std::string>& adminArgs) const {
  std::vector<std::string> args{"--json"};
  args.insert(args.end(), adminArgs.begin(), adminArgs.end());
  const Result result = Admin(args);
  if (result.status != 0) throw std::runtime_error("qwserver admin failed: " + result.output);
  return result.output;
}

std::string QwServer::LogText() const { return ReadFileText(data.File("qwserver.log")); }

}  // namespace Quenwick::Testing
