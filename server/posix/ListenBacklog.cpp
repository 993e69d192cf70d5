#include "posix/ListenBacklog.h"

#include <sys/socket.h>

namespace Quenwick::Server {

// The kernel caps the value at net.core.somaxconn.
bool WidenListenBacklog(int socket) { return ::listen(socket, kListenBacklog) == 0; }

}  // namespace Quenwick::Server
