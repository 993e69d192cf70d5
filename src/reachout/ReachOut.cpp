#include "reachout/ReachOut.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/FileHandler.h"
#include "platform/Display.h"
#include "platform/Paths.h"
#include "platform/ProcessLauncher.h"
#include "reachout/ReachOutGeometry.h"
#include "reachout/ReachOutInternals.h"

namespace Quenwick::Tracker {

std::atomic<bool> ReachOut::WindowOpened{false};

namespace ReachOutInternals {
namespace {

std::mutex overrideLock;
std::string& HelperOverride() {
  static std::string* path = new std::string;
  return *path;
}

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

std::optional<std::string> FindHelper() {
  {
    std::lock_guard lock(overrideLock);
    if (!HelperOverride().empty()) {
      if (Platform::IsExecutableFile(HelperOverride())) return HelperOverride();
      return std::nullopt;
    }
  }
  for (const auto& candidate : HelperCandidates(Platform::ModuleFilePath())) {
    if (Platform::IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string LastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto lineStart = text.find_last_of('\n');
  return lineStart == std::string::npos ? text : text.substr(lineStart + 1);
}

// Runs the helper until its window closes; throws with the one diagnostic
// message when no window can be shown or the helper failed.
void ShowWindow(const std::string& size, const std::string& url, std::uint16_t startPosition) {
  if (const std::string reason = Platform::NoDisplayReason(); !reason.empty()) throw std::runtime_error(reason);
  if (!ParseWindowSize(size)) throw std::runtime_error("malformed window size \"" + size + "\"");
  const auto helper = FindHelper();
  if (!helper) {
    throw std::runtime_error(std::string("the window helper ") + kHelperName + " was not found beside " +
                             Platform::ModuleFilePath());
  }
  const auto outcome = Platform::RunProcess(*helper, {size, std::to_string(startPosition), url});
  if (outcome.exited && outcome.exitCode == 0) return;
  std::string message = outcome.exited
                            ? std::string(kHelperName) + " exited with status " + std::to_string(outcome.exitCode)
                            : std::string(kHelperName) + " ended by signal " + std::to_string(outcome.signal);
  const std::string detail = LastLine(outcome.errorOutput);
  if (!detail.empty()) message += ": " + detail;
  throw std::runtime_error(message);
}

void LogFailure(const char* what) noexcept { FileHandler::LogError(kLabel, what); }

}  // namespace

std::vector<std::string> HelperCandidates(const std::string& moduleFilePath) {
  if (moduleFilePath.empty()) return {};
  const std::string& sep = Platform::FolderSeparator();
  std::string folder = Platform::FolderOf(moduleFilePath);
  if (folder.empty() || folder.back() != sep.back()) folder += sep;
  std::vector<std::string> candidates = {folder + kHelperName, folder + ".." + sep + "bin" + sep + kHelperName,
                                         folder + ".." + sep + "libexec" + sep + "quenwick" + sep + kHelperName};
  // Where this build installs the helper, seen from where it installs the
  // library (../../libexec/quenwick from a multiarch lib/<triplet> folder).
  const std::string installed = folder + kHelperFromLibrary + sep + kHelperName;
  if (std::find(candidates.begin(), candidates.end(), installed) == candidates.end()) candidates.push_back(installed);
  return candidates;
}

void OverrideHelperPath(std::string path) {
  std::lock_guard lock(overrideLock);
  HelperOverride() = std::move(path);
}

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
