#ifndef QWSERVER_HTTPFRONTEND_H
#define QWSERVER_HTTPFRONTEND_H

#include <cstddef>
#include <memory>
#include <string>

#include "Protocol.h"

namespace Quenwick::Server {

struct ListenOptions {
  std::string host = "127.0.0.1";
  int port = 0;                   // 0 picks a free port
  std::string certFile, keyFile;  // both set: https
  std::size_t maxBodyBytes = 16u * 1024u * 1024u;
  std::size_t threads = 16;  // request threads (and database connections)
  // Connections open at once, in all and from one remote address; more are
  // answered 503 and closed at once.
  std::size_t maxConnections = 2000;
  std::size_t maxConnectionsPerAddress = 64;
  // The header section of one request: bytes in all and lines.
  std::size_t maxHeaderBytes = 16u * 1024u;
  std::size_t maxHeaderLines = 64;
  // Whole seconds for one request, from the first byte awaited (the TLS
  // handshake, or the end of the previous answer on a kept-alive connection)
  // to its last body byte; and for writing one answer.
  int requestSeconds = 20;
  // Requests read whole and waiting for a request thread; more get 503.
  std::size_t maxQueuedRequests = 256;
  // Body bytes held at once by all requests being read or waiting; a request
  // whose Content-Length does not fit gets 503 before its body is read.
  std::size_t maxBodyMemory = 64u * 1024u * 1024u;
};

// The HTTP side: three addresses under the base path and nothing else. The
// network work is asynchronous (Boost.Beast on Boost.Asio), so a slow or idle
// connection holds no thread; only whole requests reach the request threads.
// Every request refused here is answered with an error status and recorded
// through the protocol's refusal ledger.
class HttpFrontEnd {
 public:
  HttpFrontEnd(Protocol& protocol, ListenOptions options);
  ~HttpFrontEnd();
  HttpFrontEnd(const HttpFrontEnd&) = delete;
  HttpFrontEnd& operator=(const HttpFrontEnd&) = delete;

  // Binds the socket and gives the bound port.
  int Bind();
  // Serves until Stop; gives false when serving failed.
  bool Run();
  void Stop();

  struct State;

 private:
  std::shared_ptr<State> state;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_HTTPFRONTEND_H
