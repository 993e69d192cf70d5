#ifndef QWSERVER_RATELIMITER_H
#define QWSERVER_RATELIMITER_H

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Quenwick::Server {

// A token bucket per key (a remote address): a burst of `perMinute` at once,
// refilled at `perMinute` a minute. Buckets that have refilled are dropped
// when many keys are held, so the memory stays bounded by the active keys.
class RateLimiter {
 public:
  explicit RateLimiter(std::int64_t perMinute) : capacity(static_cast<double>(perMinute < 1 ? 1 : perMinute)) {}

  // Takes one token; false when the key has none left.
  bool Take(const std::string& key) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(guard);
    if (buckets.size() > kMaxKeys) Prune(now);
    auto [found, fresh] = buckets.try_emplace(key, Bucket{capacity, now});
    Bucket& bucket = found->second;
    if (!fresh) Refill(bucket, now);
    if (bucket.tokens < 1.0) return false;
    bucket.tokens -= 1.0;
    return true;
  }

 private:
  static constexpr std::size_t kMaxKeys = 100000;
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point at;
  };

  void Refill(Bucket& bucket, std::chrono::steady_clock::time_point now) const {
    const double minutes = std::chrono::duration<double>(now - bucket.at).count() / 60.0;
    bucket.tokens = std::min(capacity, bucket.tokens + minutes * capacity);
    bucket.at = now;
  }

  void Prune(std::chrono::steady_clock::time_point now) {
    for (auto it = buckets.begin(); it != buckets.end();) {
      Refill(it->second, now);
      it = it->second.tokens >= capacity ? buckets.erase(it) : std::next(it);
    }
  }

  double capacity;
  std::mutex guard;
  std::map<std::string, Bucket> buckets;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_RATELIMITER_H
