// Suspend and resume on Linux: systemd-logind announces both with its
// PrepareForSleep signal on the system bus (true before the suspend, false after
// the resume). A thread of its own owns the bus connection, as sd-bus asks.
#include <systemd/sd-bus.h>

#include <memory>
#include <thread>

#include "platform/PowerEvents.h"

namespace Quenwick::Platform {
namespace {

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotCloser {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

int OnPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
  int goingToSleep = 0;
  if (sd_bus_message_read(message, "b", &goingToSleep) < 0) return 0;
  const auto& handler = *static_cast<const PowerModeHandler*>(userdata);
  try {
    handler(goingToSleep ? PowerMode::Suspend : PowerMode::Resume);
  } catch (...) {
  }
  return 0;
}

void ListenForSleep(std::unique_ptr<PowerModeHandler> handler) {
  sd_bus* rawBus = nullptr;
  // No system bus (a container, a build machine): no notifications, nothing to say.
  if (sd_bus_open_system(&rawBus) < 0 || rawBus == nullptr) return;
  std::unique_ptr<sd_bus, BusCloser> bus(rawBus);
  sd_bus_slot* rawSlot = nullptr;
  if (sd_bus_match_signal(bus.get(), &rawSlot, "org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", "PrepareForSleep", OnPrepareForSleep, handler.get()) < 0) {
    return;
  }
  std::unique_ptr<sd_bus_slot, SlotCloser> slot(rawSlot);
  for (;;) {
    const int processed = sd_bus_process(bus.get(), nullptr);
    if (processed < 0) return;  // the connection broke: the bus is gone
    if (processed > 0) continue;
    if (sd_bus_wait(bus.get(), UINT64_MAX) < 0) return;
  }
}

class LogindPowerEvents final : public PowerEvents {
 public:
  void Subscribe(PowerModeHandler handler) const override {
    if (!handler) return;
    // The listener lives for the process, like the subscription it stands for.
    std::thread(ListenForSleep, std::make_unique<PowerModeHandler>(std::move(handler))).detach();
  }
};

}  // namespace

const PowerEvents& SystemPowerEvents() {
  static const LogindPowerEvents* events = new LogindPowerEvents;
  return *events;
}

}  // namespace Quenwick::Platform
