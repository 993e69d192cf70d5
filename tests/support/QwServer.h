#ifndef QUENWICK_TESTS_QW_SERVER_H
#define QUENWICK_TESTS_QW_SERVER_H

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace Quenwick::Testing {

// Where and how a qwserver runs; its admin commands reach the same data.
struct QwServerSettings {
  std::string binary{};              // the qwserver program
  std::string dataFolder{};          // empty: a temporary folder of the launcher's own
  std::string databaseUrl{};         // empty: SQLite in the data folder
  int port = 0;                      // on 127.0.0.1; 0 picks a free one
  int threads = 4;                   // --threads
  std::vector<std::string> extra{};  // further options
};

// `qwserver admin --data DIR [--db URL] ARGS...`, standard output and error
// together; the server itself need not run.
// Reports wait first until the server has parsed every upload it accepted.
ProgramRun RunAdmin(const QwServerSettings& settings, const std::vector<std::string>& args);
// The admin command as it stands, without waiting for the uploads.
ProgramRun RunAdminCommand(const QwServerSettings& settings, const std::vector<std::string>& args);
// Waits at most `limit` for the queue of accepted uploads to empty; false
// when it did not.
bool WaitForUploads(const QwServerSettings& settings, std::chrono::seconds limit = std::chrono::seconds(30));

// The rows of a read-only query on the server database of `dataFolder` (SQLite),
// every column as text; throws when the query fails.
std::vector<std::vector<std::string>> QueryServerDatabase(const std::string& dataFolder, const std::string& sql);

// The real qwserver program on loopback for as long as the object lives,
// stopped with SIGTERM (SIGKILL after a bounded wait). Every wait is bounded; a
// server that does not start throws. On Windows, under Wine, the server runs
// natively beside the test program, started and stopped by the Linux-side
// driver tests/support/qwserver_driver.py, which also runs the admin commands.
class QwServer {
 public:
  explicit QwServer(QwServerSettings settings);
  explicit QwServer(const std::string& binary) : QwServer(QwServerSettings{.binary = binary}) {}
  ~QwServer();
  QwServer(const QwServer&) = delete;
  QwServer& operator=(const QwServer&) = delete;

  int Port() const { return port; }
  // The call-home URL a host gives the library.
  std::string CallHomeUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/kt.req"; }
  const std::string& DataFolder() const { return settings.dataFolder; }

  ProgramRun Admin(const std::vector<std::string>& args) const { return RunAdmin(settings, args); }
  // Admin that must succeed: its output; throws when the command fails.
  std::string AdminOutput(const std::vector<std::string>& args) const;
  // AdminOutput with --json.
  std::string AdminJson(const std::vector<std::string>& args) const;
  // The next line of the server's standard output after the one that told the
  // port (where it serves its dashboard, when asked to).
  std::string NextOutputLine() const;
  // The server's own log so far.
  std::string LogText() const;

  // Stops the server and gives its exit status (0 when it was stopped before).
  int Stop();
  // Kills it at once (SIGKILL), as a crash or a lost machine would.
  void Kill();

 private:
  std::optional<TempDir> ownData;
  QwServerSettings settings;
  std::unique_ptr<ChildProcess> process;
  int driverId = 0;  // the driver's number for the server (Windows)
  int port = 0;
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_QW_SERVER_H
