#ifndef QUENWICK_CORE_HOST_CALL_H
#define QUENWICK_CORE_HOST_CALL_H

#include "core/AppState.h"
#include "platform/NamedMutex.h"

namespace Quenwick::Tracker {

// Marks a call that runs on the host's thread (the facade, the settings
// object, the C interface): for its lifetime the thread's waits for named
// mutexes end after the host wait limit in all. A wait that runs out throws
// Platform::NamedMutexTimeout, which the call reports as one diagnostic line
// and its neutral result. Work items and the timer keep waiting without limit.
class HostCall {
 public:
  HostCall() : limit(AppState::Get().HostWaitLimit()) {}

 private:
  Platform::WaitLimit limit;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_HOST_CALL_H
