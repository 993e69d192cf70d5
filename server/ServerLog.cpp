/*
 * Appends each log entry as one time-stamped line, flushed at once, and optionally copies it to
 * standard error.
 */
#include "ServerLog.h"

#include <iostream>

#include "Text.h"

namespace Quenwick::Server {

ServerLog::ServerLog(const std::string& file, bool copyToStderr) : out(file, std::ios::app), toStderr(copyToStderr) {
  if (!out) std::cerr << "qwserver: cannot open " << file << " for appending\n";
}

void ServerLog::Write(std::string_view line) {
  std::string text = IsoTime(NowUnixSeconds());
  text += ' ';
  // One request is one line, whatever its reason text holds.
  for (const char c : line) text.push_back(c == '\n' || c == '\r' ? ' ' : c);
  text += '\n';
  // Formatting is done by now, so threads wait only for the writing itself.
  std::lock_guard lock(guard);
  out << text;
  out.flush();
  if (toStderr) std::cerr << text;
}

}  // namespace Quenwick::Server
