// qwserver admin as an operator meets it: the real program on a data folder of
// its own (SQLite; the protocol tests run the commands on both engines).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/QwServer.h"

namespace Quenwick::ServerTesting {
namespace {

using namespace std::chrono_literals;
using Testing::ProgramRun;
using Testing::QwServerSettings;
using Testing::RunAdmin;
using Testing::TempDir;

class AdminTest : public testing::Test {
 protected:
  ProgramRun Admin(const std::vector<std::string>& args) const {
    return RunAdmin(QwServerSettings{.binary = QWSERVER_BINARY, .dataFolder = folder.Path() + "/data"}, args);
  }

  TempDir folder;
};

// The usage part of the help: the synopsis and one line per command form, up
// to the first blank line.
std::string UsageOf(const std::string& help) { return help.substr(0, help.find("\n\n") + 1); }

TEST_F(AdminTest, EveryCommandTheHelpListsRunsAndTheUsageIsTheHelps) {
  const ProgramRun help = Admin({"help"});
  ASSERT_EQ(help.status, 0) << help.output;
  const std::string usage = UsageOf(help.output);
  std::set<std::string> names;
  std::istringstream lines(usage);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("usage: qwserver admin ", 0), 0u) << line;
  while (std::getline(lines, line)) {
    if (line.size() > 2 && line[2] != ' ') names.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  EXPECT_EQ(names, (std::set<std::string>{"instruct", "message", "products", "queue", "reachout", "report", "serverkey",
                                          "set", "settings", "unset", "user", "version", "withdraw"}));
  for (const std::string& name : names) {
    const ProgramRun run = Admin({name});
    EXPECT_EQ(run.output.find("unknown command"), std::string::npos) << name << ": " << run.output;
    // Without its arguments a command runs or refuses them, with the same usage.
    if (run.status == 2) {
      EXPECT_EQ(run.output.substr(run.output.find('\n') + 1), usage) << name;
    } else {
      EXPECT_EQ(run.status, 0) << name << ": " << run.output;
    }
  }
  const ProgramRun unknown = Admin({"frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.output, "qwserver admin: unknown command frobnicate\n" + usage);
  EXPECT_EQ(Admin({"--help"}).output, help.output);
}

// Admin commands take any bytes an operator's shell passes; --json must still
// print valid JSON in valid UTF-8, as a strict parser reads it.
TEST_F(AdminTest, JsonListingsStayValidWhateverBytesTheCellsHold) {
  ASSERT_EQ(Admin({"message", "prod\xFF", "--text", "say \"hi\"\x01\tthen\xC3!"}).status, 0);
  ASSERT_EQ(Admin({"set", "prod\xFF", "ftflag", "1"}).status, 0);
  std::string documents;
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"queue", "prod\xFF", "--json"}, {"products", "--json"}, {"settings", "prod\xFF", "--json"}}) {
    const ProgramRun run = Admin(command);
    ASSERT_EQ(run.status, 0) << command[0] << ": " << run.output;
    documents += run.output;
  }
  const std::string file = folder.File("listings.json");
  std::ofstream(file, std::ios::binary) << documents;
  const ProgramRun parsed = Testing::RunProgram({QW_PYTHON3, QW_CHECK_JSON, file}, 120s);
  ASSERT_EQ(parsed.status, 0) << parsed.output << documents;
  // Read back with every character beyond ASCII escaped, numbers as their text.
  EXPECT_NE(parsed.output.find("\"id\":\"1\",\"content\":\"say \\\"hi\\\"\\u0001\\tthen\\ufffd!\""), std::string::npos)
      << parsed.output;
  EXPECT_NE(parsed.output.find("\"product\":\"prod\\ufffd\""), std::string::npos) << parsed.output;
  EXPECT_NE(parsed.output.find("\"installations\":\"0\",\"settings\":\"1\""), std::string::npos) << parsed.output;
}

}  // namespace
}  // namespace Quenwick::ServerTesting
