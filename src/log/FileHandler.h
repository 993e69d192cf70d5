#ifndef QUENWICK_LOG_FILE_HANDLER_H
#define QUENWICK_LOG_FILE_HANDLER_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quenwick::Tracker {

struct CustomEvent;

// Where a host keeps the library's files. No path rule depends on it.
enum class FileLocation : int { Default = 0, StringPath = 1, RegistryKey = 2 };

// The library's files: the diagnostic log, the paths of every file and the
// folder hash that ties the machine-wide mutexes to one host installation.
class FileHandler {
 public:
  FileHandler() = delete;

  static constexpr const char* kConfigFile = "qwconfig.xml";
  static constexpr const char* kInfoFile = "qwinfo.xml";
  static constexpr const char* kLogFile = "qwlog.log";
  static constexpr const char* kDebugFile = "qwDebug.log";

  // Diagnostic lines in qwDebug.log. Never fail and never throw: a line that
  // cannot be written is lost. Before App::Start stored the settings there is no
  // data folder, and nothing is written.
  static void LogError(const std::string& errorText) noexcept;
  static void LogError(const std::string& method, const std::string& errMsg) noexcept;

  // The data folder (the settings' FilePath) followed directly by `fileName`;
  // the bare name when the folder is empty or no settings are stored yet.
  static std::string PathOf(const std::string& fileName);
  // The same rule for a given folder text.
  static std::string PathIn(const std::string& folder, const std::string& fileName);

  // Decimal text of a signed 32-bit FNV-1a hash of the host program's folder.
  static std::string HashFilePath();
  // The hash rule itself, for any folder text.
  static std::string HashFolderText(const std::string& folder);

  // Deletes qwinfo.xml, then qwconfig.xml, each under the configuration mutex;
  // silent about every failure (a failure on the first skips the second).
  static void DeleteConfigandSysInfo() noexcept;

  // --- The event log qwlog.log. Every access to it happens under the log mutex.

  // The work item form: the event's text and session id.
  static void LogEvent(const CustomEvent& event) noexcept;
  // Appends one event line (the label field replaced by the session's elapsed
  // seconds), first creating a new log when there is none or its header is
  // older than the client state's SEQ. Past the size limit one limit line is
  // written and every later event is dropped until the next new log. Nothing is
  // written without a loaded client state or while the privacy mode is not Off.
  // Failures become a "LogEvent" diagnostic line.
  static void LogEvent(const std::string& evnt, const std::optional<std::string>& userSessionID) noexcept;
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

  // Inert members kept for callers of the older interface.
  static std::string getFilePath(FileLocation location, const std::string& path);
  static void getPathFromRegistry();

  // The two line forms of the diagnostic log, without the line end.
  static std::string FormatFreeTextLine(const std::string& time, const std::string& sessionID,
                                        const std::string& errorText);
  static std::string FormatMethodLine(const std::string& time, const std::string& sessionID, const std::string& method,
                                      const std::string& errMsg);
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_LOG_FILE_HANDLER_H
