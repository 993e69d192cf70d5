#ifndef QUENWICK_TESTS_QW_SERVER_H
#define QUENWICK_TESTS_QW_SERVER_H

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace Quenwick::Testing {

// The real qwserver program on an ephemeral loopback port with a data folder of
// its own, stopped with SIGTERM (SIGKILL after a bounded wait). Every wait is
// bounded; a server that does not start throws.
class QwServer {
 public:
  // `binary` is the qwserver program; `extra` are further options.
  explicit QwServer(const std::string& binary, const std::vector<std::string>& extra = {});
  ~QwServer();
  QwServer(const QwServer&) = delete;
  QwServer& operator=(const QwServer&) = delete;

  int Port() const { return port; }
  // The call-home URL a host gives the library.
  std::string CallHomeUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/kt.req"; }
  const std::string& DataFolder() const { return data.Path(); }

  struct Result {
    int status = -1;
    std::string output;  // standard output and error together
  };
  // `qwserver admin --data DIR ARGS...`.
  Result Admin(const std::vector<std::string>& args) const;
  // Admin with --json; throws when the command fails.
  std::string AdminJson(const std::vector<std::string>& args) const;
  // The server's own log so far.
  std::string LogText() const;

  void Stop();

 private:
  std::string binary;
  TempDir data;
  int pid = -1;
  int port = 0;
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_QW_SERVER_H
