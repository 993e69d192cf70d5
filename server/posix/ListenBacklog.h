#ifndef QWSERVER_POSIX_LISTEN_BACKLOG_H
#define QWSERVER_POSIX_LISTEN_BACKLOG_H

namespace Quenwick::Server {

// The longest queue of not yet accepted connections the system allows.
constexpr int kListenBacklog = 4096;

// Sets the queue length of a socket that already listens (calling listen again
// only changes it). False when the socket refuses.
bool WidenListenBacklog(int socket);

}  // namespace Quenwick::Server

#endif  // QWSERVER_POSIX_LISTEN_BACKLOG_H
