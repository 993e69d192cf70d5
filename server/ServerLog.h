#ifndef QWSERVER_SERVERLOG_H
#define QWSERVER_SERVERLOG_H

#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace Quenwick::Server {

// The server's own log, DIR/qwserver.log: one line per refused request and per
// start and stop, each line prefixed with the UTC time.
class ServerLog {
 public:
  ServerLog(const std::string& file, bool copyToStderr);
  void Write(std::string_view line);

 private:
  std::mutex guard;
  std::ofstream out;
  bool toStderr;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_SERVERLOG_H
