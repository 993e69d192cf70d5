#ifndef QUENWICK_TRANSMIT_SYNC_JOBS_H
#define QUENWICK_TRANSMIT_SYNC_JOBS_H

#include <cstdint>
#include <string>

#include "quenwick/Enums.h"

// The road of one sync and the on-demand checks: when their thresholds have
// passed they ask the server, under the sync mutex, and keep the clocks.
namespace Quenwick::Tracker::SyncJobs {

// A sync when the sync threshold has passed since the last sync (LastSync is
// reloaded from the file first, so that another process's sync counts). The
// first is what every event and tick asks for; the second follows a new
// registration. Never while muted; failures are diagnostic lines with the
// job's name.
void CheckCallHomeThresholdExceeded() noexcept;
void CollectSysInfoAndSync() noexcept;
// A sync at once, whatever the threshold (after a server-ordered flush).
void CollectSysInfoAndSyncAfterFlush() noexcept;

// Queues CheckCallHomeThresholdExceeded on the thread pool. At most one check
// is queued or running at a time: a caller that comes meanwhile has the running
// one look once more when it ends, so a flood of events, or a server that is
// down (which keeps every check due), never piles up checks, and no caller's
// check is skipped. Never blocks; throws when the pool cannot take the job (the
// caller reports it under its own label).
void QueueThresholdCheck();
// Queue CollectSysInfoAndSync (or the flush's follow-up sync) on the pool;
// throw as QueueThresholdCheck does.
void QueueCollectSysInfoAndSync();
void QueueCollectSysInfoAndSyncAfterFlush();

// The on-demand checks, asking the server only when their threshold has passed;
// they keep their clocks as the answers say.
std::int32_t CheckMessageCheckExceeded(std::string& message, MessageType& returnedType, MessageType acceptOnlyType);
VersionCheckReturn CheckVersionCheckExceeded(std::string& internalNewVersion, std::string& userFriendlyNewVersion,
                                             std::string& downloadURL, std::string& changelogURL);

}  // namespace Quenwick::Tracker::SyncJobs

#endif  // QUENWICK_TRANSMIT_SYNC_JOBS_H
