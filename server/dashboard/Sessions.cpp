/*
 * Keeps sessions in one map from token to entry, under a mutex. Open adds an entry, Find looks one
 * up and restarts its idle time, and Close and CloseUser erase. An expired entry goes when Find
 * meets it or when Open has to make room.
 */
#include "dashboard/Sessions.h"

#include <utility>

#include "Crypto.h"

namespace Quenwick::Server {

Sessions::Sessions(std::chrono::seconds idleTime, std::chrono::seconds lifetimeLimit, Clock now)
    : idle(idleTime), lifetime(lifetimeLimit), clock(std::move(now)) {}

// With 1800 seconds idle, a session unused for exactly 1800 has ended. Only used moves on with
// each Find; opened stays, so activity cannot stretch the lifetime.
bool Sessions::Expired(const Entry& entry, std::chrono::steady_clock::time_point now) const {
  return now - entry.used >= idle || now - entry.opened >= lifetime;
}

// The caller must hold guard. On return at least one place is free for the entry Open is about to
// add.
void Sessions::Prune(std::chrono::steady_clock::time_point now) {
  for (auto it = entries.begin(); it != entries.end();)
    it = Expired(it->second, now) ? entries.erase(it) : std::next(it);
  // Still full: the oldest sign-ins give way.
  while (entries.size() >= kMaxSessions) {
    auto oldest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->second.opened < oldest->second.opened) oldest = it;
    entries.erase(oldest);
  }
}

std::string Sessions::Open(const std::string& user) {
  const auto now = clock();
  std::string token = RandomToken(32);
  std::lock_guard lock(guard);
  if (entries.size() >= kMaxSessions) Prune(now);
  entries[token] = Entry{{user, RandomToken(32)}, now, now};
  return token;
}

std::optional<Sessions::Session> Sessions::Find(const std::string& token) {
  const auto now = clock();
  std::lock_guard lock(guard);
  const auto found = entries.find(token);
  if (found == entries.end()) return std::nullopt;
  if (Expired(found->second, now)) {
    entries.erase(found);
    return std::nullopt;
  }
  found->second.used = now;
  return found->second.session;
}

void Sessions::Close(const std::string& token) {
  std::lock_guard lock(guard);
  entries.erase(token);
}

void Sessions::CloseUser(const std::string& user) {
  std::lock_guard lock(guard);
  for (auto it = entries.begin(); it != entries.end();)
    it = it->second.session.user == user ? entries.erase(it) : std::next(it);
}

}  // namespace Quenwick::Server
