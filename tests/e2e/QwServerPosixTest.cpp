// What only POSIX hosts have, against the real qwserver: the files' modes
// whatever the umask, and a symbolic link planted in place of the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/QwServerFixture.h"
#include "support/SecondUser.h"

namespace Quenwick::Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A run under umask 000 in a folder that others may enter but not write to:
// every file the library made is its user's alone, and the second user of the
// machine can read none of them.
TEST_F(QwServerTest, NoOtherUserCanReadAFileOfTheDataFolderWhateverTheUmask) {
  const auto user = SecondUser();
  if (!user) GTEST_SKIP() << "trials as a second user need root (to make the user)";
  ASSERT_EQ(::chmod(data.Path().c_str(), 0755), 0);
  const mode_t old = ::umask(0);
  StartAndWait(Settings(server.CallHomeUrl()));
  ASSERT_TRUE(SyncsReach(1, 1));
  App::ExceptionTrack("Project", "Open", "Opened project");
  Tracker::FileHandler::LogError("Test", "a diagnostic line");
  App::Stop(true);
  ::umask(old);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data.Path())) {
    ++files;
    const std::string path = entry.path().string();
    EXPECT_EQ(ModeOf(path), 0600u) << path;
    EXPECT_NE(RunAs(*user, "cat '" + path + "' > /dev/null 2>&1"), 0) << "the other user read " << path;
  }
  EXPECT_GE(files, 4) << "qwconfig.xml, qwinfo.xml, qwlog.log and qwDebug.log at least";
}

// Another user who may write to the data folder replaced the event log with a
// link to a private file of the host's user: the library neither uploads that
// file nor writes to it.
TEST_F(QwServerTest, ALinkPlantedInPlaceOfTheLogIsNeitherUploadedNorWritten) {
  StartAndWait(Settings(server.CallHomeUrl()));
  ASSERT_TRUE(SyncsReach(1, 1));
  const std::string secret = data.File("private-of-the-host");
  {
    std::ofstream file(secret);
    file << "2013-06-01T14:05:09 :> 99\r\nsecret line of the host's user\r\n";
  }
  const std::string log = data.File(Tracker::FileHandler::kLogFile);
  std::filesystem::remove(log);
  ASSERT_EQ(::symlink(secret.c_str(), log.c_str()), 0);
  App::ExceptionTrack("Project", "Open", "after the link was planted");
  SyncAgain();
  App::Stop(true);
  EXPECT_EQ(ReadFileText(secret), "2013-06-01T14:05:09 :> 99\r\nsecret line of the host's user\r\n");
  EXPECT_THAT(server.AdminJson({"report", "events"}), Not(HasSubstr("secret line")));
  EXPECT_THAT(DiagnosticLabels(), ::testing::Contains("LogEvent"));
}

}  // namespace
}  // namespace Quenwick::Testing
