// Writing qwlog.log: event lines, the limit line, new logs and deletion.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "log/EventLog.h"
#include "log/EventLogText.h"
#include "log/Events.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/LogFile.h"
#include "platform/NamedMutex.h"

namespace Quenwick::Tracker {
namespace {

using Config::ConfigurationValues;
using EventLogText::kLineEnd;

enum class Writer { Event, StopWithoutSync };

std::string MessageOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Whole seconds from `from` to `to`, truncated toward zero, kept in 32 bits.
std::int32_t ElapsedSeconds(Platform::Instant from, Platform::Instant to) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

bool IsMultiSession() {
  const auto settings = AppState::Get().Qwc();
  return settings && settings->MultiSessionEnabled();
}

// How many bytes of lines a batch gathers before it appends them and lets other
// writers in: a few hundred lines, a short hold of the mutex.
constexpr std::size_t kBatchAppendBytes = 64 * 1024;
// A batch's line buffer: that much and the line that crossed it. A writer
// thread keeps it from one hold to the next, so that a flood's batches do
// not each grow a new one; a buffer that a longer line grew is not kept.
constexpr std::size_t kBatchLineBytes = kBatchAppendBytes + 4 * 1024;

// On a writer's thread between BeginBatch and EndBatch: lines are gathered in
// `held` (below) and appended together.
thread_local bool batchOpen = false;
// Declared before the held log, so that it outlives it at a thread's end.
thread_local std::string spareLines;

// The log as one writer holds it: the log mutex, one descriptor whose header
// was checked, and the lines not yet appended. The size counts them too, so
// that the size limit applies line by line as if each were in the file: no
// other writer can append while the mutex is held.
struct HeldLog {
  HeldLog() {
    if (!batchOpen) return;
    pending.swap(spareLines);
    pending.reserve(kBatchLineBytes);
  }
  HeldLog(HeldLog&&) = default;
  HeldLog& operator=(HeldLog&&) = default;
  // The buffer goes back when it is the batch's (not one a longer line grew,
  // nor the empty one a move leaves behind).
  ~HeldLog() {
    if (batchOpen && pending.capacity() > spareLines.capacity() && pending.capacity() <= kBatchLineBytes) {
      pending.clear();
      pending.swap(spareLines);
    }
  }

  std::unique_ptr<Platform::NamedMutexLock> lock;
  std::optional<Platform::AppendableFile> file;
  std::string pending;
  std::size_t pendingEvents = 0;  // the event lines among them
  std::uint64_t size = 0;

