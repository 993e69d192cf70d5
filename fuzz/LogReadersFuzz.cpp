// The event log readers: the header's sequence number (of the first line) and
// the session count and run time (of the whole text).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "log/EventLog.h"

using Quenwick::Tracker::EventLog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    (void)EventLog::ParseHeaderSeqNum(text.substr(0, text.find_first_of("\r\n")));
  } catch (const std::exception&) {
    // no readable header: the log is taken as outdated
  }
  try {
    const auto counted = EventLog::CountSessions(text);
    if (counted.sessionCount < 0) __builtin_trap();
  } catch (const std::exception&) {
    // a line that cannot be read: the sync then reports no sessions
  }
  return 0;
}
