#ifndef QWSERVER_COMMANDLINE_H
#define QWSERVER_COMMANDLINE_H

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quenwick::Server {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "--name value" options and "--flag" switches, in any order, among positional
// words. Only the names listed are taken; any other "--word" is a usage error.
class CommandLine {
 public:
  CommandLine(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions,
              const std::vector<std::string>& flags);
  std::optional<std::string> Value(const std::string& name) const;
  std::string ValueOr(const std::string& name, const std::string& fallback) const;
  bool Flag(const std::string& name) const;
  const std::vector<std::string>& Positional() const { return positional; }

 private:
  std::map<std::string, std::string> values;
  std::vector<std::string> flagsSet;
  std::vector<std::string> positional;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_COMMANDLINE_H
