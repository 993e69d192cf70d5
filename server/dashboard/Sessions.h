#ifndef QWSERVER_DASHBOARD_SESSIONS_H
#define QWSERVER_DASHBOARD_SESSIONS_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace Quenwick::Server {

// The dashboard's signed-in sessions, in memory: a session ends when it has
// been idle for `idle`, `lifetime` after its sign-in in any case, at sign-out,
// and when the server stops. Each holds the token that every change must carry
// (against cross-site requests).
class Sessions {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Session {
    std::string user;
    std::string csrfToken;
  };

  Sessions(std::chrono::seconds idle, std::chrono::seconds lifetime, Clock clock = std::chrono::steady_clock::now);
  // A new session's token (the cookie's value).
  std::string Open(const std::string& user);
  // The session of a token, its idle time restarted; nothing when it has ended.
  std::optional<Session> Find(const std::string& token);
  void Close(const std::string& token);
  // Ends every session of the user (an account removed).
  void CloseUser(const std::string& user);

 private:
  struct Entry {
    Session session;
    std::chrono::steady_clock::time_point opened, used;
  };
  bool Expired(const Entry& entry, std::chrono::steady_clock::time_point now) const;
  void Prune(std::chrono::steady_clock::time_point now);

  static constexpr std::size_t kMaxSessions = 10000;
  std::chrono::seconds idle, lifetime;
  Clock clock;
  std::mutex guard;
  std::map<std::string, Entry> entries;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_DASHBOARD_SESSIONS_H
