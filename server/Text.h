#ifndef QWSERVER_TEXT_H
#define QWSERVER_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by the server's parsers.
namespace Quenwick::Server {

std::vector<std::string> Split(std::string_view text, std::string_view separator);
std::string_view Trim(std::string_view text);
std::string_view TrimRight(std::string_view text);
std::string ToLower(std::string_view text);
bool StartsWith(std::string_view text, std::string_view prefix);
bool IsValidUtf8(std::string_view text);
// The text with each maximal ill-formed part of its UTF-8 replaced by one
// U+FFFD, so that it is valid UTF-8 and the well-formed parts stay as they were.
std::string ReplaceIllFormedUtf8(std::string_view text);
// The text as a terminal shows it without obeying it: ill-formed UTF-8 as
// U+FFFD, and every control character (C0 with tab and line breaks, DEL, C1)
// as an escape (\x1B, \u009B), so that client-supplied bytes can neither
// move the cursor, change colours nor split a line.
std::string PrintableText(std::string_view text);
// At most `limit` bytes of the text, cut only between UTF-8 sequences.
std::string ClipUtf8(std::string_view text, std::size_t limit);
// A client-supplied text as it is stored: at most `limit` bytes (cut between
// UTF-8 sequences) and each NUL byte as U+FFFD, which PostgreSQL could not
// hold and SQLite would hold but not show.
std::string StoredText(std::string_view text, std::size_t limit);
// A decimal integer, optionally signed, with blanks around it allowed; nothing
// else (no trailing garbage, no overflow).
std::optional<std::int64_t> ParseInt(std::string_view text);

std::string Base64Encode(std::string_view bytes);
// Strict: only the standard alphabet, whole groups of four, padding only at the
// end. Anything else gives no value.
std::optional<std::string> Base64Decode(std::string_view text);
std::string HexEncode(std::string_view bytes);

// UTC times as "2013-06-01T14:05:09" and days as "2013-06-01".
std::int64_t NowUnixSeconds();
std::string IsoTime(std::int64_t unixSeconds);
std::string IsoDay(std::int64_t unixSeconds);
// Reads "YYYY-MM-DDTHH:MM:SS" exactly; no value for anything else.
std::optional<std::int64_t> ParseIsoTime(std::string_view text);

}  // namespace Quenwick::Server

#endif  // QWSERVER_TEXT_H
