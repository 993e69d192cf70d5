#include "support/SecondUser.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace Quenwick::Testing {
namespace {

constexpr const char* kUserName = "qwtest-other";

std::optional<OtherUser> Lookup() {
  const passwd* entry = ::getpwnam(kUserName);
  if (entry == nullptr) return std::nullopt;
  return OtherUser{kUserName, entry->pw_uid, entry->pw_gid};
}

}  // namespace

std::optional<OtherUser> SecondUser() {
  if (::geteuid() != 0) return std::nullopt;
  static std::mutex lock;
  std::lock_guard guard(lock);
  if (auto found = Lookup()) return found;
  // Several test processes may try at once: the one that loses finds the
  // account the other made.
  RunProgram({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kUserName},
             std::chrono::seconds(60));
  return Lookup();
}

std::vector<std::string> AsUser(const OtherUser& user, const std::vector<std::string>& argv) {
  std::vector<std::string> command = {"setpriv", "--reuid=" + std::to_string(user.uid),
                                      "--regid=" + std::to_string(user.gid), "--clear-groups", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

std::string ProgramFor(const OtherUser& user, const std::string& program) {
  namespace fs = std::filesystem;
  static std::mutex lock;
  static std::map<std::string, std::string> copies;
  static TempDir folder;  // removed when the test program ends
  std::lock_guard guard(lock);
  if (const auto found = copies.find(program); found != copies.end()) return found->second;
  ::chmod(folder.Path().c_str(), 0755);
  const fs::path copy = fs::path(folder.Path()) / fs::path(program).filename();
  fs::copy_file(program, copy);
  ::chmod(copy.c_str(), 0755);
  static_cast<void>(user);
  return copies[program] = copy.string();
}

int RunAs(const OtherUser& user, const std::string& shellCommand) {
  return RunProgram(AsUser(user, {"sh", "-c", shellCommand}), std::chrono::seconds(60)).status;
}

uid_t OwnerOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return static_cast<uid_t>(-1);
  return st.st_uid;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace Quenwick::Testing
