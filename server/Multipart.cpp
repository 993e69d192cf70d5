/*
 * Cuts a multipart form body into named parts and reads single values out of content types and
 * query strings. The boundary found in the content type is what the body parser takes to find its
 * parts. Malformed bodies end in a Refusal with status 400, while the two lookup functions report
 * failure through an empty result.
 */
#include "Multipart.h"

#include "FormDecoding.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

// The quoted or bare value of `key` in a header's "; key=value" parameters.
std::optional<std::string> Parameter(std::string_view header, std::string_view key) {
  for (const std::string& piece : Split(header, ";")) {
    const std::string_view pair = Trim(piece);
    const auto equals = pair.find('=');
    // Only the header's side is lowered, so callers must pass `key` in lower case.
    if (equals == std::string_view::npos || ToLower(Trim(pair.substr(0, equals))) != key) continue;
    std::string_view value = Trim(pair.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view contentType) {
  // Without a ';' find gives npos, and substr then takes the whole text.
  const std::string_view type = Trim(contentType.substr(0, contentType.find(';')));
  if (ToLower(type) != "multipart/form-data") return std::nullopt;
  auto boundary = Parameter(contentType, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
  return boundary;
}

std::map<std::string, std::string> ParseMultipart(std::string_view body, std::string_view boundary,
                                                  std::size_t maxParts) {
  const std::string opener = "--" + std::string(boundary);
  // The line break before a boundary belongs to the separator, not to the content. With boundary
  // X, a part "ab\r\n--X--" yields "ab", and `at` lands on the closing "--".
  const std::string separator = "\r\n" + opener;
  if (!StartsWith(body, opener)) throw Refusal(400, "multipart body does not start with its boundary");
  std::map<std::string, std::string> parts;
  std::size_t at = opener.size();
  // Here `at` stands just past a boundary and never beyond the end of the body, so substr cannot
  // throw; a body cut off at this point gives a shorter piece that matches neither case.
  while (true) {
    // After a boundary: "--" closes the body, a line break opens a part.
    if (body.substr(at, 2) == "--") return parts;
    if (body.substr(at, 2) != "\r\n") throw Refusal(400, "multipart boundary is not followed by a line break");
    at += 2;
    const auto headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string_view::npos) throw Refusal(400, "multipart part has no blank line");
    const std::string_view headers = body.substr(at, headersEnd - at);
    std::optional<std::string> name;
    for (const std::string& line : Split(headers, "\r\n")) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      if (ToLower(Trim(std::string_view(line).substr(0, colon))) != "content-disposition") continue;
      name = Parameter(std::string_view(line).substr(colon + 1), "name");
    }
    if (!name || name->empty()) throw Refusal(400, "multipart part has no name");
    const std::size_t contentStart = headersEnd + 4;
    const auto contentEnd = body.find(separator, contentStart);
    if (contentEnd == std::string_view::npos) throw Refusal(400, "multipart body lacks its closing boundary");
    // Checked before the insertion, so with maxParts 16 the seventeenth part is refused, even one
    // that repeats a name.
    if (parts.size() >= maxParts) throw Refusal(400, "multipart body has too many parts");
    if (!parts.emplace(*name, std::string(body.substr(contentStart, contentEnd - contentStart))).second) {
      throw Refusal(400, "multipart part given twice");
    }
    at = contentEnd + separator.size();
  }
}

std::string QueryValue(std::string_view target, std::string_view name) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return {};
  for (const std::string& pair : Split(target.substr(question + 1), "&")) {
    const auto equals = pair.find('=');
    if (equals == std::string::npos || std::string_view(pair).substr(0, equals) != name) continue;
    try {
      // Wraps the raw value as a form with the one field "v", so that the form decoder does the
      // unescaping. The name was compared undecoded, and the first pair that matches decides the
      // result.
      const auto decoded = DecodeForm("v=" + pair.substr(equals + 1));
      return decoded.at("v");
    } catch (const Refusal&) {
      return {};
    }
  }
  return {};
}

}  // namespace Quenwick::Server
