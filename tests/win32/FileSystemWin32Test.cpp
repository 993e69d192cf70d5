// Files on Windows: UTF-8 names reach the system as UTF-16, appends of several
// processes never interleave, a replacement is atomic even while a reader
// holds the file open, and leftovers of ended writers are cleared.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/LogFile.h"
#include "support/TempDir.h"
#include "win32/Win32TestSupport.h"

namespace Quenwick::Platform {
namespace {

using namespace std::chrono_literals;

std::wstring Wide(const std::string& text) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

TEST(FileSystemWin32, NamesOutsideAsciiAreTheSameFileForTheSystem) {
  Quenwick::Testing::TempDir dir;
  const std::string path = dir.Path() + "\\Prüfung-日本-\xF0\x9F\x98\x80.txt";  // ü, two ideographs, an emoji
  AppendToFile(path, "one ");
  AppendToFile(path, "two");
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(FileSize(path), 7u);
  EXPECT_EQ(ReadWholeFile(path), "one two");
  // The system sees the name in UTF-16, exactly.
  EXPECT_NE(::GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(RemoveFile(path));
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(ReadWholeFile(path), std::nullopt);
  EXPECT_FALSE(FileExists(dir.Path())) << "a folder is no file";
  EXPECT_FALSE(FileExists("bad \xFF utf-8"));
}

TEST(FileSystemWin32, ProbesAndFailuresSayWhatWentWrong) {
  Quenwick::Testing::TempDir dir;
  EXPECT_EQ(ProbeAppend(dir.File("probe.log")), ProbeResult::Ok);
  EXPECT_TRUE(FileExists(dir.File("probe.log"))) << "the probe creates the file";
  EXPECT_EQ(ProbeAppend(dir.File("missing-folder\\probe.log")), ProbeResult::IoError);
  EXPECT_THROW(FileSize(dir.File("none")), std::system_error);
  EXPECT_THROW(ReadFilePrefix(dir.File("none"), 10), std::system_error);
  // Last, since Wine run by root skips it: a read-only file.
  // A read-only file refuses appends as a denial of access.
  const std::string readOnly = dir.File("read-only.log");
  AppendToFile(readOnly, "x");
  ASSERT_TRUE(::SetFileAttributesW(Wide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE writer = ::CreateFileW(Wide(readOnly).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    ::CloseHandle(writer);
    ::SetFileAttributesW(Wide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "read-only files are writable here (Wine run by root)";
  }
  EXPECT_EQ(ProbeAppend(readOnly), ProbeResult::AccessDenied);
  try {
    AppendToFile(readOnly, "y");
    ADD_FAILURE() << "appended to a read-only file";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(IsAccessDenied(e)) << e.what();
  }
  ::SetFileAttributesW(Wide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileSystemWin32, AppendableFileReadsItsStartAndAppendsAtTheEnd) {
  Quenwick::Testing::TempDir dir;
  const std::string path = dir.File("qwlog.log");
  EXPECT_EQ(AppendableFile::OpenExisting(path), std::nullopt);
  OverwriteFile(path, "first line\r\n");
  auto file = AppendableFile::OpenExisting(path);
  ASSERT_TRUE(file.has_value());
  file->Append("second\r\n");
  AppendToFile(path, "third\r\n");  // another writer meanwhile
  file->Append("fourth\r\n");
  EXPECT_EQ(file->ReadPrefix(5), "first");
  EXPECT_EQ(file->ReadPrefix(1000), "first line\r\nsecond\r\nthird\r\nfourth\r\n");
  EXPECT_EQ(file->Size(), 35u);
  AppendableFile moved = std::move(*file);
  moved.Close();
  EXPECT_EQ(ReadFilePrefix(path, 10), "first line");
  OverwriteFile(path, "short");
  EXPECT_EQ(ReadWholeFile(path), "short") << "overwriting empties first";
}

// Four processes append 300 lines each into one file, half through
// AppendToFile and half through an AppendableFile: every line arrives whole.
TEST(FileSystemWin32, AppendsOfSeveralProcessesNeverInterleave) {
  Quenwick::Testing::TempDir dir;
  const std::string path = dir.File("shared.log");
  OverwriteFile(path, "");
  std::vector<std::unique_ptr<Quenwick::Testing::ChildProcess>> writers;
  for (int w = 0; w < 4; ++w) {
    writers.push_back(std::make_unique<Quenwick::Testing::ChildProcess>(std::vector<std::string>{
        Quenwick::Testing::BuiltProgram("qw_win32_helper"), "append", path, "writer" + std::to_string(w), "300"}));
  }
  for (auto& writer : writers) {
    EXPECT_EQ(writer->ReadLine(120s), "done");
    EXPECT_EQ(writer->Wait(60s), 0);
  }
  std::istringstream lines(*ReadWholeFile(path));
  std::map<std::string, std::set<int>> seen;
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    std::istringstream fields(line);
    std::string writer, filler;
    int number = -1;
    fields >> writer >> number >> filler;
    ASSERT_EQ(filler, std::string(200, 'x')) << "torn line: " << line;
    EXPECT_TRUE(seen[writer].insert(number).second) << line;
  }
  EXPECT_EQ(count, 1200);
  for (int w = 0; w < 4; ++w) EXPECT_EQ(seen["writer" + std::to_string(w)].size(), 300u);
}

// A reader that holds the file open without sharing its deletion (a virus
// scanner, an indexer) only delays the replacement; readers of the library
// share deletion and see the old file whole.
TEST(FileSystemWin32, ReplacementWaitsForAReaderThatHoldsTheFileOpen) {
  Quenwick::Testing::TempDir dir;
  const std::string path = dir.File("qwconfig.xml");
  WriteFileAtomically(path, "old content");
  HANDLE reader =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  char buffer[32] = {};
  DWORD n = 0;
  std::thread closer([&] {
    std::this_thread::sleep_for(200ms);
    ::ReadFile(reader, buffer, sizeof buffer, &n, nullptr);
    ::CloseHandle(reader);
  });
  WriteFileAtomically(path, "new content");
  closer.join();
  EXPECT_EQ(std::string(buffer, n), "old content") << "the reader's file stays whole";
  EXPECT_EQ(ReadWholeFile(path), "new content");
}

// The process id of a process that has ended.
DWORD EndedProcessId() {
  const auto run = Quenwick::Testing::RunProgram({Quenwick::Testing::BuiltProgram("qw_win32_helper"), "pid"}, 60s);
  return static_cast<DWORD>(std::stoul(run.output));
}

TEST(FileSystemWin32, ReplacementRemovesOnlyTheLeftoversOfEndedWriters) {
  Quenwick::Testing::TempDir dir;
  const std::string path = dir.File("qwconfig.xml");
  const std::string ended = path + "." + std::to_string(EndedProcessId()) + ".1.tmp";
  const std::string running = path + "." + std::to_string(::GetCurrentProcessId()) + ".999.tmp";
  const std::string otherFile = dir.File("other.xml." + std::to_string(EndedProcessId()) + ".1.tmp");
  for (const auto& leftover : {ended, running, otherFile}) OverwriteFile(leftover, "partial");
  WriteFileAtomically(path, "content");
  EXPECT_EQ(ReadWholeFile(path), "content");
  EXPECT_FALSE(FileExists(ended));
  EXPECT_TRUE(FileExists(running)) << "its writer still runs";
  EXPECT_TRUE(FileExists(otherFile)) << "the leftover of another file";
  // Nothing of this write is left beside the target.
  WIN32_FIND_DATAW found{};
  int temporaries = 0;
  HANDLE search = ::FindFirstFileW(Wide(path + ".*.tmp").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do ++temporaries;
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  EXPECT_EQ(temporaries, 1) << "only the running writer's";
}

TEST(FileSystemWin32, ALinkInPlaceOfAFileIsNeverFollowed) {
  Testing::TempDir dir;
  const std::string target = dir.File("private");
  WriteFileAtomically(target, "secret");
  const std::string link = dir.File("qwlog.log");
  // Wine answers success without making the link: only a real one counts.
  const bool made = ::CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(), 0) &&
                    (::GetFileAttributesW(Wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                    ::GetFileAttributesW(Wide(link).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!made) GTEST_SKIP() << "no symbolic link can be made here";
  EXPECT_FALSE(FileExists(link));
  EXPECT_THROW(AppendToFile(link, "line"), std::system_error);
  EXPECT_THROW(OverwriteFile(link, "text"), std::system_error);
  EXPECT_THROW(ReadWholeFile(link), std::system_error);
  EXPECT_THROW(ReadFilePrefix(link, 10), std::system_error);
  EXPECT_THROW(AppendableFile::OpenExisting(link), std::system_error);
  EXPECT_NE(ProbeAppend(link), ProbeResult::Ok);
  EXPECT_EQ(ReadWholeFile(target), std::optional<std::string>("secret"));
  // An atomic replace puts a file of its own in the link's place.
  WriteFileAtomically(link, "mine");
  EXPECT_EQ(ReadWholeFile(target), std::optional<std::string>("secret"));
  EXPECT_EQ(ReadWholeFile(link), std::optional<std::string>("mine"));
}

}  // namespace
}  // namespace Quenwick::Platform
