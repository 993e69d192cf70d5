#ifndef QWSERVER_POSIX_SIGNALS_H
#define QWSERVER_POSIX_SIGNALS_H

#include <functional>

namespace Quenwick::Server {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts later), ignores SIGPIPE, and runs `onSignal` on a thread of its own
// when either signal arrives. Call before starting other threads.
void CallOnTerminationSignal(std::function<void()> onSignal);

}  // namespace Quenwick::Server

#endif  // QWSERVER_POSIX_SIGNALS_H
