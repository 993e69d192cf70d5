#include <winsock2.h>

#include "support/LoopbackSockets.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace Quenwick::Testing::Loopback::Sockets {
namespace {

SOCKET S(int socket) { return static_cast<SOCKET>(socket); }

// Winsock is started once for the process and never stopped.
void EnsureWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int Chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, 1 << 20)); }

}  // namespace

bool WaitReadable(int socket, std::chrono::milliseconds wait) {
  if (wait.count() <= 0) return false;
  WSAPOLLFD entry{S(socket), POLLRDNORM, 0};
  return ::WSAPoll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

long Receive(int socket, char* buffer, std::size_t size) { return ::recv(S(socket), buffer, Chunk(size), 0); }

long Send(int socket, const char* bytes, std::size_t size) { return ::send(S(socket), bytes, Chunk(size), 0); }

int ListenOnLoopback(int& port) {
  EnsureWinsock();
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) throw std::runtime_error("socket failed");
  sockaddr_in address = LoopbackAddress(0);
  int size = sizeof address;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 16) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::closesocket(socket);
    throw std::runtime_error("listening on loopback failed");
  }
  port = ntohs(address.sin_port);
  return static_cast<int>(socket);
}

int Accept(int listenSocket) {
  const SOCKET socket = ::accept(S(listenSocket), nullptr, nullptr);
  return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket);
}

int ConnectTo(int port) {
  EnsureWinsock();
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) return -1;
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(socket);
    return -1;
  }
  return static_cast<int>(socket);
}

void ShutdownSending(int socket) { ::shutdown(S(socket), SD_SEND); }

void ResetOnClose(int socket) {
  const linger option{1, 0};
  ::setsockopt(S(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option), sizeof option);
}

void Close(int socket) { ::closesocket(S(socket)); }

}  // namespace Quenwick::Testing::Loopback::Sockets
