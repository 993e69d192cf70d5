#ifndef QUENWICK_TESTS_WIN32_LOOPBACK_HTTP_SERVER_H
#define QUENWICK_TESTS_WIN32_LOOPBACK_HTTP_SERVER_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quenwick::Testing {

// A scripted HTTP endpoint on 127.0.0.1 (Winsock), one request per
// connection: it reads the request (header and Content-Length body), keeps its
// bytes, sends the next reply as given and closes. The last reply serves every
// later connection.
class LoopbackHttpServer {
 public:
  // A reply that sends nothing and holds the connection open until the end.
  static constexpr const char* kSilent = "<silent>";

  explicit LoopbackHttpServer(std::vector<std::string> replies);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int Port() const { return port; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // Each connection's request bytes, in order.
  std::vector<std::string> Requests() const;

 private:
  void Serve();

  std::vector<std::string> replies;
  std::uintptr_t listener = ~std::uintptr_t{0};
  int port = 0;
  std::atomic<bool> stopping{false};
  mutable std::mutex lock;
  std::vector<std::string> requests;
  std::thread thread;
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_WIN32_LOOPBACK_HTTP_SERVER_H
