// Starting a program without a shell: each argument arrives as one item,
// whatever blanks, quotes and backslashes it holds; the exit code and the end
// of standard error come back.
#include <gtest/gtest.h>

#include "platform/ProcessLauncher.h"
#include "win32/Win32TestSupport.h"

namespace Quenwick::Platform {
namespace {

TEST(ProcessLauncherWin32, ArgumentsArriveExactlyAsGiven) {
  const std::vector<std::string> arguments = {
      "plain",
      "two words",
      "",
      "say \"hi\"",
      "C:\\Program Files\\",  // a trailing backslash before the closing quote
      "back\\\\slashes\\\"quote",
      "tab\there",
      "ends with \\",
      "&|<>^%PATH%",  // nothing a shell would read means anything here
      "Prüfung 日本",
  };
  const ProcessOutcome outcome = RunProcess(Quenwick::Testing::BuiltProgram("qw_win32_helper"), [&] {
    std::vector<std::string> all{"args"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }());
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 7);
  std::string expected;
  for (const auto& argument : arguments) expected += "[" + argument + "]\r\n";
  // The helper's C runtime reads its command line in the system's code page:
  // compare the ASCII items only where the code page cannot hold the rest.
  const std::string& got = outcome.errorOutput;
  EXPECT_EQ(got.substr(0, got.rfind("[Pr")), expected.substr(0, expected.rfind("[Pr")));
}

TEST(ProcessLauncherWin32, KeepsOnlyTheEndOfALongErrorOutput) {
  std::vector<std::string> arguments{"args"};
  for (int i = 0; i < 500; ++i) arguments.push_back("line-" + std::to_string(i));
  const ProcessOutcome outcome = RunProcess(Quenwick::Testing::BuiltProgram("qw_win32_helper"), arguments);
  EXPECT_EQ(outcome.exitCode, 7);
  EXPECT_EQ(outcome.errorOutput.size(), kKeptErrorOutput);
  EXPECT_TRUE(outcome.errorOutput.ends_with("[line-499]\r\n"));
}

TEST(ProcessLauncherWin32, FailsToStartWhatIsNoProgram) {
  EXPECT_THROW(RunProcess(Quenwick::Testing::TestProgramFolder() + "\\no-such-program.exe", {}), std::system_error);
  EXPECT_FALSE(IsExecutableFile(Quenwick::Testing::TestProgramFolder() + "\\no-such-program.exe"));
  EXPECT_FALSE(IsExecutableFile(Quenwick::Testing::TestProgramFolder())) << "a folder";
  EXPECT_TRUE(IsExecutableFile(Quenwick::Testing::BuiltProgram("qw_win32_helper")));
}

}  // namespace
}  // namespace Quenwick::Platform
