/*
 * Turns request values into the text and bytes that are posted, and turns received bytes into
 * UTF-8 text. On the way out, TimestampText formats the time, ParameterString joins the fields and
 * passes the values through PercentEncode, and BuildMultipartBody wraps a signature and a
 * compressed log. On the way in, DecodeBody picks a decoder by byte-order mark. The decoders
 * replace invalid input with U+FFFD instead of failing, and AppendUtf8 writes their code points
 * back. The functions share no mutable state, so calls do not depend on each other.
 */
#include "transmit/RequestText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "transmit/CallHome.h"

namespace Quenwick::Tracker::Transmit {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The ranges are spelled out because isalnum follows the C locale and could let other bytes
// through unescaped.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Does not check its input: callers must already have replaced surrogates and values above
// 0x10FFFF. For example, 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code points of a UTF-8 text; a byte that starts no valid sequence yields
// U+FFFD and decoding goes on after it.
std::vector<char32_t> DecodeUtf8(std::string_view bytes) {
  std::vector<char32_t> out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    char32_t c = 0;
    // The smallest value that needs this sequence length. Anything lower is an overlong form and
    // is rejected: C0 80 would decode to 0, below 0x80.
    char32_t minimum = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07u, minimum = 0x10000;
    }
    // A length of 0 means the byte cannot start a sequence. The bounds test must come before the
    // loop, which reads the following bytes.
    bool valid = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3Fu);
    }
    valid = valid && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    out.push_back(valid ? c : kReplacement);
    // After a bad sequence only one byte is skipped, so a good character behind it survives: C3 41
    // gives U+FFFD and then "A".
    i += valid ? length : 1;
  }
  return out;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  const auto unitAt = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char32_t unit = unitAt(i);
    i += 2;
    // A high surrogate is joined with the next unit only if that is a low one: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. Otherwise the high one is replaced and the next unit is
    // decoded on its own.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = unitAt(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
  }
  if (i < bytes.size()) AppendUtf8(out, kReplacement);  // a dangling odd byte
  return out;
}

std::string DecodeUtf32(std::string_view bytes, bool bigEndian) {
  std::string out;
  std::size_t i = 0;
  for (; i + 3 < bytes.size(); i += 4) {
    char32_t c = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Picks the most significant byte first in either order, so the shift below serves both.
      const auto byte = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
      c = (c << 8) | byte;
    }
    AppendUtf8(out, (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? kReplacement : c);
  }
  // One to three leftover bytes together give a single U+FFFD.
  if (i < bytes.size()) AppendUtf8(out, kReplacement);
  return out;
}

// White space in the Unicode sense: the characters a text's trim removes.
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

