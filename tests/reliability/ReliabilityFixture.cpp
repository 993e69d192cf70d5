#include "reliability/ReliabilityFixture.h"

#include <algorithm>
#include <cctype>

#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "platform/NamedMutex.h"
#include "quenwick/QWConfig.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {
namespace {

// The host lives in a folder of its own, so its mutex names (which end with a
// hash of the host's folder) are shared with no other test program.
std::string HostFolder() { return TestProgramFolder() + "/reliability/"; }

// Has to run before any mutex name is built here. With another hash the test would try mutexes the
// hosts never use and find them free.
void UseHostMutexNames() {
  Tracker::AppState::Get().SetHashedFilePath(Tracker::FileHandler::HashFolderText(HostFolder()));
}

// The separator is four characters long, hence at + 4. The result has at least one field: "a :> b"
// gives "a" and "b", an empty line gives one empty field.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t at; (at = line.find(" :> ", from)) != std::string::npos; from = at + 4) {
    fields.push_back(line.substr(from, at - from));
  }
  fields.push_back(line.substr(from));
  return fields;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// 2013-06-01T14:05:09
bool IsLogTime(const std::string& text) {
  if (text.size() != 19) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // '0' stands for any digit here; the other characters must match exactly. Only the shape is
    // checked, not whether month or hour is in range.
    const char expected = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : '0';
    if (expected == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != expected) return false;
  }
  return true;
}

// A line with a code outside this list is counted as torn, so a new event code has to be added
// here too.
const std::vector<std::string> kCodes = {"0001", "0002", "0008", "0010", "0011", "0012", "0013",
                                         "0014", "0015", "0016", "0017", "0018", "9001"};

// An event line with its fields in place; for a custom event with a value, its
// name and value.
bool IsWholeEventLine(const std::string& line, std::string& name, long& value, bool& limit) {
  const auto f = SplitFields(line);
  if (f.size() < 4 || !IsLogTime(f[0]) || f[1].empty()) return false;
  if (std::find(kCodes.begin(), kCodes.end(), f[3]) == kCodes.end()) return false;
  // Handled before the digit check below, because this line carries text in its third field. The
  // limit flag is only ever set, so one such line marks the whole log.
  if (f[3] == "9001") {
    limit = true;
    return f.size() == 4 && f[2].starts_with("Reached maximum log size treshold: ") && f[2].ends_with("KB");
  }
  if (!AllDigits(f[2])) return false;
  if (f[3] != "0014") return true;
  // The space after the value shows that the number is complete: "12 " cut down to "1" has lost it
  // and is refused. Other codes return earlier with name left empty, which ReadLocalLog uses to
  // tell them apart.
  if (f.size() != 6 || f[4].empty() || !f[5].ends_with(" ")) return false;
  const std::string number = f[5].substr(0, f[5].size() - 1);
  if (!AllDigits(number)) return false;
  name = f[4];
  value = std::stol(number);
  return true;
}

}  // namespace

QwServerSettings ServerSettings(const std::string& dataFolder, int port, const std::vector<std::string>& extra) {
  return {.binary = QWSERVER_BINARY, .dataFolder = dataFolder, .port = port, .threads = 8, .extra = extra};
}

int RunAdmin(const std::string& serverData, const std::vector<std::string>& args) {
  return Testing::RunAdmin(ServerSettings(serverData), args).status;
}

// The names form one list separated by semicolons, such as "recovery;f0;f1;". The list is set only
// if setting the flag succeeded.
bool TrackFeatures(const std::string& serverData, const std::string& names) {
  return RunAdmin(serverData, {"set", kHostProduct, "ftflag", "1"}) == 0 &&
         RunAdmin(serverData, {"set", kHostProduct, "ftwhitelist", names}) == 0;
}

