#include "support/QwServer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace Quenwick::Testing {

ProgramRun RunAdmin(const QwServerSettings& settings, const std::vector<std::string>& args) {
  const bool report = !args.empty() && (args[0] == "report" || (args.size() > 1 && args[1] == "report"));
  if (report && std::find(args.begin(), args.end(), "upload-queue") == args.end()) WaitForUploads(settings);
  return RunAdminCommand(settings, args);
}

bool WaitForUploads(const QwServerSettings& settings, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    const ProgramRun run = RunAdminCommand(settings, {"report", "upload-queue", "--json"});
    if (run.status != 0 || run.output.find("\"rows\":[]") != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string QwServer::AdminOutput(const std::vector<std::string>& args) const {
  const ProgramRun run = Admin(args);
  if (run.status != 0) throw std::runtime_error("qwserver admin failed: " + run.output);
  return run.output;
}

std::string QwServer::AdminJson(const std::vector<std::string>& args) const {
  std::vector<std::string> withJson{"--json"};
  withJson.insert(withJson.end(), args.begin(), args.end());
  return AdminOutput(withJson);
}

std::string QwServer::LogText() const { return ReadFileText(settings.dataFolder + "/qwserver.log"); }

}  // namespace Quenwick::Testing
