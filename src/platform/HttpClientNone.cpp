// The HTTP client of a platform whose own client the library does not have
// yet: every request ends without an answer and says why, so that the library
// above reports a failed call home instead of pretending to have made one.
#include "platform/HttpClient.h"

namespace Quenwick::Platform {
namespace {

class NoHttpClient final : public HttpClient {
 public:
  HttpResponse Send(const HttpRequest&) const override {
    HttpResponse response;
    response.Outcome = HttpOutcome::NoAnswer;
    response.ConnectFailed = true;
    response.Message = "this build of the library has no HTTP client";
    return response;
  }
};

}  // namespace

const HttpClient& DefaultHttpClient() {
  static const NoHttpClient* client = new NoHttpClient;
  return *client;
}

}  // namespace Quenwick::Platform
