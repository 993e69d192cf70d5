#ifndef QWSERVER_POSIX_TERMINAL_H
#define QWSERVER_POSIX_TERMINAL_H

#include <optional>
#include <string>

namespace Quenwick::Server {

// Whether standard input is a terminal.
bool IsTerminal();
// One line of standard input without its line end; on a terminal after the
// prompt (on standard error) and without echo. Nothing at the end of input.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

}  // namespace Quenwick::Server

#endif  // QWSERVER_POSIX_TERMINAL_H
