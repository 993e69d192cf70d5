#ifndef QWSERVER_SERVERINSTANCE_H
#define QWSERVER_SERVERINSTANCE_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HttpFrontEnd.h"
#include "Protocol.h"
#include "ServerLog.h"
#include "dashboard/DashboardServer.h"
#include "db/SqlDatabase.h"

namespace Quenwick::Server {

struct ServerSettings {
  std::string dataFolder;
  std::string databaseUrl;       // empty: SQLite in the data folder
  std::string databasePassword;  // from --db-password-file; empty: libpq's own sources
  ListenOptions listen;
  ProtocolOptions protocol;
  bool logToStderr = false;
  std::size_t logMaxBytes = ServerLog::kDefaultMaxBytes;
  std::optional<DashboardOptions> dashboard;  // --dashboard: its own listener
};

// One running server: data folder, database, key pair, protocol and HTTP
// front end, bound on construction.
class ServerInstance {
 public:
  explicit ServerInstance(ServerSettings settings);
  int Port() const { return port; }
  // The dashboard's port; 0 without one.
  int DashboardPort() const { return dashboard ? dashboard->Port() : 0; }
  bool Run();
  void Stop();
  Protocol& Handler() { return *protocol; }
  ServerLog& Log() { return *log; }

 private:
  ServerSettings settings;
  std::unique_ptr<ServerLog> log;
  std::unique_ptr<Database> database;
  std::unique_ptr<Protocol> protocol;
  std::unique_ptr<HttpFrontEnd> frontEnd;
  std::unique_ptr<DashboardServer> dashboard;
  int port = 0;
};

// Makes the data folder, owner-only, when it is missing; refuses one that
// another user owns or may write to; makes the files in it owner-only.
void PrepareDataFolder(const std::string& folder);
class CommandLine;
// The PostgreSQL password of --db-password-file; refuses a --db URL with one.
std::string DatabasePassword(const CommandLine& line);

// `qwserver [options]` and `qwserver admin ...`; both give the exit status.
int ServeMain(const std::vector<std::string>& args);
int AdminMain(const std::vector<std::string>& args);

}  // namespace Quenwick::Server

#endif  // QWSERVER_SERVERINSTANCE_H
