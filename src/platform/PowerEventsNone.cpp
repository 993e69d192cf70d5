// Power-mode notifications for systems that offer none the library can listen
// to: a subscription is accepted and never called.
#include "platform/PowerEvents.h"

namespace Quenwick::Platform {
namespace {

class NoPowerEvents final : public PowerEvents {
 public:
  void Subscribe(PowerModeHandler) const override {}
};

}  // namespace

const PowerEvents& SystemPowerEvents() {
  static const NoPowerEvents* events = new NoPowerEvents;
  return *events;
}

}  // namespace Quenwick::Platform
