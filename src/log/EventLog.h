#ifndef QUENWICK_LOG_EVENT_LOG_H
#define QUENWICK_LOG_EVENT_LOG_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace Quenwick::Tracker {

struct CustomEvent;
namespace Config {
class ConfigurationObj;
}

// The event log qwlog.log: the lines that are summarised, uploaded and replaced
// at each accepted sync. Every access to the file happens under the log mutex.
class EventLog {
 public:
  EventLog() = delete;

  // The work item form: the event's text and session id.
  static void LogEvent(const CustomEvent& event) noexcept;
  // Appends one event line (the label field replaced by the session's elapsed
  // seconds), first creating a new log when there is none or its header is
  // older than the client state's SEQ. Past the size limit one limit line is
  // written and every later event is dropped until the next new log. Nothing is
  // written without a loaded client state or while the privacy mode is not Off.
  // Failures become a "LogEvent" diagnostic line.
  static void LogEvent(const std::string& evnt, const std::optional<std::string>& userSessionID) noexcept;
  // What a caller that runs once per event has read already: the line's time,
  // the host's session kind and the loaded client state (which it keeps alive).
  struct EventContext {
    Platform::Instant at;
    bool multiSession = false;
    Config::ConfigurationObj& config;
  };
  // LogEvent of a line given by its fields after the label (from the first
  // " :> " on), with those instead of reading them again.
  static void LogEventFieldsWith(std::string_view fields, const std::optional<std::string>& userSessionID,
                                 const EventContext& context) noexcept;
  // Batched appends on the calling thread (a writer's): from BeginBatch on,
  // LogEvent keeps the log mutex and the log open across calls and gathers the
  // lines, and applies the header check once and the size limit line by line
  // exactly as single calls would; FlushBatch appends them in one write and
  // releases the mutex (as do 64 KiB of gathered lines), EndBatch also ends the
  // batch. Call FlushBatch before waiting for any other named mutex. A failed
  // append is a "LogEvent" diagnostic line; its lines are lost.
  static void BeginBatch() noexcept;
  static void FlushBatch() noexcept;
  static void EndBatch() noexcept;
  // The stop line of a stop without a sync: as LogEvent, but never creates a
  // log (nothing is written to a missing or outdated one) and waits at most
  // kStopLogWait for the log mutex. Failures become a "LogStop" diagnostic line.
  static void LogStopNoSync(const std::string& evnt, const std::optional<std::string>& userSessionID) noexcept;
  static constexpr std::chrono::milliseconds kStopLogWait{3000};

  // Starts a new log at `filePath` with the next SEQ (saved) in its header and
  // clears LogFull. Does nothing while the privacy mode is not Off. Throws on
  // failure: the caller reports it under its own label.
  static void CreateLogFile(const std::string& filePath);
  // Deletes qwlog.log if it exists; a failure is a "LogEvent" diagnostic line.
  static void DeleteLogFile() noexcept;
  // The header's sequence number, or -1 when there is no readable one.
  static std::int64_t GetLogSeqNum() noexcept;
  // The number of sessions the log records and their run time in whole minutes;
  // 0 and 0 when the log is missing or a line cannot be read.
  struct SessionCountAndTime {
    std::int64_t sessionCount = 0;
    std::int64_t runMinutes = 0;
  };
  static SessionCountAndTime GetLogSessionCountAndTime() noexcept;
  // The whole log as one gzip member; absent on failure (a "GZIP Compression"
  // diagnostic line).
  static std::optional<std::vector<std::uint8_t>> CompressFile() noexcept;

  // What an upload carried: the compressed log, and which log and how much of
  // it (its header line and its length when it was read).
  struct CompressedLog {
    std::vector<std::uint8_t> bytes;
    std::string headerLine;
    std::uint64_t length = 0;
  };
  // CompressFile, also telling what was read (one read under the log mutex).
  static std::optional<CompressedLog> CompressFileForUpload() noexcept;
  // The new log after an accepted upload. Lines appended after the upload read
  // the log (by other threads and processes) are carried into the new log;
  // when the log was replaced meanwhile, the newer log is left as it is.
  static void CreateLogFileAfterUpload(const std::string& filePath, const CompressedLog& uploaded);

  // The line forms of the event log, without the line end.
  static std::string FormatHeaderLine(const std::string& time, std::int64_t seqNum);
  static std::string FormatLimitLine(const std::string& time, const std::string& sessionID, std::int32_t thresholdKB);
  // Session count and run time of a log's text (lines ending in CR LF); throws
  // when a counted line's elapsed field is not an integer.
  static SessionCountAndTime CountSessions(const std::string& logText);
  // The sequence number of a header line; throws when there is none.
  static std::int64_t ParseHeaderSeqNum(const std::string& firstLine);
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_LOG_EVENT_LOG_H
