#ifndef QUENWICK_TRANSMIT_REQUEST_TEXT_H
#define QUENWICK_TRANSMIT_REQUEST_TEXT_H

#include <string>
#include <string_view>

// Text rules of requests and answers, apart from the parameter pieces that
// CallHome offers itself.
namespace Quenwick::Tracker::Transmit::RequestText {

// mcode and pencode travel with every request but a registration, once the
// installation has a client id.
bool AuthenticationCodesDue(std::string_view requestType, std::string_view clientID);

// The ASCII bytes of a UTF-8 text: every character beyond ASCII becomes one "?"
// (a parameter string is ASCII already once its values are percent-encoded).
std::string AsciiBytes(std::string_view utf8Text);

// An answer body as UTF-8 text: UTF-8 unless it starts with the byte-order mark
// of UTF-16 or UTF-32 (either order); a byte-order mark is dropped and invalid
// sequences become U+FFFD.
std::string DecodeBody(std::string_view bytes);

// `text` without white space (ASCII and Unicode) at either end.
std::string TrimWhiteSpace(std::string_view utf8Text);

}  // namespace Quenwick::Tracker::Transmit::RequestText

#endif  // QUENWICK_TRANSMIT_REQUEST_TEXT_H
