#ifndef QUENWICK_TESTS_SUPPORT_SECOND_USER_H
#define QUENWICK_TESTS_SUPPORT_SECOND_USER_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace Quenwick::Testing {

// A second account of the machine, for trials run as another user of the same
// machine would run them. Made at first use with useradd; only root can, so
// tests skip without it (CI runs them as root).
struct OtherUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};
std::optional<OtherUser> SecondUser();

// The command line that runs `argv` as `user` (no supplementary groups).
std::vector<std::string> AsUser(const OtherUser& user, const std::vector<std::string>& argv);

// A copy of a test program that `user` can run: the build folder may lie in a
// folder only its owner can enter. Kept for the test process's life.
std::string ProgramFor(const OtherUser& user, const std::string& program);

// Runs a shell command as `user`; its exit status (0 when it succeeded).
int RunAs(const OtherUser& user, const std::string& shellCommand);

// Owner and permission bits (07777) of a path, not following a link.
uid_t OwnerOf(const std::string& path);
mode_t ModeOf(const std::string& path);

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_SUPPORT_SECOND_USER_H