bool HostRun::Printed(const std::string& line) const {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::map<std::string, long> HostRun::CallTimes() const {
  std::map<std::string, long> times;
  for (const auto& line : lines) {
    if (!line.starts_with("call ")) continue;
    const auto space = line.rfind(' ');
    // "call Sync 120" gives times["Sync"] = 120; 5 is the length of "call ". If a call is reported
    // twice, the later time stays.
    times[line.substr(5, space - 5)] = std::stol(line.substr(space + 1));
  }
  return times;
}

std::vector<std::string> HostCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {HostFolder() + "qw_reliability_host"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

HostRun RunHost(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  // The host's diagnostics on standard error stay the test's own; its output
  // is the lines it reports.
  const ProgramRun program = RunProgram(HostCommand(args), limit, StandardError::Inherited);
  HostRun run;
  run.exitCode = program.status;
  std::size_t from = 0;
  for (std::size_t end; (end = program.output.find('\n', from)) != std::string::npos; from = end + 1) {
    // A Windows host's standard output, in text mode, ends its lines with CR LF.
    const std::size_t length = end > from && program.output[end - 1] == '\r' ? end - 1 - from : end - from;
    run.lines.push_back(program.output.substr(from, length));
  }
  return run;
}

std::string Described(const HostRun& run, const std::string& folder) {
  std::string text = "exit code " + std::to_string(run.exitCode) + "; printed:";
  for (const auto& line : run.lines) text += "\n  " + line;
  const auto diagnostics = ReadLines(folder + "qwDebug.log");
  constexpr std::size_t kLast = 15;
  text += "\nthe diagnostic log's last lines:";
  for (std::size_t i = diagnostics.size() > kLast ? diagnostics.size() - kLast : 0; i < diagnostics.size(); ++i)
    text += "\n  " + diagnostics[i];
  return text;
}

LocalLog ReadLocalLog(const std::string& folder) {
  LocalLog log;
  const std::string path = folder + "qwlog.log";
  const std::string text = ReadFileText(path);
  log.present = !text.empty();
  if (!log.present) return log;
  if (!text.ends_with("\r\n")) log.tornLines.push_back("(no line end at the end of the file)");
  const auto lines = ReadLines(path);
  // The first line is a header of two fields, a time and a number, so it is checked apart from the
  // event lines. The text is not empty at this point, which front() needs.
  const auto header = SplitFields(lines.front());
  if (header.size() != 2 || !IsLogTime(header[0]) || !AllDigits(header[1])) log.tornLines.push_back(lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string name;
    long value = -1;
    if (!IsWholeEventLine(lines[i], name, value, log.reachedLimit)) {
      log.tornLines.push_back(lines[i]);
    } else if (!name.empty()) {
      log.events[name].push_back(value);
    }
  }
  return log;
}

ServerRecord ReadServerRecord(const std::string& serverData) {
  // What the server accepted and has not parsed yet is not in the tables.
  Testing::WaitForUploads(ServerSettings(serverData));
  ServerRecord record;
  for (const auto& row : QueryServerDatabase(serverData, "SELECT name, value FROM events WHERE code = '0014'")) {
    record.events[row.at(0)].push_back(AllDigits(row.at(1)) ? std::stol(row.at(1)) : -1);
  }
  const auto count = [&](const std::string& sql) {
    return std::stol(QueryServerDatabase(serverData, sql).at(0).at(0));
  };
  record.badLines = count("SELECT COALESCE(SUM(bad_lines), 0) FROM uploads");
  record.uploads = count("SELECT COUNT(*) FROM uploads");
  record.installations = count("SELECT COUNT(*) FROM installations");
  return record;
}

// Reads the file through the library's own configuration code, which is why settings for this
// folder are placed in AppState first. They are removed before the result is checked, so neither
// return leaves them behind.
std::optional<std::string> StoredClientId(const std::string& folder) {
  auto& app = Tracker::AppState::Get();
  UseHostMutexNames();
  auto settings = std::make_shared<Tracker::QWConfig>("http://127.0.0.1:9/kt.req", "reliability", "2.0", "200", false);
  settings->SetFilePath(folder);
  app.SetQwc(settings);
  const auto record = Tracker::Config::Configuration::ReadConfigFile();
  app.SetQwc(nullptr);
  if (!record) return std::nullopt;
  return record->Read([](const Tracker::Config::ConfigurationValues& v) { return v.ClientID; });
}

std::vector<std::string> HeldHostMutexes(std::chrono::milliseconds wait) {
  UseHostMutexNames();
  std::vector<std::string> held;
  for (const char* literal :
       {Tracker::Mutexes::kConfig, Tracker::Mutexes::kStart, Tracker::Mutexes::kDebug, Tracker::Mutexes::kLog,
        Tracker::Mutexes::kSync, Tracker::Mutexes::kConfigChange, Tracker::Mutexes::kSysInfo}) {
    Platform::NamedMutexLock lock(Tracker::Mutexes::FullName(literal), wait);
    if (!lock.Owns()) held.push_back(literal);
  }
  return held;
}

long DroppedEvents(const std::string& folder) {
  long dropped = 0;
  const std::string marker = "Error Message: ";
  for (const auto& line : ReadLines(folder + "qwDebug.log")) {
    const auto at = line.find(marker);
    if (line.find("App.EventTrack") == std::string::npos || at == std::string::npos) continue;
    const std::string rest = line.substr(at + marker.size());
    // For "12 event(s) dropped" stol reads 12 and stops at the space. Each matching line adds its
    // own number to the sum.
    if (rest.find(" event(s) dropped") != std::string::npos) dropped += std::stol(rest);
  }
  return dropped;
}

// True if the values are exactly 0 to count - 1 in any order: {2, 0, 1} passes for 3, {0, 1, 1}
// fails at index 2. The vector is a copy, so sorting leaves the caller's order alone.
bool EachValueOnce(std::vector<long> values, long count) {
  std::sort(values.begin(), values.end());
  if (static_cast<long>(values.size()) != count) return false;
  for (long i = 0; i < count; ++i) {
    if (values[static_cast<std::size_t>(i)] != i) return false;
  }
  return true;
}

}  // namespace Quenwick::Testing
