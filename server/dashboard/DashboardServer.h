#ifndef QWSERVER_DASHBOARD_DASHBOARDSERVER_H
#define QWSERVER_DASHBOARD_DASHBOARDSERVER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "ServerLog.h"

namespace Quenwick::Server {

struct DashboardOptions {
  std::string host = "127.0.0.1";
  int port = 0;                   // 0 picks a free port
  std::string certFile, keyFile;  // both set: https
  std::string dataFolder, databaseUrl, databasePassword;
  std::chrono::seconds sessionIdle{30 * 60};
  std::chrono::seconds sessionLifetime{12 * 60 * 60};
  // Sign-in attempts from one remote address, and for one account name, a minute.
  std::int64_t signInsPerMinute = 10;
};

// The dashboard's own listener beside the protocol's: sign-in, the pages, the
// JSON API under /api/ and the changes, over the same database. Binds on
// construction; serves on a thread of its own from Start until Stop.
class DashboardServer {
 public:
  DashboardServer(DashboardOptions options, ServerLog& log);
  ~DashboardServer();
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  int Port() const { return port; }
  bool Https() const { return !options.certFile.empty(); }
  void Start();
  void Stop();

  struct State;

 private:
  DashboardOptions options;
  std::unique_ptr<State> state;
  std::thread thread;
  std::atomic<bool> served{false};
  int port = 0;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_DASHBOARD_DASHBOARDSERVER_H
