#ifndef QWSERVER_TESTS_SERVERPROCESS_H
#define QWSERVER_TESTS_SERVERPROCESS_H

#include <string>
#include <vector>

namespace Quenwick::ServerTesting {

// The real qwserver program, started on a free loopback port and stopped with
// SIGTERM (SIGKILL after a bounded wait).
class ServerProcess {
 public:
  ServerProcess(const std::string& dataFolder, const std::string& databaseUrl, const std::vector<std::string>& extra = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int Port() const { return port; }
  // Stops the server and gives its exit status.
  int Stop();

 private:
  int pid = -1;
  int port = 0;
};

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs `qwserver admin --data DIR [--db URL] ARGS...`.
CommandResult RunAdmin(const std::string& dataFolder, const std::string& databaseUrl, const std::vector<std::string>& args);
CommandResult RunProgram(const std::vector<std::string>& argv);

// A fresh folder under /tmp, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path; }

 private:
  std::string path;
};

std::string ReadText(const std::string& file);
// Lines of `text` that contain `needle`.
int CountLines(const std::string& text, const std::string& needle);

}  // namespace Quenwick::ServerTesting

#endif  // QWSERVER_TESTS_SERVERPROCESS_H
