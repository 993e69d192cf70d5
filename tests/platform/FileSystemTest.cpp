// Atomic replacement of a file, and the temporary files killed writers leave.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {
namespace {

// The id of a process that has ended (and been reaped).
pid_t EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST(WriteFileAtomically, ReplacesTheFileAndRemovesOnlyTheLeftoversOfEndedWriters) {
  TempDir folder;
  const std::string target = folder.File("qwinfo.xml");
  const std::string dead = folder.File("qwinfo.xml." + std::to_string(EndedProcessId()) + ".3.tmp");
  const std::string alive = folder.File("qwinfo.xml." + std::to_string(getppid()) + ".1.tmp");
  const std::string otherFile = folder.File("qwconfig.xml." + std::to_string(EndedProcessId()) + ".1.tmp");
  const std::string notOurs = folder.File("qwinfo.xml.backup.tmp");
  for (const auto& file : {target, dead, alive, otherFile, notOurs}) Platform::OverwriteFile(file, "old");

  Platform::WriteFileAtomically(target, "new content");

  EXPECT_EQ(Platform::ReadWholeFile(target), "new content");
  EXPECT_FALSE(std::filesystem::exists(dead)) << "a killed writer's temporary file stays for ever";
  EXPECT_TRUE(std::filesystem::exists(alive)) << "a running writer's temporary file was taken away";
  EXPECT_TRUE(std::filesystem::exists(otherFile)) << "another file's temporary belongs to that file's writes";
  EXPECT_TRUE(std::filesystem::exists(notOurs));
  // Nothing of this write is left beside the target.
  int temporaries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    temporaries += entry.path().filename().string().starts_with("qwinfo.xml.") ? 1 : 0;
  }
  EXPECT_EQ(temporaries, 2);
}

}  // namespace
}  // namespace Quenwick::Testing
