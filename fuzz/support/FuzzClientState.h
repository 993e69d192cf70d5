#ifndef QUENWICK_FUZZ_CLIENT_STATE_H
#define QUENWICK_FUZZ_CLIENT_STATE_H

#include <string>

#include "platform/HttpClient.h"

namespace Quenwick::Fuzzing {

// A started-looking process for the answer parsers: host settings whose data
// folder is a fresh temporary folder, and a registered client state with a key
// pair of its own. The server key (SPUK) is the client's own modulus, so the
// harness can sign answers as the server would and the parsers behind the
// signature check are reached. Made once per process.
void InstallClientState();

// Puts a fresh copy of the registered state in place, so that no input sees
// what an earlier one changed, and empties the diagnostic log, which would
// otherwise grow with every input.
void ResetClientState();

// The signature the server would send over `text`.
std::string SignAsServer(const std::string& text);

// Answers every request with a body given beforehand, followed by the server's
// signature over the text the transport will make of it.
class SigningServer final : public Platform::HttpClient {
 public:
  void SetBody(std::string bytes) { body = std::move(bytes); }
  Platform::HttpResponse Send(const Platform::HttpRequest& request) const override;

 private:
  std::string body;
};

// Resets the client state and makes every request of this input answered with
// `body` signed as the server would sign it.
void AnswerEveryRequestWith(std::string body);

}  // namespace Quenwick::Fuzzing

#endif  // QUENWICK_FUZZ_CLIENT_STATE_H
