// The platform layer on a machine shared with a hostile second user: the
// named mutexes' lock folder and lock files, and the library's files (modes
// whatever the umask, no link ever followed, no pipe blocking an open).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/LogFile.h"
#include "platform/NamedMutex.h"
#include "platform/posix/NamedLockTesting.h"
#include "support/ChildProcess.h"
#include "support/SecondUser.h"
#include "support/TempDir.h"

namespace Quenwick::Testing {
namespace {

using namespace Platform;

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The prefix is seven characters long, and the tests below find a lock file by cutting it off with
// substr(7): "Global\Abc" has its lock in "Abc.lock".
std::string UniqueName() { return "Global\\QuenwickSharedTest" + NewGuidText(); }

std::string JoinedNotes() {
  std::string joined;
  for (const auto& note : TakeNamedMutexNotes()) joined += note + "\n";
  return joined;
}

// A folder that both users may write to (sticky, as the system's temporary
// folder), where each test plants its lock folder.
class SharedLockFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    user = SecondUser();
    if (!user) GTEST_SKIP() << "trials as a second user need root (to make the user)";
    parent = (fs::temp_directory_path() / "qwtest-locks-XXXXXX").string();
    // mkdtemp writes the final name over the X's in `parent` itself and makes the folder with mode
    // 0700, so the other user gets in only through the chmod that follows.
    ASSERT_NE(::mkdtemp(parent.data()), nullptr);
    ::chmod(parent.c_str(), 01777);
    shared = parent + "/locks";
    TakeNamedMutexNotes();
  }
  void TearDown() override {
    Platform::Testing::SetSharedLockFolderForTesting("");
    std::error_code ignored;
    if (!parent.empty()) fs::remove_all(parent, ignored);
  }

  // Not part of SetUp, so that a test can first plant something at `shared`, which SetUp names but
  // does not create.
  void UseTheFolder() { Platform::Testing::SetSharedLockFolderForTesting(shared); }
  // A process holding `name` until killed: of the other user, or of this one.
  std::unique_ptr<ChildProcess> Holder(const std::string& name, bool asOtherUser) {
    // The folder setting belongs to this process alone, so the holder is given `shared` as its
    // last argument.
    std::vector<std::string> argv = {TestProgramFolder() + "/qw_mutex_holder", name, "forever", shared};
    if (asOtherUser) {
      argv[0] = ProgramFor(*user, argv[0]);
      argv = AsUser(*user, argv);
    }
    auto child = std::make_unique<ChildProcess>(argv);
    EXPECT_EQ(child->ReadLine(20s), "held");
    return child;
  }
  // True when this process cannot take `name` while a holder has it, and can
  // once the holder is gone.
  bool HolderExcludesUs(const std::string& name, bool asOtherUser) {
    auto holder = Holder(name, asOtherUser);
    NamedMutex mutex(name);
    // True needs both halves: 200 ms must not be enough while the holder lives, and 10 s must be
    // enough once it is dead. A mutex that nobody could ever take would pass the first half alone.
    const bool excluded = !mutex.WaitFor(200ms);
    holder->Kill(SIGKILL);
    holder->Wait(10s);
    const bool freed = mutex.WaitFor(10s);
    if (freed) mutex.Release();
    return excluded && freed;
  }

  std::optional<OtherUser> user;
  std::string parent;
  std::string shared;
};

TEST_F(SharedLockFolder, AFolderMadeByTheLibraryIsShared) {
  UseTheFolder();
  const std::string name = UniqueName();
  NamedMutexLock lock(name, 1s);
  ASSERT_TRUE(lock.Owns());
  // Must come before HolderExcludesUs: while this test holds the name, the holder process could
  // not take it and say "held".
  lock.Unlock();
  EXPECT_EQ(Platform::Testing::SharedLockFolderInUse(), shared);
  EXPECT_EQ(ModeOf(shared), 01777u) << "writable by every user, sticky";
  EXPECT_TRUE(HolderExcludesUs(name, true)) << "a process of the other user excludes this one";
  EXPECT_EQ(JoinedNotes(), "");
}

// What the other user (or a careless one) leaves where the lock folder goes.
struct HostileFolder {
  // Also the suffix of the test's name, so it must be unique and made of characters that
  // GoogleTest allows there.
  const char* name;
  // A shell command run as the other user, or as this one; `{}` is the folder.
  const char* command;
  bool asOtherUser;
  const char* reason;
};

