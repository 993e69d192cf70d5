/*
 * Plays a scripted HTTP endpoint with one thread that takes connections one after another. The
 * constructor binds and listens before it starts the thread, so the port is known and clients can
 * connect as soon as it returns. For each connection Serve gathers the request, records it under
 * the lock and only then replies, so a client that has its answer finds its request in Requests().
 * Waits for input poll the stop flag, which the destructor sets before it joins the thread.
 */
#include "win32/LoopbackHttpServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Quenwick::Testing {
namespace {

struct WinsockUser {
  WinsockUser() {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  }
  ~WinsockUser() { ::WSACleanup(); }
};

// Winsock starts once, with the first server. The object is never deleted, so WSACleanup does not
// run while a server with a long life may still use its sockets.
WinsockUser& Winsock() {
  static WinsockUser* user = new WinsockUser;
  return *user;
}

// Waits until the socket is readable or the server stops; false when stopping.
bool WaitReadable(SOCKET s, const std::atomic<bool>& stopping) {
  while (!stopping) {
    // select overwrites the set, so it is built anew on each pass. The 20 ms timeout bounds how
    // long a stop goes unnoticed.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, 20'000};
    const int ready = ::select(0, &set, nullptr, nullptr, &wait);
    if (ready > 0) return true;
    if (ready < 0) return false;
  }
  return false;
}

std::size_t ContentLength(const std::string& header) {
  std::string lower(header);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = lower.find("\r\ncontent-length:");
  // Without the field the request ends at its blank line, as a GET does.
  if (at == std::string::npos) return 0;
  // 17 is the length of "\r\ncontent-length:"; stoull skips the space after it and stops at the
  // line end.
  return static_cast<std::size_t>(std::stoull(lower.substr(at + 17)));
}

// send may take only part of the data, hence the loop; pieces of at most 1 MiB keep the size
// within an int. A client that hangs up early, say on a body too large for it, just ends the
// sending.
void SendAll(SOCKET s, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const int n =
        ::send(s, data.data() + sent, static_cast<int>(std::min<std::size_t>(data.size() - sent, 1 << 20)), 0);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::vector<std::string> scripted) : replies(std::move(scripted)) {
  Winsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one; getsockname below reads back which.
  address.sin_port = 0;
  int size = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::closesocket(s);
    throw std::runtime_error("cannot listen on the loopback");
  }
  listener = static_cast<std::uintptr_t>(s);
  port = ntohs(address.sin_port);
  // Started last, because Serve reads the listener at once.
  thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping = true;
  // The thread must have ended before the listener is closed, since it may still be waiting on
  // that socket.
  thread.join();
  ::closesocket(static_cast<SOCKET>(listener));
}

std::vector<std::string> LoopbackHttpServer::Requests() const {
  std::lock_guard guard(lock);
  return requests;
}

void LoopbackHttpServer::Serve() {
  const SOCKET s = static_cast<SOCKET>(listener);
  std::size_t next = 0;
  while (WaitReadable(s, stopping)) {
    const SOCKET client = ::accept(s, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    std::string request;
    char buffer[65536];
    // npos means that the header is not complete yet. After that it is the full size: a header of
    // 100 bytes, its 4 byte end and a body of 5010 make 5114.
    std::size_t wanted = std::string::npos;
    while (wanted == std::string::npos || request.size() < wanted) {
      if (!WaitReadable(client, stopping)) break;
      const int n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
      const auto end = request.find("\r\n\r\n");
      if (wanted == std::string::npos && end != std::string::npos)
        wanted = end + 4 + ContentLength(request.substr(0, end));
    }
    {
      std::lock_guard guard(lock);
      // Also records a request that broke off, with the bytes that came.
      requests.push_back(request);
    }
    const std::string& reply = replies.empty() ? std::string() : replies[std::min(next++, replies.size() - 1)];
    if (reply == kSilent) {
      while (!stopping) ::Sleep(20);
    } else {
      SendAll(client, reply);
      ::shutdown(client, SD_SEND);
      // Let the client read the reply before the connection goes.
      while (WaitReadable(client, stopping) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
      }
    }
    ::closesocket(client);
  }
}

}  // namespace Quenwick::Testing
