#include "platform/PowerEvents.h"

#include <atomic>

namespace Quenwick::Platform {
namespace {

std::atomic<const PowerEvents*> testEvents{nullptr};

}  // namespace

const PowerEvents& PowerEvents::Current() {
  const PowerEvents* events = testEvents.load(std::memory_order_acquire);
  return events != nullptr ? *events : SystemPowerEvents();
}

void PowerEvents::SetForTesting(const PowerEvents* events) { testEvents.store(events, std::memory_order_release); }

}  // namespace Quenwick::Platform
