// The reach-out window in the helper program qwreachout: a GUI toolkit started
// inside the host's process would clash with a host that runs its own.
#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Display.h"
#include "platform/Paths.h"
#include "platform/ProcessLauncher.h"
#include "reachout/ReachOutGeometry.h"
#include "reachout/ReachOutInternals.h"

namespace Quenwick::Tracker::ReachOutInternals {
namespace {

std::mutex overrideLock;
std::string& HelperOverride() {
  static std::string* path = new std::string;
  return *path;
}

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

}  // namespace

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

}  // namespace Quenwick::Tracker::ReachOutInternals
