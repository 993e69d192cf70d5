#ifndef QWSERVER_HTTPFRONTEND_H
#define QWSERVER_HTTPFRONTEND_H

#include <memory>
#include <string>

#include "Protocol.h"

namespace httplib {
class Server;
}

namespace Quenwick::Server {

struct ListenOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0 picks a free port
  std::string certFile, keyFile;  // both set: https
  std::size_t maxBodyBytes = 16u * 1024u * 1024u;
  std::size_t threads = 16;
};

// The HTTP side: three addresses under the base path and nothing else; every
// other request, and every request the HTTP layer itself refuses (too large,
// malformed), is answered with an error status and logged.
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

 private:
  Protocol& protocol;
  ListenOptions options;
  std::unique_ptr<httplib::Server> server;
  int listeningSocket = -1;  // recorded when the HTTP layer makes it
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_HTTPFRONTEND_H
