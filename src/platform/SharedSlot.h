#ifndef QUENWICK_PLATFORM_SHARED_SLOT_H
#define QUENWICK_PLATFORM_SHARED_SLOT_H

#include <atomic>
#include <cstdint>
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
    writes_.fetch_add(1, std::memory_order_release);
    return value;
  }

  // Stores `value` only while the slot is empty; tells whether it did.
  bool StoreIfEmpty(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    writes_.fetch_add(1, std::memory_order_release);
    return true;
  }

  // A reader's own copy of the value, taken again only when the slot was
  // written since: a thread that reads the slot for every item of a long run
  // takes no lock and touches no count while the value stays, and still sees
  // a new value as soon as a Load would. The copy keeps its value alive until
  // it is taken again or Reset.
  class Copy {
   public:
    const std::shared_ptr<T>& Of(const SharedSlot& slot) {
      if (!taken_ || slot.writes_.load(std::memory_order_acquire) != seen_) {
        std::lock_guard lock(slot.mutex_);
        value_ = slot.value_;
        seen_ = slot.writes_.load(std::memory_order_relaxed);
        taken_ = true;
      }
      return value_;
    }
    void Reset() noexcept {
      value_.reset();
      taken_ = false;
    }

   private:
    std::shared_ptr<T> value_;
    std::uint64_t seen_ = 0;
    bool taken_ = false;
  };

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
  std::atomic<std::uint64_t> writes_{0};  // changed under mutex_
};

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_SHARED_SLOT_H
