#ifndef QUENWICK_PLATFORM_SHARED_SLOT_H
#define QUENWICK_PLATFORM_SHARED_SLOT_H

#include <memory>
#include <mutex>
#include <utility>

namespace Quenwick::Platform {

// A shared_ptr that any thread may read or replace. Readers get their own copy,
// taken under a short lock; a replaced value is released after the lock, so its
// destructor never runs while other threads wait. (libstdc++'s
// std::atomic<std::shared_ptr> guards its pointer with a lock bit folded into
// the count, which ThreadSanitizer cannot follow; a mutex it can, and an
// uncontended one costs about the same.)
template <typename T>
class SharedSlot {
 public:
  SharedSlot() = default;
  explicit SharedSlot(std::shared_ptr<T> value) : value_(std::move(value)) {}

  std::shared_ptr<T> Load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void Store(std::shared_ptr<T> value) { Exchange(std::move(value)); }

  std::shared_ptr<T> Exchange(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_.swap(value);
    return value;
  }

  // Stores `value` only while the slot is empty; tells whether it did.
  bool StoreIfEmpty(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_SHARED_SLOT_H
