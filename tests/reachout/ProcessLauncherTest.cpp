/*
 * Runs real programs, mostly /bin/sh, through RunProcess and checks what comes back: exit code or
 * signal, and the end of standard error. The scripts write to standard error because that is the
 * output the result carries.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/ProcessLauncher.h"
#include "support/TestSupport.h"

namespace Quenwick::Platform {
namespace {

// With -c, the item after the script becomes $0, so "sh" is not printed. Each of the other five is
// followed by a bar, and the empty last one shows as the second bar of "*||".
TEST(ProcessLauncher, PassesEachArgumentAsItIsWithoutAShell) {
  // A shell between caller and program would split, expand or run these.
  const auto outcome =
      RunProcess("/bin/sh", {"-c", "printf '%s|' \"$@\" >&2; exit 7", "sh", "a b", "$(echo hi)", ";", "*", ""});
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 7);
  EXPECT_EQ(outcome.errorOutput, "a b|$(echo hi)|;|*||");
}

TEST(ProcessLauncher, ReportsTheSignalThatEndedTheProgram) {
  const auto outcome = RunProcess("/bin/sh", {"-c", "kill -TERM $$"});
  EXPECT_FALSE(outcome.exited);
  EXPECT_EQ(outcome.signal, SIGTERM);
}

TEST(ProcessLauncher, KeepsOnlyTheEndOfALongErrorOutput) {
  const auto outcome = RunProcess("/bin/sh", {"-c", "head -c 10000 /dev/zero | tr '\\0' a >&2; printf END >&2"});
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 0);
  // The script writes 10003 bytes; the start is dropped, so the closing END must survive.
  EXPECT_EQ(outcome.errorOutput.size(), kKeptErrorOutput);
  EXPECT_EQ(outcome.errorOutput.substr(outcome.errorOutput.size() - 3), "END");
}

TEST(ProcessLauncher, DoesNotWaitForAGrandchildHoldingStandardError) {
  // The grandchild keeps the pipe open far longer than the test's time-out.
  const auto outcome = RunProcess("/bin/sh", {"-c", "sleep 1000 & echo $! >&2; exit 0"});
  ASSERT_TRUE(outcome.exited);
  const int grandchild = std::stoi(outcome.errorOutput);
  // kill() with 0 or -1 would reach a whole group of processes, so a misread id must stop the test
  // here.
  ASSERT_GT(grandchild, 1);
  ::kill(grandchild, SIGKILL);
}

TEST(ProcessLauncher, UnstartableProgramThrows) {
  EXPECT_THROW(RunProcess("/nonexistent/qw-program", {}), std::system_error);
}

TEST(ProcessLauncher, IsExecutableFileWantsAnExecutableRegularFile) {
  Testing::TempDir dir;
  WriteFileAtomically(dir.File("plain"), "data");
  EXPECT_TRUE(IsExecutableFile("/bin/sh"));
  EXPECT_FALSE(IsExecutableFile(dir.File("plain")));
  // A folder normally has execute bits too, so testing the permission alone would accept it.
  EXPECT_FALSE(IsExecutableFile(dir.Path()));
  EXPECT_FALSE(IsExecutableFile(dir.File("absent")));
}

}  // namespace
}  // namespace Quenwick::Platform
