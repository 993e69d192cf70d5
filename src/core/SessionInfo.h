#ifndef QUENWICK_CORE_SESSION_INFO_H
#define QUENWICK_CORE_SESSION_INFO_H

#include <cstdint>

#include "platform/Clock.h"

namespace Quenwick::Tracker {

// Timing of one session, read and updated by the event log writer.
struct SessionInfo {
  SessionInfo(Platform::Instant startTime, std::int64_t seqNum)
      : currLogSeqNum(seqNum), currLogStartTime(startTime), lastEventTime(startTime) {}

  // The log sequence number for which currLogStartTime holds.
  std::int64_t currLogSeqNum;
  // Elapsed seconds of lines in the current log count from here (UTC).
  Platform::Instant currLogStartTime;
  // The moment of the session's last line (UTC).
  Platform::Instant lastEventTime;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_SESSION_INFO_H
