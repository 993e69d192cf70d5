#ifndef QUENWICK_PLATFORM_POSIX_NAMED_LOCK_TESTING_H
#define QUENWICK_PLATFORM_POSIX_NAMED_LOCK_TESTING_H

#include <string>

// For tests only: where the lock files of the named mutexes live.
namespace Quenwick::Platform::Testing {

// The folder shared by every user (empty restores /tmp/quenwick-locks). Only
// lock objects opened afterwards use it: a mutex name already opened in this
// process keeps its lock file.
void SetSharedLockFolderForTesting(const std::string& folder);
// The shared folder the process uses; empty when it was found unsafe and the
// named mutexes are this user's alone.
std::string SharedLockFolderInUse();

}  // namespace Quenwick::Platform::Testing

#endif  // QUENWICK_PLATFORM_POSIX_NAMED_LOCK_TESTING_H
