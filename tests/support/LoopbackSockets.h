#ifndef QUENWICK_TESTS_LOOPBACK_SOCKETS_H
#define QUENWICK_TESTS_LOOPBACK_SOCKETS_H

// The few socket calls the test endpoints make, over POSIX sockets or Winsock
// (LoopbackSocketsPosix.cpp, win32/LoopbackSocketsWin32.cpp). A socket is an
// int on both: Winsock's SOCKET values are small handle numbers. -1 is none.

#include <chrono>
#include <cstddef>

namespace Quenwick::Testing::Loopback::Sockets {

// Waits until `socket` is readable (or a listening socket has a connection),
// at most `wait`; false on time-out.
bool WaitReadable(int socket, std::chrono::milliseconds wait);
// As recv and send: bytes moved, 0 at the end of the stream, negative on error.
long Receive(int socket, char* buffer, std::size_t size);
long Send(int socket, const char* bytes, std::size_t size);
// A socket listening on loopback on an ephemeral port, which `port` receives;
// throws when there is none.
int ListenOnLoopback(int& port);
int Accept(int listenSocket);
int ConnectTo(int port);
void ShutdownSending(int socket);
// SO_LINGER 0: closing then resets the connection.
void ResetOnClose(int socket);
void Close(int socket);

}  // namespace Quenwick::Testing::Loopback::Sockets

#endif
