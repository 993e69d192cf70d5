#include "support/QwServer.h"

#include <stdexcept>

namespace Quenwick::Testing {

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
