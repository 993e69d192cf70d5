#ifndef QWSERVER_EVENTLOGPARSER_H
#define QWSERVER_EVENTLOGPARSER_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quenwick::Server {

// One line of an uploaded event log, taken apart.
struct LogRow {
  std::int64_t lineNumber = 0;  // 1 is the header
  std::string time;             // as written, UTC "YYYY-MM-DDTHH:MM:SS"
  std::string sessionId;
  std::optional<std::int64_t> elapsedSeconds;  // none on the limit line
  std::string code;                            // "0001", "0014", "9001"...
  std::string name;                            // feature name (0010, 0014), exception class (0008), session (0012)
  std::string value;                           // event value (0014), exception method (0008)
  std::string details;                         // exception message (0008), other fields joined
};

struct ParsedLog {
  bool empty = false;  // a zero-length log: nothing to store, still accepted
  std::int64_t sequence = 0;
  std::string createdAt;
  std::vector<LogRow> rows;
  std::optional<std::int64_t> limitKB;  // the size-limit line, when present
  std::int64_t badLines = 0;            // event lines that could not be read
};

// Reads an uploaded log line by line, so that a caller can store it in
// batches without holding every row at once. Refuses (400) a log whose header
// is not "time :> sequence" or that is not UTF-8. Event lines that cannot be
// read are counted, not fatal: refusing the whole upload would make the
// client send the same log again forever. Every text field is cut to
// `maxFieldBytes` (between UTF-8 sequences) with NUL bytes shown as U+FFFD,
// so that both databases store the same text.
class EventLogReader {
 public:
  static constexpr std::size_t kDefaultMaxFieldBytes = 2048;

  explicit EventLogReader(std::string_view text, std::size_t maxFieldBytes = kDefaultMaxFieldBytes);
  bool Empty() const { return empty; }
  std::int64_t Sequence() const { return sequence; }
  const std::string& CreatedAt() const { return createdAt; }
  // The next readable event line; false at the end of the log.
  bool Next(LogRow& row);
  std::int64_t BadLines() const { return badLines; }
  std::optional<std::int64_t> LimitKB() const { return limitKB; }

 private:
  std::string_view rest;
  std::size_t maxField;
  std::int64_t lineNumber = 1;
  bool empty = false;
  std::int64_t sequence = 0;
  std::string createdAt;
  std::int64_t badLines = 0;
  std::optional<std::int64_t> limitKB;
};

// Refuses (400) what EventLogReader refuses for its header, seeing only the
// log's start (`whole`: the log is no longer than that).
void CheckLogStart(std::string_view start, bool whole);

// The whole log at once (for the tests and small logs).
ParsedLog ParseEventLog(std::string_view text);

}  // namespace Quenwick::Server

#endif  // QWSERVER_EVENTLOGPARSER_H
