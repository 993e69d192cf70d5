// qwserver for the tests on Linux: a child process of the test program.
#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <utility>

#include "support/QwServer.h"

namespace Quenwick::Testing {
namespace {

using namespace std::chrono_literals;

// Generous bounds: sanitizer builds on a loaded machine start and stop the
// server and run admin commands many times slower; a hang still ends the test.
constexpr auto kStartLimit = 30s;
constexpr auto kStopLimit = 20s;
constexpr auto kAdminLimit = 120s;

}  // namespace

ProgramRun RunAdminCommand(const QwServerSettings& settings, const std::vector<std::string>& args) {
  std::vector<std::string> argv{settings.binary, "admin", "--data", settings.dataFolder};
  if (!settings.databaseUrl.empty()) argv.insert(argv.end(), {"--db", settings.databaseUrl});
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, kAdminLimit);
}

QwServer::QwServer(QwServerSettings given) : settings(std::move(given)) {
  if (settings.dataFolder.empty()) settings.dataFolder = ownData.emplace().Path();
  std::vector<std::string> argv{settings.binary,
                                "--data",
                                settings.dataFolder,
                                "--listen",
                                "127.0.0.1:" + std::to_string(settings.port),
                                "--threads",
                                std::to_string(settings.threads)};
  if (!settings.databaseUrl.empty()) argv.insert(argv.end(), {"--db", settings.databaseUrl});
  argv.insert(argv.end(), settings.extra.begin(), settings.extra.end());
  // The server's standard error stays the test's own; its standard output has
  // only the line that tells the port.
  process = std::make_unique<ChildProcess>(argv);
  const std::string line = process->ReadLine(kStartLimit);
  const std::string prefix = "listening on 127.0.0.1:";
  if (!line.starts_with(prefix)) throw std::runtime_error("qwserver did not start: " + line);
  port = std::stoi(line.substr(prefix.size()));
}

QwServer::~QwServer() { Stop(); }

std::string QwServer::NextOutputLine() const { return process->ReadLine(kStartLimit); }

int QwServer::Stop() {
  if (!process) return 0;
  process->Kill(SIGTERM);
  int status = process->Wait(kStopLimit);
  if (status == -1000) {
    process->Kill(SIGKILL);
    status = process->Wait(5s);
  }
  process.reset();
  return status;
}

void QwServer::Kill() {
  if (!process) return;
  process->Kill(SIGKILL);
  process->Wait(kStopLimit);
  process.reset();
}

}  // namespace Quenwick::Testing
