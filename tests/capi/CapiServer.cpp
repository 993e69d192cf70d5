/*
 * Starts a qwserver child on a port the system picks, learns that port from the first line it
 * prints, and stops the child with SIGTERM on destruction. Admin runs the same binary as a second,
 * short-lived process over the same data folder, by way of RunProgram, which gathers output line
 * by line.
 */
#include "CapiServer.h"

#include <csignal>
#include <stdexcept>

namespace Quenwick::Testing {

using namespace std::chrono_literals;

CapiServer::CapiServer() {
  server = std::make_unique<ChildProcess>(
      std::vector<std::string>{QWSERVER_BINARY, "--data", data.File("server"), "--listen", "127.0.0.1:0"});
  const std::string line = server->ReadLine(30s);
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) throw std::runtime_error("qwserver did not start: '" + line + "'");
  port = std::stoi(line.substr(prefix.size()));
}

CapiServer::~CapiServer() {
  server->Kill(SIGTERM);
  server->Wait(10s);
}

std::string CapiServer::Admin(const std::vector<std::string>& args) {
  std::vector<std::string> argv{QWSERVER_BINARY, "admin", "--data", data.File("server")};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = RunProgram(argv, 30s);
  if (run.exitCode != 0) throw std::runtime_error("qwserver admin failed: " + run.output);
  return run.output;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  ChildProcess child(argv);
  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each read gets only what is left of the one deadline, so a talkative child cannot extend it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const std::string line = child.ReadLine(left);
    if (line.empty() && child.Wait(20ms) != -1000) break;
    run.output += line + "\n";
  }
  run.exitCode = child.Wait(1s);
  return run;
}

}  // namespace Quenwick::Testing
