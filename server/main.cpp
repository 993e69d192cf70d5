/*
 * Hands the arguments to the server, or, after a leading "admin", the rest to the admin commands.
 */
#include <string>
#include <vector>

#include "ServerInstance.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "admin") {
    args.erase(args.begin());
    return Quenwick::Server::AdminMain(args);
  }
  return Quenwick::Server::ServeMain(args);
}
