#ifndef QUENWICK_CORE_FILE_HANDLER_H
#define QUENWICK_CORE_FILE_HANDLER_H

#include <string>

namespace Quenwick::Tracker {

// Where a host keeps the library's files. No path rule depends on it.
enum class FileLocation : int { Default = 0, StringPath = 1, RegistryKey = 2 };

// The library's files: their names, the path rule, the diagnostic log and the
// folder hash that ties the machine-wide mutexes to one host installation. The
// event log itself is EventLog's (log/EventLog.h).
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

#endif  // QUENWICK_CORE_FILE_HANDLER_H
