#include "support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace Quenwick::Testing::Loopback::Sockets {
namespace {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

bool WaitReadable(int socket, std::chrono::milliseconds wait) {
  if (wait.count() <= 0) return false;
  pollfd entry{socket, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

long Receive(int socket, char* buffer, std::size_t size) { return ::recv(socket, buffer, size, 0); }

long Send(int socket, const char* bytes, std::size_t size) { return ::send(socket, bytes, size, MSG_NOSIGNAL); }

int ListenOnLoopback(int& port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) throw std::runtime_error("socket failed");
  sockaddr_in address = LoopbackAddress(0);
  socklen_t size = sizeof address;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 16) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(socket);
    throw std::runtime_error("listening on loopback failed");
  }
  port = ntohs(address.sin_port);
  return socket;
}

int Accept(int listenSocket) { return ::accept(listenSocket, nullptr, nullptr); }

int ConnectTo(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return -1;
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

void ShutdownSending(int socket) { ::shutdown(socket, SHUT_WR); }

void ResetOnClose(int socket) {
  const linger option{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

void Close(int socket) { ::close(socket); }

}  // namespace Quenwick::Testing::Loopback::Sockets
