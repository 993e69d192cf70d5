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

std::string JoinFrom(const std::vector<std::string>& fields, std::size_t first) {
  std::string joined;
  for (std::size_t i = first; i < fields.size(); ++i) {
    if (i > first) joined += kSeparator;
    joined += fields[i];
  }
  return joined;
}

std::optional<LogRow> ParseLine(std::string_view line, std::int64_t number, std::optional<std::int64_t>& limitKB) {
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
    row.details = fields[2];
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
  return row;
}

}  // namespace

ParsedLog ParseEventLog(std::string_view text) {
  ParsedLog log;
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  if (Trim(text).empty()) {
    log.empty = true;
    return log;
  }
  if (!IsValidUtf8(text)) throw Refusal(400, "event log is not UTF-8");
  std::vector<std::string> lines = Split(text, "\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  const std::vector<std::string> header = Split(lines.front(), kSeparator);
  const auto sequence = header.size() == 2 ? ParseInt(header[1]) : std::nullopt;
  if (!sequence || !ParseIsoTime(header[0])) throw Refusal(400, "event log header is not 'time :> sequence'");
  log.sequence = *sequence;
  log.createdAt = header[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    if (auto row = ParseLine(lines[i], static_cast<std::int64_t>(i) + 1, log.limitKB)) {
      log.rows.push_back(std::move(*row));
    } else {
      ++log.badLines;
    }
  }
  return log;
}

}  // namespace Quenwick::Server
