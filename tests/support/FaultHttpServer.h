#ifndef QUENWICK_TESTS_FAULT_HTTP_SERVER_H
#define QUENWICK_TESTS_FAULT_HTTP_SERVER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Quenwick::Testing {

// Loopback TCP pieces shared by the test endpoints. Every wait is bounded.
namespace Loopback {

// One HTTP request as read off a connection: everything up to the blank line,
// then as many body bytes as its Content-Length names.
struct RawRequest {
  std::string Bytes;  // header and body, exactly as received
  std::string Head;   // the header block, without the blank line
  std::string Body;
};
// Empty when the peer closed, stalled past `timeout` or sent no complete request.
std::optional<RawRequest> ReadRequest(int socket, std::chrono::milliseconds timeout);
bool SendAll(int socket, const std::string& bytes);
// A header's value from a header block (name without regard to case).
std::optional<std::string> HeaderValue(const std::string& head, const std::string& name);
int ConnectTo(int port);
// Half-closes, lets the peer finish (bounded), then closes: no reset.
void CloseGracefully(int socket);
// Closes with SO_LINGER 0: the peer sees a connection reset.
void CloseWithReset(int socket);

// Accepts loopback connections on an ephemeral port on its own thread and hands
// each, one after the other, to `handle`; closes each afterwards.
class Listener {
 public:
  explicit Listener(std::function<void(int socket)> handle);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int Port() const { return port; }
  bool Stopping() const { return stopping.load(); }

 private:
  void Run();
  std::function<void(int)> handle;
  int listenSocket = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread worker;
};

}  // namespace Loopback

// What the endpoint does with one request, once it has read and recorded it.
struct Reaction {
  enum class Kind { Send, Reset, Silence };
  Kind Type = Kind::Send;
  std::string Bytes;  // Send: written as they are, then the connection is closed
  std::chrono::milliseconds SilenceFor{0};

  // A complete answer with Content-Length and "Connection: close"; `headers`
  // are extra lines without their CR LF.
  static Reaction Answer(int status, const std::string& body, const std::vector<std::string>& headers = {});
  static Reaction Raw(std::string bytes);
  // Bytes that are no HTTP answer at all.
  static Reaction Junk();
  // A header that announces a longer body than the one that follows.
  static Reaction Truncated();
  // "HTTP/1.1 200 OK" and nothing more, not even a line feed.
  static Reaction NoLineFeed();
  // Closes with SO_LINGER 0, so the client sees a connection reset.
  static Reaction Reset();
  // Says nothing for `duration` (cut short when the endpoint stops), then closes.
  static Reaction Silence(std::chrono::milliseconds duration);
};

// A loopback HTTP endpoint that answers each request with the next scripted
// reaction (or the default one) and records the raw bytes of every request.
class FaultHttpServer {
 public:
  FaultHttpServer();
  ~FaultHttpServer();

  int Port() const { return listener.Port(); }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path = "") const;

  void Script(Reaction reaction);
  // The reaction once the script is used up; an answer 200 "OK" unless set.
  void SetDefault(Reaction reaction);
  std::vector<std::string> Requests() const;

 private:
  void Handle(int socket);

  mutable std::mutex guard;
  std::condition_variable stopSignal;
  bool stopped = false;
  std::deque<Reaction> script;
  Reaction fallback = Reaction::Answer(200, "OK");
  std::vector<std::string> requests;
  Loopback::Listener listener;  // last: its thread uses the members above
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_FAULT_HTTP_SERVER_H
