// A separate process that takes a named mutex, says "held" on stdout and then
// holds it: for `ms` milliseconds and releases, or until killed ("forever").
// A third argument names the shared lock folder to use instead of the usual.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/NamedMutex.h"
#include "platform/posix/NamedLockTesting.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: qw_mutex_holder NAME MS|forever [LOCK-FOLDER]\n");
    return 2;
  }
  if (argc == 4) Quenwick::Platform::Testing::SetSharedLockFolderForTesting(argv[3]);
  Quenwick::Platform::NamedMutexLock lock(argv[1]);
  std::printf("held\n");
  std::fflush(stdout);
  const std::string hold = argv[2];
  if (hold == "forever") {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(hold)));
  std::printf("released\n");
  return 0;
}
