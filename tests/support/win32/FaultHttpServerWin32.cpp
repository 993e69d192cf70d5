// The loopback endpoints of the tests over Winsock: the same endpoint as
// support/FaultHttpServer.cpp, with the header's int sockets standing for
// Winsock's SOCKET values (small handle numbers).
#include <winsock2.h>

#include "support/FaultHttpServer.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Quenwick::Testing {
namespace Loopback {
namespace {

using Clock = std::chrono::steady_clock;

SOCKET S(int socket) { return static_cast<SOCKET>(socket); }

// Winsock is started once for the process and never stopped.
void EnsureWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

// Waits until `socket` is readable; false on time-out.
bool WaitReadable(int socket, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  WSAPOLLFD entry{S(socket), POLLRDNORM, 0};
  return ::WSAPoll(&entry, 1, static_cast<int>(left)) > 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<RawRequest> ReadRequest(int socket, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  RawRequest request;
  std::size_t headEnd = std::string::npos;
  std::size_t wanted = 0;
  char buffer[65536];
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = request.Bytes.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        request.Head = request.Bytes.substr(0, headEnd);
        const auto length = HeaderValue(request.Head, "Content-Length");
        wanted = headEnd + 4 + (length ? std::stoul(*length) : 0);
      }
    }
    if (headEnd != std::string::npos && request.Bytes.size() >= wanted) {
      request.Body = request.Bytes.substr(headEnd + 4, wanted - headEnd - 4);
      return request;
    }
    if (!WaitReadable(socket, deadline)) return std::nullopt;
    const int got = ::recv(S(socket), buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    request.Bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

bool SendAll(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = ::send(S(socket), bytes.data() + sent,
                         static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20)), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> HeaderValue(const std::string& head, const std::string& name) {
  const std::string wanted = Lower(name) + ":";
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (Lower(line.substr(0, wanted.size())) == wanted) {
      std::string value = line.substr(wanted.size());
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
    start = end;
  }
  return std::nullopt;
}

int ConnectTo(int port) {
  EnsureWinsock();
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(socket);
    return -1;
  }
  return static_cast<int>(socket);
}

Listener::Listener(std::function<void(int)> handler) : handle(std::move(handler)) {
  EnsureWinsock();
  const SOCKET made = ::socket(AF_INET, SOCK_STREAM, 0);
  if (made == INVALID_SOCKET) throw std::runtime_error("socket failed");
  listenSocket = static_cast<int>(made);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (::bind(S(listenSocket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(S(listenSocket), 16) != 0 ||
      ::getsockname(S(listenSocket), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::closesocket(S(listenSocket));
    throw std::runtime_error("listening on loopback failed");
  }
  port = ntohs(address.sin_port);
  worker = std::thread([this] { Run(); });
}

Listener::~Listener() {
  stopping = true;
  worker.join();
  ::closesocket(S(listenSocket));
}

void Listener::Run() {
  while (!stopping) {
    WSAPOLLFD entry{S(listenSocket), POLLRDNORM, 0};
    if (::WSAPoll(&entry, 1, 50) <= 0) continue;
    const SOCKET socket = ::accept(S(listenSocket), nullptr, nullptr);
    if (socket == INVALID_SOCKET) continue;
    handle(static_cast<int>(socket));
  }
}

void CloseGracefully(int socket) {
  // Half-close, then let the peer finish, so that unread bytes never turn the
  // close into a reset.
  ::shutdown(S(socket), SD_SEND);
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  char buffer[4096];
  while (WaitReadable(socket, deadline) && ::recv(S(socket), buffer, sizeof buffer, 0) > 0) {
  }
  ::closesocket(S(socket));
}

void CloseWithReset(int socket) {
  linger option{1, 0};
  ::setsockopt(S(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option), sizeof option);
  ::closesocket(S(socket));
}

}  // namespace Loopback

Reaction Reaction::Answer(int status, const std::string& body, const std::vector<std::string>& headers) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  for (const auto& header : headers) bytes += header + "\r\n";
  bytes += "\r\n" + body;
  return Raw(std::move(bytes));
}

Reaction Reaction::Raw(std::string bytes) {
  Reaction reaction;
  reaction.Bytes = std::move(bytes);
  return reaction;
}

Reaction Reaction::Junk() { return Raw("\x01\x02 this is no answer of any protocol\r\n\r\n"); }

Reaction Reaction::Truncated() {
  return Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly a few bytes");
}

Reaction Reaction::NoLineFeed() { return Raw("HTTP/1.1 200 OK"); }

Reaction Reaction::Reset() {
  Reaction reaction;
  reaction.Type = Kind::Reset;
  return reaction;
}

Reaction Reaction::Silence(std::chrono::milliseconds duration) {
  Reaction reaction;
  reaction.Type = Kind::Silence;
  reaction.SilenceFor = duration;
  return reaction;
}

FaultHttpServer::FaultHttpServer() : listener([this](int socket) { Handle(socket); }) {}

FaultHttpServer::~FaultHttpServer() {
  {
    std::lock_guard lock(guard);
    stopped = true;
  }
  stopSignal.notify_all();
}

std::string FaultHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + path;
}

void FaultHttpServer::Script(Reaction reaction) {
  std::lock_guard lock(guard);
  script.push_back(std::move(reaction));
}

void FaultHttpServer::SetDefault(Reaction reaction) {
  std::lock_guard lock(guard);
  fallback = std::move(reaction);
}

std::vector<std::string> FaultHttpServer::Requests() const {
  std::lock_guard lock(guard);
  return requests;
}

void FaultHttpServer::Handle(int socket) {
  const auto request = Loopback::ReadRequest(socket, std::chrono::seconds(5));
  if (!request) {
    Loopback::CloseGracefully(socket);
    return;
  }
  Reaction reaction;
  {
    std::lock_guard lock(guard);
    requests.push_back(request->Bytes);
    if (!script.empty()) {
      reaction = std::move(script.front());
      script.pop_front();
    } else {
      reaction = fallback;
    }
  }
  switch (reaction.Type) {
    case Reaction::Kind::Send:
      Loopback::SendAll(socket, reaction.Bytes);
      Loopback::CloseGracefully(socket);
      break;
    case Reaction::Kind::Reset:
      Loopback::CloseWithReset(socket);
      break;
    case Reaction::Kind::Silence: {
      std::unique_lock lock(guard);
      stopSignal.wait_for(lock, reaction.SilenceFor, [this] { return stopped; });
      lock.unlock();
      Loopback::CloseGracefully(socket);
      break;
    }
  }
}

}  // namespace Quenwick::Testing
