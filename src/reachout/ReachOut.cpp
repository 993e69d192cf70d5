#include "reachout/ReachOut.h"

#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/FileHandler.h"
#include "reachout/ReachOutGeometry.h"
#include "reachout/ReachOutInternals.h"

namespace Quenwick::Tracker {

std::atomic<bool> ReachOut::WindowOpened{false};

namespace ReachOutInternals {
namespace {

// Window threads under way. App::Stop may clear the flag while a window shows
// and a later answer may then open another; the flag falls only when the last
// of them ends. The lock orders these transitions; readers only read the flag.
std::mutex windowLock;
int openWindows = 0;

void Acquire() {
  std::lock_guard lock(windowLock);
  ++openWindows;
  ReachOut::WindowOpened = true;
}

// Acquire, unless a window is open already.
bool AcquireWhenClosed() {
  std::lock_guard lock(windowLock);
  if (ReachOut::WindowOpened) return false;
  ++openWindows;
  ReachOut::WindowOpened = true;
  return true;
}

void Release() {
  std::lock_guard lock(windowLock);
  if (--openWindows <= 0) {
    openWindows = 0;
    ReachOut::WindowOpened = false;
  }
}

// Holds one window thread's share of the flag for its whole run.
class WindowClaim {
 public:
  WindowClaim() { Acquire(); }
  ~WindowClaim() { Release(); }
  WindowClaim(const WindowClaim&) = delete;
  WindowClaim& operator=(const WindowClaim&) = delete;
};

void LogFailure(const char* what) noexcept { FileHandler::LogError(kLabel, what); }

}  // namespace

}  // namespace ReachOutInternals

void ReachOut::CloseWindow() noexcept { WindowOpened = false; }

void ReachOut::LoadReachOutWindow(std::vector<std::string> fields) noexcept {
  try {
    const ReachOutInternals::WindowClaim claim;
    if (fields.size() < 4) throw std::runtime_error("a reach-out message needs four fields");
    const auto startPosition = ParseStartPosition(fields[2]);
    if (!startPosition) throw std::runtime_error("malformed start position \"" + fields[2] + "\"");
    LoadReachOutWindow(fields[1], fields[3], *startPosition);
  } catch (const std::exception& e) {
    ReachOutInternals::LogFailure(e.what());
  } catch (...) {
  }
}

void ReachOut::LoadReachOutWindow(const std::string& size, const std::string& url,
                                  std::uint16_t startPosition) noexcept {
  try {
    const ReachOutInternals::WindowClaim claim;
    ReachOutInternals::ShowWindow(size, url, startPosition);
  } catch (const std::exception& e) {
    ReachOutInternals::LogFailure(e.what());
  } catch (...) {
  }
}

bool ReachOut::StartReachOutThread(std::vector<std::string> fields) noexcept {
  try {
    if (fields.empty() || fields[0] != "2") return false;
    if (!ReachOutInternals::AcquireWhenClosed()) return false;
    try {
      // Detached: neither the sync nor App::Stop waits for the user. The claim
      // taken here is given back when the thread's window has closed.
      std::thread([moved = std::move(fields)]() mutable {
        LoadReachOutWindow(std::move(moved));
        ReachOutInternals::Release();
      }).detach();
    } catch (const std::exception& e) {
      ReachOutInternals::LogFailure(e.what());
      ReachOutInternals::Release();
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace Quenwick::Tracker
