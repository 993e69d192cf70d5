#include "EventLogParser.h"

#include "FormDecoding.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

constexpr std::string_view kSeparator = " :> ";
constexpr std::string_view kLimitText = "Reached maximum log size treshold: ";

bool IsCode(std::string_view field) {
  if (field.size() != 4) return false;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Puts the separator back between the fields from `first` on, so split text returns unchanged. It
// is empty when the line has no such field.
std::string JoinFrom(const std::vector<std::string>& fields, std::size_t first) {
  std::string joined;
  for (std::size_t i = first; i < fields.size(); ++i) {
    if (i > first) joined += kSeparator;
    joined += fields[i];
  }
  return joined;
}

std::optional<LogRow> ParseLine(std::string_view line, std::int64_t number, std::optional<std::int64_t>& limitKB,
                                std::size_t maxField) {
  const std::vector<std::string> fields = Split(line, kSeparator);
  if (fields.size() < 4 || !ParseIsoTime(fields[0]) || !IsCode(fields[3])) return std::nullopt;
  LogRow row;
  row.lineNumber = number;
  row.time = fields[0];
  row.sessionId = fields[1];
  row.code = fields[3];
  if (row.code == "9001" && StartsWith(fields[2], kLimitText)) {
    std::string_view size = std::string_view(fields[2]).substr(kLimitText.size());
    if (size.size() >= 2 && size.substr(size.size() - 2) == "KB") size.remove_suffix(2);
    limitKB = ParseInt(size);
    row.details = StoredText(fields[2], maxField);
    return row;
  }
  row.elapsedSeconds = ParseInt(fields[2]);
  if (!row.elapsedSeconds) return std::nullopt;
  const auto field = [&](std::size_t i) {
    return i < fields.size() ? std::string(TrimRight(fields[i])) : std::string();
  };
  if (row.code == "0010" || row.code == "0012") {
    row.name = field(4);
    row.details = JoinFrom(fields, 5);
  } else if (row.code == "0014") {
    row.name = field(4);
    row.value = field(5);
    row.details = JoinFrom(fields, 6);
  } else if (row.code == "0008") {
    row.name = field(4);
    row.value = field(5);
    row.details = JoinFrom(fields, 6);  // a message may itself hold the separator
  } else {
    row.details = JoinFrom(fields, 4);
  }
  for (std::string* text : {&row.sessionId, &row.name, &row.value, &row.details}) *text = StoredText(*text, maxField);
  return row;
}

// The next line of `rest` without its line break, moving past it.
std::string_view TakeLine(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

EventLogReader::EventLogReader(std::string_view text, std::size_t maxFieldBytes) : maxField(maxFieldBytes) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  if (Trim(text).empty()) {
    empty = true;
    return;
  }
  if (!IsValidUtf8(text)) throw Refusal(400, "event log is not UTF-8");
  rest = text;
  const std::vector<std::string> header = Split(TakeLine(rest), kSeparator);
  const auto number = header.size() == 2 ? ParseInt(header[1]) : std::nullopt;
  if (!number || !ParseIsoTime(header[0])) throw Refusal(400, "event log header is not 'time :> sequence'");
  sequence = *number;
  createdAt = header[0];
}

bool EventLogReader::Next(LogRow& row) {
  while (!rest.empty()) {
    const std::string_view line = TakeLine(rest);
    ++lineNumber;
    if (line.empty()) continue;
    if (auto parsed = ParseLine(line, lineNumber, limitKB, maxField)) {
      row = std::move(*parsed);
      return true;
    }
    ++badLines;
  }
  return false;
}

void CheckLogStart(std::string_view start, bool whole) {
  const auto end = start.find('\n');
  if (end == std::string_view::npos && !whole) {
    throw Refusal(400, "event log header is not 'time :> sequence'");
  }
  EventLogReader header(start.substr(0, end == std::string_view::npos ? start.size() : end + 1));
}

ParsedLog ParseEventLog(std::string_view text) {
  EventLogReader reader(text);
  ParsedLog log;
  log.empty = reader.Empty();
  log.sequence = reader.Sequence();
  log.createdAt = reader.CreatedAt();
  for (LogRow row; reader.Next(row);) log.rows.push_back(std::move(row));
  log.badLines = reader.BadLines();
  log.limitKB = reader.LimitKB();
  return log;
}

}  // namespace Quenwick::Server
