#include "PostgresCluster.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "support/ChildProcess.h"

namespace Quenwick::ServerTesting {
namespace {

using Testing::ProgramRun;
using Testing::RunProgram;

// initdb and a start that waits for the cluster (pg_ctl -t 60) stay well within.
constexpr std::chrono::seconds kProgramLimit{120};

// Paths are compared as text, so .../16/bin wins over .../15/bin. The result is empty when no
// folder holds both programs.
std::string FindBinFolder() {
  namespace fs = std::filesystem;
  const fs::path root = "/usr/lib/postgresql";
  std::error_code error;
  if (!fs::is_directory(root, error)) return {};
  std::string best;
  for (const auto& entry : fs::directory_iterator(root, error)) {
    const fs::path bin = entry.path() / "bin";
    if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && bin.string() > best) best = bin.string();
  }
  return best;
}

int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, so the kernel picks an unused one, which getsockname then reads
  // back.
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

}  // namespace

PostgresCluster* PostgresCluster::Instance() {
  // A null result is kept for later calls too, but if the constructor throws, the static stays
  // unset and the next call tries again.
  static std::unique_ptr<PostgresCluster> cluster = [] {
    const std::string bin = FindBinFolder();
    return bin.empty() ? nullptr : std::unique_ptr<PostgresCluster>(new PostgresCluster(bin));
  }();
  return cluster.get();
}

PostgresCluster::PostgresCluster(const std::string& binFolder) : bin(binFolder), asPostgresUser(geteuid() == 0) {
  std::string pattern = "/tmp/qwserver-pg.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  folder = pattern;
  if (asPostgresUser) RunProgram({"chown", "postgres:postgres", folder}, kProgramLimit);
  port = FreeLoopbackPort();
  Run("initdb", "-D " + folder + "/data -A trust -U postgres -E UTF8 --no-sync");
  Run("pg_ctl", "-D " + folder + "/data -l " + folder + "/server.log -w -t 60 -o \"-p " + std::to_string(port) +
                    " -k " + folder + " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200\" start");
}

PostgresCluster::~PostgresCluster() {
  // No exception may leave a destructor, so a failed stop is swallowed and the folder is still
  // removed.
  try {
    Run("pg_ctl", "-D " + folder + "/data -m immediate -w stop");
  } catch (...) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::string PostgresCluster::Run(const std::string& program, const std::string& arguments) const {
  std::string command = bin + "/" + program + " " + arguments;
  std::vector<std::string> argv = asPostgresUser
                                      ? std::vector<std::string>{"runuser", "-u", "postgres", "--", "sh", "-c", command}
                                      : std::vector<std::string>{"sh", "-c", command};
  const ProgramRun result = RunProgram(argv, kProgramLimit);
  if (result.status != 0) throw std::runtime_error(program + " failed: " + result.output);
  return result.output;
}

std::string PostgresCluster::NewDatabase() {
  const std::string base = "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/";
  const std::string name = "qwtest" + std::to_string(++databases);
  PGconn* admin = PQconnectdb((base + "postgres").c_str());
  PGresult* result = PQexec(admin, ("CREATE DATABASE " + name).c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  // Copied before PQfinish frees the connection that holds the text. A failed connection is
  // reported here as well, since PQresultStatus reads a null result as a fatal error.
  const std::string error = PQerrorMessage(admin);
  PQclear(result);
  PQfinish(admin);
  if (!ok) throw std::runtime_error("CREATE DATABASE failed: " + error);
  return base + name;
}

}  // namespace Quenwick::ServerTesting
