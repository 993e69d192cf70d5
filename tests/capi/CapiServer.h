#ifndef QUENWICK_TESTS_CAPI_SERVER_H
#define QUENWICK_TESTS_CAPI_SERVER_H

#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {

// The real qwserver on a free loopback port with a data folder of its own, for
// as long as the object lives.
class CapiServer {
 public:
  CapiServer();
  ~CapiServer();
  CapiServer(const CapiServer&) = delete;
  CapiServer& operator=(const CapiServer&) = delete;

  // The call-home URL the library is given.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/kt.req"; }
  // Runs "qwserver admin --data DIR ARGS..."; throws unless it exits 0.
  std::string Admin(const std::vector<std::string>& args);

 private:
  TempDir data;
  std::unique_ptr<ChildProcess> server;
  int port = 0;
};

// Runs a program to its end (bounded), its standard output collected.
struct ProgramRun {
  int exitCode = -1;
  std::string output;
};
ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_CAPI_SERVER_H
