#ifndef QUENWICK_LOG_EVENT_LOG_TEXT_H
#define QUENWICK_LOG_EVENT_LOG_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace Quenwick::Tracker::EventLogText {

// Fields of every log line are separated by these four characters.
inline constexpr std::string_view kSeparator = " :> ";
inline constexpr std::string_view kLineEnd = "\r\n";

// Splits at every separator; a text without one is a single field.
std::vector<std::string> SplitFields(std::string_view text, std::string_view separator = kSeparator);
std::string JoinFields(const std::vector<std::string>& fields);

// The first line of a file, without its line end; empty for an empty file.
// Throws when the file cannot be read.
std::string ReadFirstLine(const std::string& path);
// The first line of a text, without its line end.
std::string FirstLineOf(std::string text);
// How much of a file's start is read for its header: a header line is about 45
// characters, a longer first line is no header.
inline constexpr std::size_t kHeaderReadBytes = 512;

}  // namespace Quenwick::Tracker::EventLogText

#endif  // QUENWICK_LOG_EVENT_LOG_TEXT_H
