/*
 * Sorts the arguments in one pass into option values, flags and positional words, which the
 * getters then look up. Names are stored without their leading dashes.
 */
#include "CommandLine.h"

#include <algorithm>

namespace Quenwick::Server {

CommandLine::CommandLine(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions,
                         const std::vector<std::string>& flags) {
  const auto has = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A bare "--" and words such as "-5" have no option name and stay positional.
    if (arg.size() < 3 || arg.rfind("--", 0) != 0) {
      positional.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(2);
    if (has(valueOptions, name)) {
      if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
      // Takes the next word whatever it looks like, so "--text --json" sets text to "--json". A
      // repeated option keeps its last value.
      values[name] = args[++i];
    } else if (has(flags, name)) {
      flagsSet.push_back(name);
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

std::string CommandLine::ValueOr(const std::string& name, const std::string& fallback) const {
  return Value(name).value_or(fallback);
}

bool CommandLine::Flag(const std::string& name) const {
  return std::find(flagsSet.begin(), flagsSet.end(), name) != flagsSet.end();
}

}  // namespace Quenwick::Server
