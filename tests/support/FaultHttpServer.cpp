#include "support/FaultHttpServer.h"

#include <cctype>
#include <stdexcept>

#include "support/LoopbackSockets.h"

namespace Quenwick::Testing {
namespace Loopback {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until `socket` is readable; false once `deadline` has passed.
bool WaitReadable(int socket, Clock::time_point deadline) {
  return Sockets::WaitReadable(socket, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 can have.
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
    const long got = Sockets::Receive(socket, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    request.Bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

bool SendAll(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const long n = Sockets::Send(socket, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> HeaderValue(const std::string& head, const std::string& name) {
  const std::string wanted = Lower(name) + ":";
  // Starting at the first line break skips the request line.
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The colon is part of the comparison, so "Content" does not match "Content-Length". The first
    // matching line wins.
    if (Lower(line.substr(0, wanted.size())) == wanted) {
      std::string value = line.substr(wanted.size());
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
    // The head has no closing line break, so npos here marks the last line and ends the loop.
    start = end;
  }
  return std::nullopt;
}

int ConnectTo(int port) { return Sockets::ConnectTo(port); }

Listener::Listener(std::function<void(int)> handler) : handle(std::move(handler)) {
  listenSocket = Sockets::ListenOnLoopback(port);
  worker = std::thread([this] { Run(); });
}

Listener::~Listener() {
  stopping = true;
  worker.join();
  Sockets::Close(listenSocket);
}

void Listener::Run() {
  while (!stopping) {
    if (!Sockets::WaitReadable(listenSocket, std::chrono::milliseconds(50))) continue;
    const int socket = Sockets::Accept(listenSocket);
    if (socket < 0) continue;
    handle(socket);
  }
}

void CloseGracefully(int socket) {
  // Half-close, then let the peer finish, so that unread bytes never turn the
  // close into a reset.
  Sockets::ShutdownSending(socket);
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  char buffer[4096];
  while (WaitReadable(socket, deadline) && Sockets::Receive(socket, buffer, sizeof buffer) > 0) {
  }
  Sockets::Close(socket);
}

void CloseWithReset(int socket) {
  Sockets::ResetOnClose(socket);
  Sockets::Close(socket);
}

}  // namespace Loopback

Reaction Reaction::Answer(int status, const std::string& body, const std::vector<std::string>& headers) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  // The length is taken from the body: Answer(404, "no") announces 2 bytes. Extra headers follow
  // these two and do not replace them.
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
  // 100 bytes are announced and 16 follow, so the client meets the close while waiting for 84
  // more.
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
    // Setting the flag under the lock keeps the wake-up from falling between the waiter's check
    // and its sleep.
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
  // Returns a copy, so the caller can go through it while the worker adds more.
  std::lock_guard lock(guard);
  return requests;
}

void FaultHttpServer::Handle(int socket) {
  const auto request = Loopback::ReadRequest(socket, std::chrono::seconds(5));
  // An incomplete request is neither recorded nor uses up a scripted reaction.
  if (!request) {
    Loopback::CloseGracefully(socket);
    return;
  }
  Reaction reaction;
  {
    // Recording and choosing share one lock, so records and script steps stay in the same order.
    std::lock_guard lock(guard);
    requests.push_back(request->Bytes);
    if (!script.empty()) {
      reaction = std::move(script.front());
      script.pop_front();
    } else {
      // Copied, not moved, because the default must serve later requests too.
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
      // The wait releases `guard`, so tests can still call Script and Requests during the silence.
      // The predicate also ends it at once if the stop came earlier.
      stopSignal.wait_for(lock, reaction.SilenceFor, [this] { return stopped; });
      // The graceful close can take two seconds and must not block those callers.
      lock.unlock();
      Loopback::CloseGracefully(socket);
      break;
    }
  }
}

}  // namespace Quenwick::Testing
