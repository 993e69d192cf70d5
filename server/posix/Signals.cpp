/*
 * Ignores SIGPIPE and has a detached thread wait for SIGINT or SIGTERM and run the callback once.
 */
#include "posix/Signals.h"

#include <csignal>
#include <thread>

namespace Quenwick::Server {

void CallOnTerminationSignal(std::function<void()> onSignal) {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Threads started later inherit this mask, so call this before starting any; otherwise an
  // unblocked thread could take the signal.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onSignal = std::move(onSignal)] {
    int received = 0;
    sigwait(&set, &received);
    onSignal();
  }).detach();
}

}  // namespace Quenwick::Server
