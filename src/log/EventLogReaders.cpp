// Reading qwlog.log: the header's sequence number and the sessions it records.
#include <charconv>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "log/EventLog.h"
#include "log/EventLogText.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"

namespace Quenwick::Tracker {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// The whole text as a 64-bit decimal; throws otherwise.
std::int64_t ParseInt64(std::string_view text, const char* what) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw std::runtime_error(std::string(what) + " is not a 64-bit integer: \"" + std::string(text) + "\"");
  }
  return value;
}

bool IsSkippedCode(const std::string& code) {
  // Suspend and resume of one session and the application's start and stop
  // carry no session timing. The limit line carries text where the elapsed
  // seconds would be: counting it would fail the whole count of a full log.
  return code == "0017" || code == "0018" || code == "0001" || code == "0002" || code == "9001";
}

// Run time grows by each session's elapsed seconds. A log with elapsed
// fields no session can reach (a damaged or forged file) cannot be counted.
void AddSeconds(std::int64_t& total, std::int64_t elapsed) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if ((elapsed > 0 && total > kMax - elapsed) || (elapsed < 0 && total < kMin - elapsed)) {
    throw std::runtime_error("the event log's run time does not fit 64 bits");
  }
  total += elapsed;
}

}  // namespace

std::int64_t EventLog::ParseHeaderSeqNum(const std::string& firstLine) {
  const auto pieces = EventLogText::SplitFields(firstLine, ":>");
  if (pieces.size() < 2) throw std::runtime_error("the event log has no header line with a sequence number");
  return ParseInt64(TrimBlanks(pieces[1]), "the event log's header sequence number");
}

EventLog::SessionCountAndTime EventLog::CountSessions(const std::string& logText) {
  std::int64_t count = 0;
  std::int64_t seconds = 0;
  std::unordered_map<std::string, std::int64_t> open;
  std::size_t start = 0;
  while (start < logText.size()) {
    std::size_t end = logText.find('\n', start);
    if (end == std::string::npos) end = logText.size();
    std::string_view line(logText.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const auto fields = EventLogText::SplitFields(line);
    if (fields.size() < 4) continue;  // the header, and anything that is no event line
    const std::string& code = fields[3];
    if (IsSkippedCode(code)) continue;
    const std::string& id = fields[1];
    const std::int64_t elapsed = ParseInt64(fields[2], "an event line's elapsed seconds");

    const auto found = open.find(id);
    if (found != open.end()) {
      if (code == "0013") {
        AddSeconds(seconds, elapsed);
        open.erase(found);
      } else if (code == "0012") {
        AddSeconds(seconds, found->second);
        found->second = 0;
        ++count;
      } else {
        found->second = elapsed;
      }
    } else {
      if (code == "0012") ++count;
      open[id] = elapsed;
    }
  }
  for (const auto& [id, elapsed] : open) AddSeconds(seconds, elapsed);
  return {count, seconds / 60};
}

std::int64_t EventLog::GetLogSeqNum() noexcept {
  try {
    Platform::NamedMutexLock logLock(Mutexes::FullName(Mutexes::kLog));
    return ParseHeaderSeqNum(EventLogText::ReadFirstLine(FileHandler::PathOf(FileHandler::kLogFile)));
  } catch (...) {
    return -1;
  }
}

EventLog::SessionCountAndTime EventLog::GetLogSessionCountAndTime() noexcept {
  try {
    Platform::NamedMutexLock logLock(Mutexes::FullName(Mutexes::kLog));
    const auto text = Platform::ReadWholeFile(FileHandler::PathOf(FileHandler::kLogFile));
    if (!text) return {};
    return CountSessions(*text);
  } catch (...) {
    return {};
  }
}

}  // namespace Quenwick::Tracker
