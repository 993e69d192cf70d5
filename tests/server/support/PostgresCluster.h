#ifndef QWSERVER_TESTS_POSTGRESCLUSTER_H
#define QWSERVER_TESTS_POSTGRESCLUSTER_H

#include <string>

namespace Quenwick::ServerTesting {

// A throw-away PostgreSQL cluster on a free loopback port, made in a temporary
// folder on first use and removed when the test program ends. PostgreSQL will
// not run as root, so as root the cluster belongs to the postgres user.
class PostgresCluster {
 public:
  // Null when Debian's PostgreSQL programs are not installed; throws when they
  // are but the cluster cannot be started.
  static PostgresCluster* Instance();
  // Makes a new, empty database and gives its connection URL.
  std::string NewDatabase();
  ~PostgresCluster();

 private:
  PostgresCluster(const std::string& binFolder);
  std::string Run(const std::string& program, const std::string& arguments) const;
  std::string bin;
  std::string folder;
  int port = 0;
  bool asPostgresUser = false;
  int databases = 0;
};

}  // namespace Quenwick::ServerTesting

#endif  // QWSERVER_TESTS_POSTGRESCLUSTER_H