  // Appends the pending lines in one write. They are gone afterwards even
  // when the write fails (its caller says how many were lost); the buffer
  // keeps its memory for the next lines.
  void WritePending() {
    if (pending.empty()) return;
    struct Emptied {
      HeldLog& log;
      ~Emptied() {
        log.pending.clear();
        log.pendingEvents = 0;
      }
    } emptied{*this};
    file->Append(pending);
  }
  // Appends what is pending, closes the file, then releases the mutex.
  void Release() {
    if (file) {
      WritePending();
      file->Close();
      file.reset();
    }
    lock.reset();
  }
};

thread_local std::optional<HeldLog> held;

// Appends what the batch gathered and releases the log.
// A failure says how many event lines it may have lost.
void FlushHeld() {
  if (!held) return;
  const std::size_t gathered = held->pendingEvents;
  try {
    held->Release();
  } catch (const std::exception& e) {
    held.reset();
    throw std::runtime_error(std::string(e.what()) + " (" + std::to_string(gathered) +
                             " event line(s) of the batch may be lost)");
  } catch (...) {
    held.reset();
    throw;
  }
  held.reset();
}

// The field after the label, from the first separator on; empty when there is none.
std::string_view SecondField(std::string_view rest) {
  if (rest.empty()) return {};
  rest.remove_prefix(EventLogText::kSeparator.size());
  return rest.substr(0, rest.find(EventLogText::kSeparator));
}

// The sortable text of `at`'s second: a writer's lines mostly share their
// second with the line before, so each thread keeps the last one formatted.
const std::string& SortableSecond(Platform::Instant at) {
  struct Last {
    std::optional<std::chrono::sys_seconds> second;
    std::string text;
  };
  thread_local Last last;
  const auto second = std::chrono::floor<std::chrono::seconds>(at);
  if (last.second != second) {
    last.text = Platform::FormatSortable(at);
    last.second = second;
  }
  return last.text;
}

// An event line's fields after the first (the label), from the separator
// before the second on; empty when it has only a label. They stay as they
// are: only the label is replaced, so the text is not split and joined again.
std::string_view FieldsAfterLabel(std::string_view evnt) {
  const std::size_t labelEnd = evnt.find(EventLogText::kSeparator);
  return labelEnd == std::string_view::npos ? std::string_view() : evnt.substr(labelEnd);
}

// Puts the event line, with the session's elapsed seconds in place of the label,
// behind the pending ones, then moves the session's timing on. Outside a batch
// the line is appended first: a failed append leaves the timing as it was.
void AppendEventLine(HeldLog& log, std::string_view rest, const std::optional<std::string>& userSessionID,
                     const std::string& sessionColumn, std::int64_t seq, const EventLog::EventContext* context) {
  const Platform::Instant now = context ? context->at : Platform::Clock::Current().Now();
  auto& app = AppState::Get();
  const bool multiSession = context ? context->multiSession : IsMultiSession();

  // The table lock is held across the append so that the record read for the
  // elapsed seconds is the one updated afterwards.
  std::lock_guard sessions(app.sessionsLock);
  SessionInfo* record = nullptr;
  std::map<std::string, SessionInfo>::iterator entry;
  if (multiSession) {
    if (userSessionID && app.sessionsInfoDic) {
      entry = app.sessionsInfoDic->find(*userSessionID);
      if (entry != app.sessionsInfoDic->end()) record = &entry->second;
    }
  } else {
    record = app.appSessionInfo.get();
  }

  std::optional<SessionInfo> updated;
  std::int32_t elapsed = 0;  // a line of no known session
  if (record != nullptr) {
    updated = *record;
    if (updated->currLogSeqNum != seq) {
      // A new log: elapsed seconds count from the session's last line in the previous one.
      updated->currLogStartTime = updated->lastEventTime;
      updated->currLogSeqNum = seq;
    }
    elapsed = ElapsedSeconds(updated->currLogStartTime, now);
  }

  char digits[16];
  const std::string_view elapsedText(
      digits, static_cast<std::size_t>(std::to_chars(digits, std::end(digits), elapsed).ptr - digits));
  const std::string_view fields[] = {SortableSecond(now),
                                     EventLogText::kSeparator,
                                     sessionColumn,
                                     EventLogText::kSeparator,
                                     elapsedText,
                                     rest,
                                     kLineEnd};
  std::size_t length = 0;
  for (const std::string_view field : fields) length += field.size();
  // A line of the usual length is put together on the stack and appended at
  // once: one room check instead of one per field.
  char line[256];
  if (length <= sizeof line) {
    char* at = line;
    for (const std::string_view field : fields) {
      if (field.empty()) continue;  // an empty view may have no data at all
      std::memcpy(at, field.data(), field.size());
      at += field.size();
    }
    log.pending.append(line, length);
  } else {
    for (const std::string_view field : fields) log.pending += field;
  }
  log.size += length;
  ++log.pendingEvents;
  if (!batchOpen) log.WritePending();

  if (record == nullptr) return;
  if (multiSession && SecondField(rest) == "0013") {
    app.sessionsInfoDic->erase(entry);
    return;
  }
  updated->lastEventTime = now;
  *record = *updated;
}

// Takes the log mutex and opens the log, first creating a new log when there is
// none or its header is older than the client state's SEQ (the mutex is
// recursive, so CreateLogFile may take it again). Absent when nothing may be
// written: a stop line never starts a log.
std::optional<HeldLog> OpenLog(Config::ConfigurationObj& config, const std::string& path, Writer writer) {
  HeldLog log;
  if (writer == Writer::StopWithoutSync) {
    log.lock = std::make_unique<Platform::NamedMutexLock>(Mutexes::FullName(Mutexes::kLog), EventLog::kStopLogWait);
    if (!log.lock->Owns()) {
      throw std::runtime_error("the log mutex was not obtained within 3000 ms; the stop line was not written");
    }
  } else {
    log.lock = std::make_unique<Platform::NamedMutexLock>(Mutexes::FullName(Mutexes::kLog));
  }

  // One descriptor serves the header check, the size check and the appends.
  log.file = Platform::AppendableFile::OpenExisting(path);
  bool replace = !log.file.has_value();
  if (log.file) {
    const std::int64_t header =
        EventLog::ParseHeaderSeqNum(EventLogText::FirstLineOf(log.file->ReadPrefix(EventLogText::kHeaderReadBytes)));
    const std::int64_t seq = config.Read([](const ConfigurationValues& v) { return v.SEQ; });
    if (header > seq) {
      // Another process started a newer log: adopt its number (saved with the next save).
      config.Update([header](ConfigurationValues& v) { v.SEQ = std::max(v.SEQ, header); });
    }
    replace = header < seq;
  }
  if (replace) {
    if (writer == Writer::StopWithoutSync) return std::nullopt;
    log.file.reset();
    EventLog::CreateLogFile(path);
    log.file = Platform::AppendableFile::OpenExisting(path);
    if (!log.file) return std::nullopt;  // the privacy mode changed meanwhile: nothing is created
  }
  log.size = log.file->Size();
  return log;
}

// What a line needs of the client state, kept by each writing thread until the
// state changes.
struct LineValues {
  QWPrivacyMode privacyMode;
  std::int32_t thresholdKB;
  bool logFull;
  std::int64_t seq;
  std::string sessionID;
};

const LineValues& LineValuesOf(const Config::ConfigurationObj& config) {
  thread_local Config::CachedValues<LineValues> cached;
  return cached.Get(config, [](const ConfigurationValues& v) {
    return LineValues{v.PrivacyMode, v.FileSizeThresholdKB, v.LogFull, v.SEQ, v.SessionID};
  });
}

// Writes one line into the held log: the event line while the log is under its
// size limit, else the limit line once (then the log is released, and every
// later event is dropped until the next new log). False when the log was
// released.
bool WriteLine(HeldLog& log, Config::ConfigurationObj& config, std::string_view rest,
               const std::optional<std::string>& userSessionID, const EventLog::EventContext* context) {
  const std::uint64_t sizeKB = log.size / 1024;
  // Read after the log was opened: opening may start a new log and change them.
  const LineValues& values = LineValuesOf(config);
  const std::string& sessionColumn = userSessionID ? *userSessionID : values.sessionID;

  if (values.thresholdKB > 0 && static_cast<std::uint64_t>(values.thresholdKB) > sizeKB) {
    AppendEventLine(log, rest, userSessionID, sessionColumn, values.seq, context);
    return true;
  }
  if (values.logFull) return true;  // the limit line is written once; the event is dropped
  const std::string limitLine =
      EventLog::FormatLimitLine(Platform::SortableUtcNow(), sessionColumn, values.thresholdKB);
  log.pending += limitLine;
  log.pending += kLineEnd;
  log.WritePending();
  log.file->Close();
  log.file.reset();
  config.Update([](ConfigurationValues& v) { v.LogFull = true; });
  Config::Configuration::SaveConfig(config);
  log.Release();
  return false;
}

// The body of LogEvent and LogStopNoSync. The header check, the size check and
// the append happen in one hold of the log mutex, so that no other writer can
// replace the log between them; in a batch that hold spans several lines.
void WriteEvent(std::string_view rest, const std::optional<std::string>& userSessionID, Writer writer,
                const EventLog::EventContext* context = nullptr) {
  std::shared_ptr<Config::ConfigurationObj> loaded;
  if (!context) {
    loaded = AppState::Get().ConfigObj();
    if (!loaded) return;
  }
  Config::ConfigurationObj* const config = context ? &context->config : loaded.get();
  if (LineValuesOf(*config).privacyMode != QWPrivacyMode::Off) return;
  if (!batchOpen || writer == Writer::StopWithoutSync) {
    auto log = OpenLog(*config, FileHandler::PathOf(FileHandler::kLogFile), writer);
    if (log && WriteLine(*log, *config, rest, userSessionID, context)) log->Release();
    return;
  }
  if (!held) {
    held = OpenLog(*config, FileHandler::PathOf(FileHandler::kLogFile), writer);
    if (!held) return;
  }
  bool stillHeld = false;
  try {
    stillHeld = WriteLine(*held, *config, rest, userSessionID, context);
  } catch (...) {
    EventLog::FlushBatch();  // the lines gathered before the failure still go in
    throw;
  }
  if (!stillHeld) {
    held.reset();
  } else if (held->pending.size() >= kBatchAppendBytes) {
    FlushHeld();
  }
}

}  // namespace

std::string EventLog::FormatHeaderLine(const std::string& time, std::int64_t seqNum) {
  return time + " :> " + std::to_string(seqNum);
}

std::string EventLog::FormatLimitLine(const std::string& time, const std::string& sessionID, std::int32_t thresholdKB) {
  return time + " :> " + sessionID + " :> Reached maximum log size treshold: " + std::to_string(thresholdKB) +
         "KB :> 9001";
}

void EventLog::LogEvent(const CustomEvent& event) noexcept {
  try {
    LogEvent(event.evnt, event.sessionID);
  } catch (...) {
  }
}

void EventLog::LogEvent(const std::string& evnt, const std::optional<std::string>& userSessionID) noexcept {
  try {
    WriteEvent(FieldsAfterLabel(evnt), userSessionID, Writer::Event);
  } catch (...) {
    FileHandler::LogError("LogEvent", MessageOf(std::current_exception()));
  }
}

void EventLog::LogEventFieldsWith(std::string_view fields, const std::optional<std::string>& userSessionID,
                                  const EventContext& context) noexcept {
  try {
    WriteEvent(fields, userSessionID, Writer::Event, &context);
  } catch (...) {
    FileHandler::LogError("LogEvent", MessageOf(std::current_exception()));
  }
}

void EventLog::BeginBatch() noexcept { batchOpen = true; }

void EventLog::FlushBatch() noexcept {
  try {
    FlushHeld();
  } catch (...) {
    FileHandler::LogError("LogEvent", MessageOf(std::current_exception()));
  }
}

void EventLog::EndBatch() noexcept {
  FlushBatch();
  batchOpen = false;
}

void EventLog::LogStopNoSync(const std::string& evnt, const std::optional<std::string>& userSessionID) noexcept {
  try {
    WriteEvent(FieldsAfterLabel(evnt), userSessionID, Writer::StopWithoutSync);
  } catch (...) {
    FileHandler::LogError("LogStop", MessageOf(std::current_exception()));
  }
}

void EventLog::CreateLogFile(const std::string& filePath) {
  const auto config = AppState::Get().ConfigObj();
  if (!config) throw std::logic_error("no client state is loaded: a new event log cannot be numbered");
  if (config->Read([](const ConfigurationValues& v) { return v.PrivacyMode; }) != QWPrivacyMode::Off) return;

  Platform::NamedMutexLock logLock(Mutexes::FullName(Mutexes::kLog));
  const std::int64_t seq = config->Update([](ConfigurationValues& v) { return ++v.SEQ; });
  Config::Configuration::SaveConfig(*config);
  Platform::OverwriteFile(filePath, FormatHeaderLine(Platform::SortableUtcNow(), seq) + std::string(kLineEnd));
  config->Update([](ConfigurationValues& v) { v.LogFull = false; });
  Config::Configuration::SaveConfig(*config);
}

void EventLog::CreateLogFileAfterUpload(const std::string& filePath, const CompressedLog& uploaded) {
  Platform::NamedMutexLock logLock(Mutexes::FullName(Mutexes::kLog));
  const auto current = Platform::ReadWholeFile(filePath);
  std::string carried;
  if (current) {
    const bool sameLog = current->size() >= uploaded.length &&
                         current->compare(0, current->find("\r\n"), uploaded.headerLine) == 0 &&
                         current->find("\r\n") == uploaded.headerLine.size();
    // Another process already replaced the uploaded log: its lines are newer than
    // the upload and stay where they are.
    if (!sameLog) return;
    carried = current->substr(uploaded.length);
    // This process may not have written to the uploaded log, which another
    // process started: numbered from its own older count, the new log would
    // repeat the uploaded log's number, and the server, which resumes a log by
    // its number and creation second, would take its first lines as stored.
    const std::int64_t uploadedSeq = ParseHeaderSeqNum(uploaded.headerLine);
    if (const auto config = AppState::Get().ConfigObj()) {
      config->Update([uploadedSeq](ConfigurationValues& v) { v.SEQ = std::max(v.SEQ, uploadedSeq); });
    }
  }
  CreateLogFile(filePath);
  if (!carried.empty() && Platform::FileExists(filePath)) Platform::AppendToFile(filePath, carried);
}

void EventLog::DeleteLogFile() noexcept {
  try {
    Platform::NamedMutexLock logLock(Mutexes::FullName(Mutexes::kLog));
    Platform::RemoveFile(FileHandler::PathOf(FileHandler::kLogFile));
  } catch (...) {
    FileHandler::LogError("LogEvent", MessageOf(std::current_exception()));
  }
}

}  // namespace Quenwick::Tracker
