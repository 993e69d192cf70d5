// Runs the C host program against a fresh qwserver, once as a single-session host
// and once as a multi-session host. The program checks every result code and
// buffer byte itself; what the server then holds shows that the calls counted.
#include <gtest/gtest.h>

#include <string>

#include "support/ChildProcess.h"
#include "support/QwServer.h"
#include "support/TempDir.h"

namespace Quenwick::Testing {
namespace {

using namespace std::chrono_literals;

class CApiHost : public ::testing::TestWithParam<const char*> {};

TEST_P(CApiHost, ExportedFunctionsKeepTheirResultCodesAndBuffers) {
  QwServer server{QWSERVER_BINARY};
  server.AdminOutput({"message", "capi-product", "--text", "abc"});
  TempDir dataFolder;

  // The host's failed checks (on standard error) go to the test's own.
  const auto run =
      RunProgram({CAPI_HOST_BINARY, GetParam(), server.CallHomeUrl(), dataFolder.Folder()}, 120s, StandardError::Inherited);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" passed, 0 failed"), std::string::npos) << run.output;

  // One installation, which sent its start and its exception (the stop lines
  // may go out only with a later sync).
  const std::string installations = server.AdminOutput({"report", "installations"});
  EXPECT_NE(installations.find("capi-product"), std::string::npos) << installations;
  const std::string events = server.AdminOutput({"report", "events"});
  for (const char* line : {"App Start", "Exception"}) {
    EXPECT_NE(events.find(line), std::string::npos) << line << " missing from\n" << events;
  }
  EXPECT_NE(ReadFileText(dataFolder.File("qwconfig.xml")).find("<ClientID>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SessionModes, CApiHost, ::testing::Values("single", "multi"),
                         [](const auto& mode) { return std::string(mode.param); });

}  // namespace
}  // namespace Quenwick::Testing
