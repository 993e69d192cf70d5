#ifndef QUENWICK_TESTS_RELIABILITY_FIXTURE_H
#define QUENWICK_TESTS_RELIABILITY_FIXTURE_H

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/QwServer.h"

namespace Quenwick::Testing {

// The settings of a qwserver on loopback whose data is in a folder of the
// caller's; `port` 0 picks a free one, `extra` are further options.
QwServerSettings ServerSettings(const std::string& dataFolder, int port = 0, const std::vector<std::string>& extra = {});

// `qwserver admin --data DIR ARGS...`; its exit code.
int RunAdmin(const std::string& serverData, const std::vector<std::string>& args);

// Has the server switch feature tracking on for the ';'-separated names, so
// that the hosts' custom events are written.
bool TrackFeatures(const std::string& serverData, const std::string& names);

// The product name qw_reliability_host reports as.
inline constexpr const char* kHostProduct = "reliability";

// What a run of qw_reliability_host printed and how it ended.
struct HostRun {
  int exitCode = -1000;
  std::vector<std::string> lines;
  bool Printed(const std::string& line) const;
  // "call NAME MS" lines: how long each call held the host's thread.
  std::map<std::string, long> CallTimes() const;
};

std::vector<std::string> HostCommand(const std::vector<std::string>& args);
// Runs the host to its end, killing it when it is still running after `limit`.
HostRun RunHost(const std::vector<std::string>& args, std::chrono::milliseconds limit);
// For a failure message: the run's exit code and lines, and the last lines of
// the diagnostic log in `folder`, which say where a hung or failed host was.
std::string Described(const HostRun& run, const std::string& folder);

// The custom events with a value (code 0014) of an event log or of the server:
// event name to the values seen, in the order seen.
using EventValues = std::map<std::string, std::vector<long>>;

struct LocalLog {
  bool present = false;
  std::vector<std::string> tornLines;  // lines that are not whole event lines
  EventValues events;
  bool reachedLimit = false;  // a size-limit line was written
};
// Reads and checks every line of FOLDER/qwlog.log.
LocalLog ReadLocalLog(const std::string& folder);

struct ServerRecord {
  EventValues events;
  long badLines = 0;       // lines of uploaded logs that the server could not read
  long installations = 0;  // registrations the server took
  long uploads = 0;
};
ServerRecord ReadServerRecord(const std::string& serverData);

// The client id in FOLDER/qwconfig.xml as the library reads it back; absent
// when the file is missing or cannot be read.
std::optional<std::string> StoredClientId(const std::string& folder);

// Names of the seven named mutexes that qw_reliability_host takes, none of
// which may be held once no host runs: each must be obtainable within `wait`.
std::vector<std::string> HeldHostMutexes(std::chrono::milliseconds wait);

// Events the flood policy dropped, as the diagnostic lines of FOLDER/qwDebug.log say.
long DroppedEvents(const std::string& folder);

// Every value 0..count-1 exactly once, whatever the order.
bool EachValueOnce(std::vector<long> values, long count);

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_RELIABILITY_FIXTURE_H
