#ifndef QWSERVER_FORMDECODING_H
#define QWSERVER_FORMDECODING_H

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Quenwick::Server {

// A request that the server refuses: the HTTP status to answer with and the
// reason, which goes to the server's log. The client reads the same reason,
// unless the refusal gives another text for it (a reason that would tell an
// attacker more than the operator needs to be told).
class Refusal : public std::runtime_error {
 public:
  Refusal(int status, const std::string& reason) : std::runtime_error(reason), httpStatus(status), shown(reason) {}
  Refusal(int status, const std::string& reason, const std::string& answered)
      : std::runtime_error(reason), httpStatus(status), shown(answered) {}
  int Status() const { return httpStatus; }
  const std::string& Answered() const { return shown; }

 private:
  int httpStatus;
  std::string shown;
};

// Decodes an application/x-www-form-urlencoded body: "name=value" pairs joined
// by "&", "%XX" escapes (either case of hex), "+" as a blank. A broken escape, a
// pair without "=", a repeated name or a value that is not UTF-8 is refused.
std::map<std::string, std::string> DecodeForm(std::string_view body);

}  // namespace Quenwick::Server

#endif  // QWSERVER_FORMDECODING_H
