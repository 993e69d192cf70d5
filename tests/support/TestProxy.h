#ifndef QUENWICK_TESTS_TEST_PROXY_H
#define QUENWICK_TESTS_TEST_PROXY_H

#include <mutex>
#include <string>
#include <vector>

#include "FaultHttpServer.h"

namespace Quenwick::Testing {

// A loopback HTTP forward proxy (absolute-form requests, no CONNECT) that
// demands Basic credentials, answering 407 with a Basic challenge otherwise,
// and forwards only to 127.0.0.1 or localhost. One request per connection.
class TestProxy {
 public:
  TestProxy(std::string username, std::string password);
  ~TestProxy() = default;

  int Port() const { return listener.Port(); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port()); }

  // Every request the proxy received, raw, the refused ones included.
  std::vector<std::string> Requests() const;
  // How many requests it passed on to their target.
  int Forwarded() const;

 private:
  void Handle(int socket);

  std::string expectedAuthorization;
  mutable std::mutex guard;
  std::vector<std::string> requests;
  int forwarded = 0;
  Loopback::Listener listener;  // last: its thread uses the members above
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_TEST_PROXY_H
