// The window thread without a real window: every way that shows nothing, the
// hand-over from the sync, and App::Stop's hook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/ProcessLauncher.h"
#include "reachout/ReachOutTestSupport.h"

namespace Quenwick::Tracker::Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

// Calls the library's reach-out entry points with a display that cannot be opened or a shell
// script in the helper's place, so that no window ever appears. The outcome is read from three
// traces: the WindowOpened flag, the lines in the debug log, and the arguments the script records.
// LoadReachOutWindow finishes its work before it returns, so its traces are checked at once, while
// StartReachOutThread works on another thread and needs polling with a deadline. The environment
// and the helper path have to be in place before either call.
const std::vector<std::string> kGoodFields{"2", "800x600", "5", "127.0.0.1:9/page"};
// An X display that no test machine runs.
constexpr const char* kNoSuchDisplay = ":64999";

// One row of the table below. For display, nullptr removes the variable while "" sets it to an
// empty value; both must count as having no display.
struct NoWindowCase {
  const char* name;
  const char* display;  // nullptr: unset
  const char* helper;   // nullptr: the built helper
  std::vector<std::string> fields;
  const char* expected;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
  // instead of the struct's bytes.
  friend void PrintTo(const NoWindowCase& c, std::ostream* os) { *os << c.name; }
};

class NoWindow : public ReachOutFixture, public ::testing::WithParamInterface<NoWindowCase> {};

TEST_P(NoWindow, LeavesOneDiagnosticLineAndTheFlagCleared) {
  const NoWindowCase& c = GetParam();
  ScopedEnv display("DISPLAY", c.display);
  // Removed so that DISPLAY alone decides the outcome, even when the tests run inside a Wayland
  // session.
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  // On a build without the helper this passes an empty path, the fixture's own default. No case
  // skips then, so each expected message has to appear there too.
  ReachOutInternals::OverrideHelperPath(c.helper != nullptr ? c.helper : BuiltHelper());

  ReachOut::LoadReachOutWindow(c.fields);

  EXPECT_FALSE(ReachOut::WindowOpened);
  const auto lines = DebugLines();
  // ASSERT rather than EXPECT: with an empty log, lines[0] below would read past the end.
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_THAT(lines[0], HasSubstr(":> Method: LoadReachOutWindow :> Error Message: "));
  EXPECT_THAT(lines[0], HasSubstr(c.expected));
}

// The malformed rows spoil one field each and keep the rest valid, so the message can only come
// from that field. 65536 is one more than 65535, the largest unsigned 16-bit value, and would turn
// into 0 if it were cut to 16 bits. The lambda's result becomes part of the test's name, so each
// name must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    ReachOut, NoWindow,
    ::testing::Values(
        NoWindowCase{"NoDisplay", nullptr, nullptr, kGoodFields, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        NoWindowCase{"EmptyDisplay", "", nullptr, kGoodFields, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        NoWindowCase{"HelperMissing", kNoSuchDisplay, "/nonexistent/qwreachout", kGoodFields,
                     "qwreachout was not found"},
        NoWindowCase{"SizeWithoutX", kNoSuchDisplay, nullptr, {"2", "800", "5", "a"}, "malformed window size \"800\""},
        NoWindowCase{
            "SizeNotWhole", kNoSuchDisplay, nullptr, {"2", "80.5x600", "5", "a"}, "malformed window size \"80.5x600\""},
        NoWindowCase{"PositionBeyond16Bits",
                     kNoSuchDisplay,
                     nullptr,
                     {"2", "800x600", "65536", "a"},
                     "malformed start position \"65536\""},
        NoWindowCase{"PositionNotANumber",
                     kNoSuchDisplay,
                     nullptr,
                     {"2", "800x600", "five", "a"},
                     "malformed start position \"five\""},
        NoWindowCase{"TooFewFields", kNoSuchDisplay, nullptr, {"2", "800x600", "5"}, "needs four fields"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// DISPLAY is set, so the library goes on to start the helper, which then fails by itself. The
// logged line has to join the exit status, 3, with what the helper wrote to its error output.
TEST_F(ReachOutFixture, HelperThatCannotOpenTheDisplayIsReportedWithItsMessage) {
  if (BuiltHelper().empty())
    GTEST_SKIP() << "qwreachout is not built (QW_BUILD_REACHOUT is off or GTK 3 / WebKitGTK 4.1 is missing)";
  ScopedEnv display("DISPLAY", kNoSuchDisplay);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ReachOutInternals::OverrideHelperPath(BuiltHelper());

  // This overload takes size, address, position; in the field list the position comes before the
  // address.
  ReachOut::LoadReachOutWindow("800x600", "127.0.0.1:9/", 5);

  EXPECT_FALSE(ReachOut::WindowOpened);
  const auto lines = DebugLines();
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_THAT(lines[0], HasSubstr("qwreachout exited with status 3: qwreachout: cannot open the display"));
}

// SetUp left the helper path empty, so the library has to search for itself, starting in the
// folder of its own module. That can only succeed if the helper was built into the same folder,
// hence the skip.
TEST_F(ReachOutFixture, HelperIsFoundBesideTheModuleWithoutTheSeam) {
  // The test program's module is the program itself, in the build's bin folder.
  if (BuiltHelper().empty() || Platform::FolderOf(BuiltHelper()) != Platform::FolderOf(Platform::ModuleFilePath())) {
    GTEST_SKIP() << "the helper is not built beside this test program";
  }
  // A display that cannot be opened makes the helper end at once, with a message that proves it
  // ran.
  ScopedEnv display("DISPLAY", kNoSuchDisplay);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);

  ReachOut::LoadReachOutWindow(kGoodFields);

  const auto lines = DebugLines();
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_THAT(lines[0], HasSubstr("cannot open the display"));  // started, so it was found
}

// Runs the helper directly, without the library, so it needs neither settings nor a log. Its
// arguments are size, position and address; the leading "2" of the field list is not passed on.
TEST(ReachOutHelperProgram, RefusesMalformedParametersBeforeTouchingTheDisplay) {
  const std::string helper = BuiltHelper();
  if (helper.empty())
    GTEST_SKIP() << "qwreachout is not built (QW_BUILD_REACHOUT is off or GTK 3 / WebKitGTK 4.1 is missing)";
  // A helper that tried the display first would end with status 3, as in the test above; status 2
  // shows that the parameters were judged before that.
  ScopedEnv display("DISPLAY", kNoSuchDisplay);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"800", "5", "a"}, "malformed window size \"800\""},
      {{"800x600", "5x", "a"}, "malformed start position \"5x\""},
      {{"800x600", "5"}, "usage: qwreachout"},
      {{"800x600", "5", "a", "b"}, "usage: qwreachout"},
  };
  for (const auto& [arguments, message] : cases) {
    const auto outcome = Platform::RunProcess(helper, arguments);
    EXPECT_TRUE(outcome.exited && outcome.exitCode == 2) << message;
    EXPECT_THAT(outcome.errorOutput, HasSubstr(message));
  }
}

