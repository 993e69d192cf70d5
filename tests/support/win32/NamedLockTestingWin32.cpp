// The lock-folder seam of the POSIX named mutexes has nothing to act on in
// the Windows build (its mutexes are kernel objects, not lock files): shared
// test programs that name a folder (qw_mutex_holder's third argument) link
// this instead.
#include "platform/posix/NamedLockTesting.h"

namespace Quenwick::Platform::Testing {

void SetSharedLockFolderForTesting(const std::string&) {}

std::string SharedLockFolderInUse() { return {}; }

}  // namespace Quenwick::Platform::Testing
