#ifndef QWSERVER_SERVERINSTANCE_H
#define QWSERVER_SERVERINSTANCE_H

#include <memory>
#include <string>
#include <vector>

#include "HttpFrontEnd.h"
#include "Protocol.h"
#include "ServerLog.h"
#include "db/SqlDatabase.h"

namespace Quenwick::Server {

struct ServerSettings {
  std::string dataFolder;
  std::string databaseUrl;  // empty: SQLite in the data folder
  ListenOptions listen;
  ProtocolOptions protocol;
  bool logToStderr = false;
  std::size_t logMaxBytes = ServerLog::kDefaultMaxBytes;
};

// One running server: data folder, database, key pair, protocol and HTTP
// front end, bound on construction.
class ServerInstance {
 public:
  explicit ServerInstance(ServerSettings settings);
  int Port() const { return port; }
  bool Run() { return frontEnd->Run(); }
  void Stop() { frontEnd->Stop(); }
  Protocol& Handler() { return *protocol; }
  ServerLog& Log() { return *log; }

 private:
  ServerSettings settings;
  std::unique_ptr<ServerLog> log;
  std::unique_ptr<Database> database;
  std::unique_ptr<Protocol> protocol;
  std::unique_ptr<HttpFrontEnd> frontEnd;
  int port = 0;
};

// Makes the data folder, owner-only, when it is missing.
void PrepareDataFolder(const std::string& folder);

// `qwserver [options]` and `qwserver admin ...`; both give the exit status.
int ServeMain(const std::vector<std::string>& args);
int AdminMain(const std::vector<std::string>& args);

}  // namespace Quenwick::Server

#endif  // QWSERVER_SERVERINSTANCE_H
