#ifndef QUENWICK_REACHOUT_REACH_OUT_H
#define QUENWICK_REACHOUT_REACH_OUT_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Quenwick::Tracker {

// The reach-out window: a page the server sends, shown to the user in a small
// always-on-top window, one at a time.
//
// On Linux a GUI toolkit started inside the host's process would clash with a
// host that runs its own, so the window belongs to the helper program
// qwreachout, found beside the library; on Windows the window and the system's
// browser control live in the process, in the window thread's own
// single-threaded apartment. The window thread shows the window, waits until it
// is closed and clears WindowOpened when it ends. The thread is detached: the
// host's threads, the sync and App::Stop never wait for it. The host is never
// held back from exiting by a window the user has not closed: on Linux the
// window stays (the helper is a process of its own and no longer reports to
// anyone) until the user closes it, on Windows it goes with the process.
class ReachOut {
 public:
  ReachOut() = delete;

  // True while a window is open (also from the moment a window thread starts).
  // Read for the sync payload, cleared by App::Stop.
  static std::atomic<bool> WindowOpened;

  // Clears WindowOpened; a window that is showing stays open.
  static void CloseWindow() noexcept;

  // Thread entry: the reach-out fields (0: "2", 1: size, 2: start position code,
  // 3: page address; later ones ignored). Sets WindowOpened and shows the window
  // until it is closed. Malformed fields show nothing and leave one diagnostic line.
  static void LoadReachOutWindow(std::vector<std::string> fields) noexcept;

  // Builds, sizes, places and shows the window and waits on the calling thread
  // until it is closed. No display, no helper or a malformed size show nothing
  // and leave one diagnostic line; WindowOpened is cleared on every way out.
  static void LoadReachOutWindow(const std::string& size, const std::string& url, std::uint16_t startPosition) noexcept;

  // For the sync: when item 0 is "2" and no window is open, starts a window
  // thread with the fields and returns at once; true when it started one.
  // WindowOpened is set before the thread starts, so two answers in quick
  // succession cannot open two windows.
  static bool StartReachOutThread(std::vector<std::string> fields) noexcept;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_REACHOUT_REACH_OUT_H