namespace RequestText {

bool AuthenticationCodesDue(std::string_view requestType, std::string_view clientID) {
  return requestType != "newreg" && !clientID.empty();
}

std::string AsciiBytes(std::string_view utf8Text) {
  std::string out;
  out.reserve(utf8Text.size());
  for (const char32_t c : DecodeUtf8(utf8Text)) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::string DecodeBody(std::string_view bytes) {
  using namespace std::string_view_literals;
  // The UTF-32 marks are tested first because FF FE 00 00 also begins with the UTF-16 mark FF FE.
  // The sv suffix keeps the zero bytes; as a plain C string this first mark would be empty and
  // match every body.
  if (StartsWith(bytes, "\x00\x00\xFE\xFF"sv)) return DecodeUtf32(bytes.substr(4), true);
  if (StartsWith(bytes, "\xFF\xFE\x00\x00"sv)) return DecodeUtf32(bytes.substr(4), false);
  if (StartsWith(bytes, "\xFE\xFF"sv)) return DecodeUtf16(bytes.substr(2), true);
  if (StartsWith(bytes, "\xFF\xFE"sv)) return DecodeUtf16(bytes.substr(2), false);
  if (StartsWith(bytes, "\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
  std::string out;
  out.reserve(bytes.size());
  // Decoding and encoding again, rather than copying, is what puts U+FFFD in place of invalid
  // bytes.
  for (const char32_t c : DecodeUtf8(bytes)) AppendUtf8(out, c);
  return out;
}

std::string TrimWhiteSpace(std::string_view utf8Text) {
  // Works on code points because some white space takes several bytes, such as U+00A0 (C2 A0).
  // White space inside the text stays, and a text of nothing else gives an empty result.
  const std::vector<char32_t> chars = DecodeUtf8(utf8Text);
  std::size_t first = 0;
  std::size_t last = chars.size();
  while (first < last && IsWhiteSpace(chars[first])) ++first;
  while (last > first && IsWhiteSpace(chars[last - 1])) --last;
  std::string out;
  out.reserve(utf8Text.size());
  for (std::size_t i = first; i < last; ++i) AppendUtf8(out, chars[i]);
  return out;
}

}  // namespace RequestText

// Encodes byte by byte, so a character beyond ASCII gives several escapes: C3 A9 becomes %C3%A9. A
// space becomes %20, not "+".
std::string CallHome::PercentEncode(std::string_view utf8Text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8Text.size() * 3);
  for (const char ch : utf8Text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (IsUnreserved(byte)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// Keeps at most three decimals and drops trailing zeros: 1700000000.1234 with the separator ","
// gives "1700000000,123", and a whole second has no separator. The 15 digits leave room for ten
// before the point and three after it.
std::string CallHome::TimestampText(double unixSeconds, std::string_view decimalSeparator) {
  // Scaled, rounded to the nearest integer with ties to even, scaled back.
  double rounded = std::nearbyint(unixSeconds * 1000.0) / 1000.0;
  if (rounded == 0.0) rounded = 0.0;  // no "-0"
  char text[64];
  // to_chars, unlike printf, ignores the process's C locale: the separator is
  // put in below, from the caller's culture.
  const auto [end, error] = std::to_chars(text, text + sizeof text, rounded, std::chars_format::general, 15);
  if (error != std::errc()) return {};
  std::string out;
  for (const char* p = text; p != end; ++p) {
    if (*p == '.')
      out += decimalSeparator;
    else if (*p == 'e')
      out += 'E';
    else
      out += *p;
  }
  return out;
}

std::string CallHome::ParameterString(const RequestParameters& p) {
  std::string out;
  out += "rtype=" + p.RequestType + "&";
  out += "productid=" + PercentEncode(p.ProductID) + "&";
  // A registration sends its public key in the place where other requests send the client id.
  if (p.RequestType != "newreg")
    out += "clientid=" + PercentEncode(p.ClientID) + "&";
  else
    out += "pubkey=" + PercentEncode(p.PubKey) + "&";
  out += "timestamp=" + PercentEncode(p.Timestamp) + "&";
  out += "fingerprint=" + PercentEncode(p.FingerPrint) + "&";
  out += "sdkversion=" + PercentEncode(p.SDKVersion) + "&";
  out += "reqdata=" + PercentEncode(p.RequestData);
  // mcode brings the "&" on both its sides and pencode brings none, so PenCode should be set only
  // together with MCode.
  if (p.MCode) out += "&mcode=" + PercentEncode(*p.MCode) + "&";
  if (p.PenCode) out += "pencode=" + PercentEncode(*p.PenCode);
  return out;
}

std::string CallHome::BuildMultipartBody(const std::string& signatureText, std::string_view gzipBytes) {
  const std::string boundary = kBoundary;
  std::string body;
  body.reserve(gzipBytes.size() + signatureText.size() + 256);
  // The line break before each later delimiter belongs to the delimiter, not to the part's
  // content, so the content arrives unchanged. The request's Content-Type header has to name the
  // same boundary.
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"auth\"\r\n\r\n" + signatureText + "\r\n";
  body += "--" + boundary +
          "\r\nContent-Disposition: form-data; name=\"logdata\"; filename=\"qwlog.txt\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n";
  // Appended by length, so zero bytes in the compressed data do not cut it short.
  body += gzipBytes;
  body += "\r\n--" + boundary + "--\r\n";
  return body;
}

// Views the same bytes as characters without copying them; the view is needed only during the
// call.
std::string CallHome::BuildMultipartBody(const std::string& signatureText, std::span<const std::uint8_t> gzipBytes) {
  return BuildMultipartBody(signatureText,
                            std::string_view(reinterpret_cast<const char*>(gzipBytes.data()), gzipBytes.size()));
}

}  // namespace Quenwick::Tracker::Transmit