TEST(ReachOutHelperSearch, LooksBesideTheLibraryThenInBinAndLibexec) {
  const auto candidates = ReachOutInternals::HelperCandidates("/opt/qw/lib/libquenwick.so.2");
  // Checked first because begin() + 3 is only valid with at least three candidates.
  ASSERT_GE(candidates.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(candidates.begin(), candidates.begin() + 3),
              ::testing::ElementsAre("/opt/qw/lib/qwreachout", "/opt/qw/lib/../bin/qwreachout",
                                     "/opt/qw/lib/../libexec/quenwick/qwreachout"));
  // The folder this build installs the helper in, from its library folder.
  EXPECT_THAT(candidates,
              ::testing::Contains(std::string("/opt/qw/lib/") + ReachOutInternals::kHelperFromLibrary + "/qwreachout"));
  // An empty module path must give no candidates at all, rather than one at the root such as
  // "/qwreachout".
  EXPECT_THAT(ReachOutInternals::HelperCandidates(""), ::testing::IsEmpty());
}

// Only a first field of exactly "2" starts a window. "02" is in the list because it would pass if
// the field were compared as a number.
TEST_F(ReachOutFixture, SyncHandOverStartsNothingForOtherKinds) {
  // With no display, a thread started by mistake leaves a log line instead of a window, which
  // gives the wait at the end something to detect.
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  for (const auto& fields : std::vector<std::vector<std::string>>{
           {}, {"1", "800x600", "5", "a"}, {"", "800x600", "5", "a"}, {"02", "800x600", "5", "a"}}) {
    EXPECT_FALSE(ReachOut::StartReachOutThread(fields));
    EXPECT_FALSE(ReachOut::WindowOpened);
  }
  // A started thread would have written its no-display line by now.
  EXPECT_FALSE(Quenwick::Testing::WaitUntil([&] { return !DebugLines().empty(); }, std::chrono::milliseconds(300)));
}

TEST_F(ReachOutFixture, SyncHandOverStartsNothingWhileAWindowIsOpen) {
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  // Set by hand in place of a real window. The fields are valid, so the flag is the only reason to
  // refuse.
  ReachOut::WindowOpened = true;
  EXPECT_FALSE(ReachOut::StartReachOutThread(kGoodFields));
  EXPECT_FALSE(Quenwick::Testing::WaitUntil([&] { return !DebugLines().empty(); }, std::chrono::milliseconds(300)));
  // A refused call must leave the flag up, since it belongs to the window already open.
  EXPECT_TRUE(ReachOut::WindowOpened);
}

