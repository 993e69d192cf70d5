#include "posix/Terminal.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace Quenwick::Server {
namespace {

// Echo off while it lives, the terminal's own settings back after.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved{};
  bool active = false;
};

}  // namespace

bool IsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  std::string line;
  if (IsTerminal()) {
    // Echo goes off before the prompt shows: turning it off discards what was
    // typed before, so the line typed after the prompt must come after it.
    const EchoOff quiet;
    std::cerr << prompt << std::flush;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    std::cerr << "\n";
    if (!read) return std::nullopt;
  } else if (!std::getline(std::cin, line)) {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace Quenwick::Server