void PrintTo(const HostileFolder& c, std::ostream* os) { *os << c.name; }

// Puts the quoted path in place of each `{}` and searches on behind it. With /tmp/a/locks,
// `{}.real` becomes '/tmp/a/locks'.real, which the shell reads as one word.
std::string WithFolder(std::string command, const std::string& folder) {
  for (auto at = command.find("{}"); at != std::string::npos; at = command.find("{}", at + folder.size())) {
    command.replace(at, 2, "'" + folder + "'");
  }
  return command;
}

class HostileLockFolders : public SharedLockFolder, public ::testing::WithParamInterface<HostileFolder> {};

// The shared folder is refused; the locks are this user's alone and still
// exclude this user's processes, and no operation throws.
TEST_P(HostileLockFolders, AreNotUsedAndTheLocksStayThisUsersAlone) {
  const auto& c = GetParam();
  const std::string command = WithFolder(c.command, shared);
  ASSERT_EQ(c.asOtherUser ? RunAs(*user, command) : std::system(command.c_str()), 0) << command;
  UseTheFolder();
  const std::string name = UniqueName();
  EXPECT_NO_THROW({
    NamedMutexLock lock(name, 1s);
    EXPECT_TRUE(lock.Owns());
  });
  EXPECT_EQ(Platform::Testing::SharedLockFolderInUse(), "");
  EXPECT_THAT(JoinedNotes(), HasSubstr(c.reason));
  // The holder is a process of its own that refuses the folder by itself, so this also shows that
  // both processes fall back to the same place.
  EXPECT_TRUE(HolderExcludesUs(name, false)) << "two processes of this user still exclude each other";
}

// The second row has the right mode and only the wrong owner; the fourth is made by this user, so
// that the missing sticky bit is the only ground left for refusing it.
INSTANTIATE_TEST_SUITE_P(
    Variants, HostileLockFolders,
    ::testing::Values(HostileFolder{"AnotherUsersFolder", "mkdir -m 0755 {}", true, "belongs to another user"},
                      HostileFolder{"AnotherUsersStickyFolder", "mkdir -m 1777 {}", true, "belongs to another user"},
                      HostileFolder{"ALinkToAFolder", "mkdir -m 1777 {}.real && ln -s {}.real {}", true,
                                    "is a symbolic link"},
                      HostileFolder{"AFolderWithoutTheStickyBit", "mkdir -m 0777 {}", false, "lacks the sticky bit"},
                      HostileFolder{"AFile", "echo x > {}", false, "is not a folder"}),
    [](const ::testing::TestParamInfo<HostileFolder>& param) { return std::string(param.param.name); });

TEST_F(SharedLockFolder, ALockFileAnotherUserClosedOrLinkedIsThisUsersAloneAndNothingIsFollowed) {
  UseTheFolder();
  NamedMutexLock made(UniqueName(), 1s);  // the library makes the folder
  ASSERT_EQ(Platform::Testing::SharedLockFolderInUse(), shared);
  const std::string closed = UniqueName();
  const std::string linked = UniqueName();
  const std::string fileOf = [&](const std::string& n) { return shared + "/" + n.substr(7) + ".lock"; }(closed);
  const std::string linkOf = shared + "/" + linked.substr(7) + ".lock";
  const std::string target = parent + "/private";
  std::ofstream(target) << "private";
  ::chmod(target.c_str(), 0600);
  // umask 077 gives the first file mode 0600 and the other user as owner; the second name becomes
  // a link to this user's private file.
  ASSERT_EQ(RunAs(*user, "umask 077 && touch '" + fileOf + "' && ln -s '" + target + "' '" + linkOf + "'"), 0);
  TakeNamedMutexNotes();

  for (const auto& name : {closed, linked}) {
    EXPECT_NO_THROW({
      NamedMutexLock lock(name, 1s);
      EXPECT_TRUE(lock.Owns()) << name;
    });
    EXPECT_TRUE(HolderExcludesUs(name, false)) << name;
  }
  EXPECT_THAT(JoinedNotes(), HasSubstr("is not shared with other users"));
  // Text and mode are both checked, as following the link could show as either: a write to the
  // file, or a change of its mode to that of a lock file.
  EXPECT_EQ(ReadFileText(target), "private") << "the planted link was never followed";
  EXPECT_EQ(ModeOf(target), 0600u);
}