// A stand-in helper: records its argument items, one a line, then waits until
// the test releases the window named by its page address, and exits as told.
class FakeHelper : public ReachOutFixture {
 protected:
  // The base runs first because it resets the helper path to empty; called last, it would undo the
  // override made here.
  void SetUp() override {
    ReachOutFixture::SetUp();
    const std::string script = dir.File("fake-helper");
    // $3 is the page address and becomes part of file names, so these tests use plain letters for
    // it. For address a, the script waits for release-a, copies its text to the error output,
    // creates ended-a and exits with the number in status-a, or 0 if there is no such file.
    Platform::WriteFileAtomically(script,
                                  "#!/bin/sh\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                      dir.File("args") +
                                      "'\n"
                                      "while [ ! -e '" +
                                      dir.Path() +
                                      "/release-'\"$3\" ]; do sleep 0.02; done\n"
                                      "cat '" +
                                      dir.Path() +
                                      "/release-'\"$3\" >&2\n"
                                      "touch '" +
                                      dir.Path() +
                                      "/ended-'\"$3\"\n"
                                      "exit $(cat '" +
                                      dir.Path() + "/status-'\"$3\" 2>/dev/null || echo 0)\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ReachOutInternals::OverrideHelperPath(script);
  }
  void Release(const std::string& window, const std::string& errorText = "", int status = 0) {
    // Written before the release file: the script goes on as soon as that one exists and would
    // exit with 0 if the status came later.
    if (status != 0) Platform::WriteFileAtomically(dir.Path() + "/status-" + window, std::to_string(status));
    Platform::WriteFileAtomically(dir.Path() + "/release-" + window, errorText);
  }
  // Counts finished lines only, so a poll never sees half an argument. The script appends, so the
  // total grows by three with each helper: 3 after the first, 6 after the second.
  std::vector<std::string> Arguments() const {
    const auto text = Platform::ReadWholeFile(dir.File("args"));
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text.value_or("")) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  // The script never opens this display; the variable only has to be set for the library to get as
  // far as starting a helper.
  ScopedEnv display{"DISPLAY", kNoSuchDisplay};
  ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
};

TEST_F(FakeHelper, WindowThreadHoldsTheFlagUntilTheHelperEnds) {
  ASSERT_TRUE(ReachOut::StartReachOutThread({"2", "50%x600", "9", "a", "ignored|rest"}));
  EXPECT_TRUE(ReachOut::WindowOpened);
  // Set before the hand-over returned, so a second answer opens nothing.
  EXPECT_FALSE(ReachOut::StartReachOutThread({"2", "800x600", "5", "b"}));
  ASSERT_TRUE(Quenwick::Testing::WaitUntil([&] { return Arguments().size() == 3; }, std::chrono::seconds(10)));
  EXPECT_THAT(Arguments(), ::testing::ElementsAre("50%x600", "9", "a"));  // separate items, later fields dropped
  EXPECT_TRUE(ReachOut::WindowOpened);

  Release("a");
  ASSERT_TRUE(Quenwick::Testing::WaitUntil([] { return !ReachOut::WindowOpened; }, std::chrono::seconds(10)));
  EXPECT_THAT(DebugLines(), ::testing::IsEmpty());
}

TEST_F(FakeHelper, FailingHelperLeavesItsLastErrorLine) {
  // Released before the start, so the script does not wait and the blocking call below can return.
  Release("a", "first line\nthe reason\n", 5);
  ReachOut::LoadReachOutWindow("800x600", "a", 1);
  EXPECT_FALSE(ReachOut::WindowOpened);
  const auto lines = DebugLines();
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_THAT(lines[0], HasSubstr("qwreachout exited with status 5: the reason"));
}

TEST_F(FakeHelper, FlagFallsOnlyWhenTheLastWindowCloses) {
  ASSERT_TRUE(ReachOut::StartReachOutThread({"2", "800x600", "5", "a"}));
  ASSERT_TRUE(Quenwick::Testing::WaitUntil([&] { return Arguments().size() == 3; }, std::chrono::seconds(10)));
  // App::Stop clears the flag; the window stays and a later answer opens another.
  ReachOut::CloseWindow();
  EXPECT_FALSE(ReachOut::WindowOpened);
  // Accepted although the first helper is still running: the flag decides, not the number of
  // windows.
  ASSERT_TRUE(ReachOut::StartReachOutThread({"2", "800x600", "5", "b"}));
  ASSERT_TRUE(Quenwick::Testing::WaitUntil([&] { return Arguments().size() == 6; }, std::chrono::seconds(10)));

  Release("a");
  // The first window's end must not report the second one closed.
  ASSERT_TRUE(Quenwick::Testing::WaitUntil([&] { return Platform::FileExists(dir.Path() + "/ended-a"); },
                                           std::chrono::seconds(10)));
  // The script creates ended-a just before it exits, so the library may notice the end a little
  // later; the flag is watched for half a second to cover that.
  EXPECT_FALSE(Quenwick::Testing::WaitUntil([] { return !ReachOut::WindowOpened; }, std::chrono::milliseconds(500)));
  Release("b");
  ASSERT_TRUE(Quenwick::Testing::WaitUntil([] { return !ReachOut::WindowOpened; }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace Quenwick::Tracker::Testing
