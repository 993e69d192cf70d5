#include "support/TestProxy.h"

#include <chrono>

#include "platform/Base64.h"
#include "support/LoopbackSockets.h"

namespace Quenwick::Testing {
namespace {

std::string Base64(const std::string& text) { return Platform::Base64Encode(Platform::AsBytes(text)); }

const char* const kChallenge =
    "HTTP/1.1 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"quenwick-tests\"\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";
const char* const kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Copies the target's answer to the client until the target closes (bounded).
void Relay(int from, int to) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  char buffer[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!Loopback::Sockets::WaitReadable(from, left)) return;
    const long got = Loopback::Sockets::Receive(from, buffer, sizeof buffer);
    if (got <= 0) return;
    if (!Loopback::SendAll(to, std::string(buffer, static_cast<std::size_t>(got)))) return;
  }
}

}  // namespace

// The whole header value is prepared once: "u" and "p" give "Basic dTpw".
TestProxy::TestProxy(std::string username, std::string password)
    : expectedAuthorization("Basic " + Base64(username + ":" + password)),
      listener([this](int socket) { Handle(socket); }) {}

std::vector<std::string> TestProxy::Requests() const {
  std::lock_guard lock(guard);
  return requests;
}

int TestProxy::Forwarded() const {
  std::lock_guard lock(guard);
  return forwarded;
}

void TestProxy::Handle(int socket) {
  const auto request = Loopback::ReadRequest(socket, std::chrono::seconds(5));
  if (!request) {
    Loopback::CloseGracefully(socket);
    return;
  }
  {
    std::lock_guard lock(guard);
    requests.push_back(request->Bytes);
  }
  if (Loopback::HeaderValue(request->Head, "Proxy-Authorization") != expectedAuthorization) {
    Loopback::SendAll(socket, kChallenge);
    Loopback::CloseGracefully(socket);
    return;
  }

  // "METHOD http://127.0.0.1:PORT/path HTTP/1.x" becomes "METHOD /path HTTP/1.x".
  const std::string line = request->Head.substr(0, request->Head.find("\r\n"));
  const auto firstSpace = line.find(' ');
  const auto lastSpace = line.rfind(' ');
  const std::string target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  int port = -1;
  std::string path = "/";
  for (const std::string host : {"http://127.0.0.1:", "http://localhost:"}) {
    if (target.rfind(host, 0) != 0) continue;
    const std::string rest = target.substr(host.size());
    const auto slash = rest.find('/');
    port = std::stoi(rest.substr(0, slash));
    if (slash != std::string::npos) path = rest.substr(slash);
  }
  const int upstream = port > 0 ? Loopback::ConnectTo(port) : -1;
  if (upstream < 0) {
    Loopback::SendAll(socket, kForbidden);
    Loopback::CloseGracefully(socket);
    return;
  }

  std::string forwardedHead = line.substr(0, firstSpace) + " " + path + line.substr(lastSpace);
  std::size_t start = request->Head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = request->Head.find("\r\n", start);
    const std::string header = request->Head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string name = header.substr(0, header.find(':'));
    if (name != "Proxy-Authorization" && name != "Proxy-Connection") forwardedHead += "\r\n" + header;
    start = end;
  }
  {
    std::lock_guard lock(guard);
    ++forwarded;
  }
  Loopback::SendAll(upstream, forwardedHead + "\r\n\r\n" + request->Body);
  Relay(upstream, socket);
  Loopback::Sockets::Close(upstream);
  Loopback::CloseGracefully(socket);
}

}  // namespace Quenwick::Testing