TEST_F(SharedLockFolder, ALockFileAnotherUserMadeReadableIsSharedWithThem) {
  UseTheFolder();
  NamedMutexLock made(UniqueName(), 1s);
  const std::string name = UniqueName();
  // umask 0 lets touch make the file with mode 0666, open to both users, unlike the 0600 file of
  // the test above.
  ASSERT_EQ(RunAs(*user, "umask 0 && touch '" + shared + "/" + name.substr(7) + ".lock'"), 0);
  EXPECT_TRUE(HolderExcludesUs(name, true));
}

// ---- The library's files ----------------------------------------------------

struct ModeCase {
  mode_t folder;
  mode_t file;
};

TEST(LibraryFiles, NewFilesGetTheirFoldersAccessWhateverTheUmask) {
  // Folder mode and the file mode expected in it: group and others get read and write only where
  // they may write to the folder, so 0755 gives 0600 and 0770 gives 0660. A sticky folder gives
  // the owner alone access: 01777 leads to 0600, 0777 to 0666.
  const ModeCase cases[] = {{0700, 0600}, {0755, 0600}, {02770, 0660}, {0770, 0660}, {0777, 0666}, {01777, 0600}};
  for (const mode_t mask : {mode_t{0}, mode_t{077}, mode_t{022}}) {
    for (const auto& c : cases) {
      TempDir dir;
      ASSERT_EQ(::chmod(dir.Path().c_str(), c.folder), 0);
      // The mask counts for the whole process, so it is put back before the next assert, which may
      // leave the test.
      const mode_t old = ::umask(mask);
      AppendToFile(dir.File("appended"), "line\r\n");
      OverwriteFile(dir.File("overwritten"), "text");
      WriteFileAtomically(dir.File("replaced"), "first");
      WriteFileAtomically(dir.File("replaced"), "second");
      const auto probe = ProbeAppend(dir.File("probed"));
      ::umask(old);
      ASSERT_EQ(probe, ProbeResult::Ok);
      for (const char* name : {"appended", "overwritten", "replaced", "probed"}) {
        EXPECT_EQ(ModeOf(dir.File(name)), c.file)
            << name << " in a " << std::oct << c.folder << " folder under umask " << mask;
      }
    }
  }
}

TEST(LibraryFiles, ALinkInPlaceOfAFileIsNeverFollowed) {
  TempDir dir;
  const std::string target = dir.File("private");
  std::ofstream(target) << "secret";
  const std::string link = dir.File("qwlog.log");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  EXPECT_FALSE(FileExists(link));
  EXPECT_THROW(AppendToFile(link, "line"), std::system_error);
  EXPECT_THROW(OverwriteFile(link, "text"), std::system_error);
  EXPECT_THROW(ReadWholeFile(link), std::system_error);
  EXPECT_THROW(ReadFilePrefix(link, 10), std::system_error);
  EXPECT_THROW(AppendableFile::OpenExisting(link), std::system_error);
  EXPECT_NE(ProbeAppend(link), ProbeResult::Ok);
  EXPECT_EQ(ReadFileText(target), "secret");

  // An atomic replace puts a file of its own in the link's place.
  WriteFileAtomically(link, "mine");
  EXPECT_EQ(ReadFileText(target), "secret");
  // This was false for the link, so a regular file has the name now.
  EXPECT_TRUE(FileExists(link));
  EXPECT_EQ(ReadFileText(link), "mine");
}

TEST(LibraryFiles, APipeInPlaceOfAFileNeverBlocksAnOpen) {
  TempDir dir;
  const std::string pipe = dir.File("qwDebug.log");
  // Nobody opens the other end, so a plain blocking open would wait for ever: such a fault shows
  // as a hanging test, not as a failed check.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(FileExists(pipe));
  EXPECT_THROW(AppendToFile(pipe, "line"), std::system_error);
  EXPECT_THROW(ReadWholeFile(pipe), std::system_error);
  EXPECT_THROW(AppendableFile::OpenExisting(pipe), std::system_error);
  EXPECT_NE(ProbeAppend(pipe), ProbeResult::Ok);
}

}  // namespace
}  // namespace Quenwick::Testing
