#ifndef QWSERVER_SERVERLOG_H
#define QWSERVER_SERVERLOG_H

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace Quenwick::Server {

// The server's own log, DIR/qwserver.log: one line per start and stop and per
// kind of refusal, each line prefixed with the UTC time. A line is at most
// kMaxLineBytes, shows every client-supplied byte printably, and a log that
// would grow past its size limit moves to qwserver.log.1 (replacing the one
// there), so the two files together stay within twice the limit.
class ServerLog {
 public:
  static constexpr std::size_t kMaxLineBytes = 1024;
  static constexpr std::size_t kDefaultMaxBytes = 16u * 1024u * 1024u;

  // Throws when the file cannot be opened or is a link.
  ServerLog(const std::string& file, bool copyToStderr, std::size_t maxBytes = kDefaultMaxBytes);
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  void Write(std::string_view line);

 private:
  void Open();

  std::mutex guard;
  std::string path;
  int fd = -1;
  std::size_t size = 0;
  std::size_t limit;
  bool toStderr;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_SERVERLOG_H
