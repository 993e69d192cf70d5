// qwDebug.log: one line per caught failure, appended under the debug mutex.
#include <chrono>

#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"

namespace Quenwick::Tracker {
namespace {

std::string CurrentSessionID() {
  const auto config = AppState::Get().ConfigObj();
  if (!config) return "NA";
  return config->Read([](const Config::ConfigurationValues& v) { return v.SessionID; });
}

// Every holder keeps the debug mutex for one append: a longer hold is another
// process keeping it, and no thread waits for that longer than this.
constexpr std::chrono::seconds kDebugMutexWait{5};

void AppendDiagnosticLine(const std::string& line) noexcept {
  try {
    const auto settings = AppState::Get().Qwc();
    if (!settings) return;  // no data folder before Start stored the settings
    const std::string path = FileHandler::PathIn(settings->FilePath(), FileHandler::kDebugFile);
    Platform::NamedMutexLock debugLock(Mutexes::FullName(Mutexes::kDebug), kDebugMutexWait);
    if (!debugLock.Owns()) return;
    Platform::AppendToFile(path, line + "\r\n");
  } catch (...) {
    // A diagnostic line that cannot be written is lost; the caller goes on.
  }
}

}  // namespace

std::string FileHandler::FormatFreeTextLine(const std::string& time, const std::string& sessionID,
                                            const std::string& errorText) {
  return time + " :> " + sessionID + " :> Erro: " + errorText + " ";
}

std::string FileHandler::FormatMethodLine(const std::string& time, const std::string& sessionID,
                                          const std::string& method, const std::string& errMsg) {
  return time + " :> " + sessionID + " :> Method: " + method + " :> Error Message: " + errMsg;
}

void FileHandler::LogError(const std::string& errorText) noexcept {
  try {
    AppendDiagnosticLine(FormatFreeTextLine(Platform::SortableLocalNow(), CurrentSessionID(), errorText));
  } catch (...) {
  }
}

void FileHandler::LogError(const std::string& method, const std::string& errMsg) noexcept {
  try {
    AppendDiagnosticLine(FormatMethodLine(Platform::SortableLocalNow(), CurrentSessionID(), method, errMsg));
  } catch (...) {
  }
}

}  // namespace Quenwick::Tracker
