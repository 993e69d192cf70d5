/*
 * Current checks one atomic pointer on every call.
 */
#include "platform/MachineQueries.h"

#include <atomic>

namespace Quenwick::Platform {
namespace {

std::atomic<const MachineQueries*> testMachine{nullptr};

}  // namespace

const MachineQueries& MachineQueries::Current() {
  // Pairs with the release store in SetForTesting: a thread that sees the pointer also sees the
  // machine's construction.
  const MachineQueries* machine = testMachine.load(std::memory_order_acquire);
  return machine != nullptr ? *machine : SystemMachineQueries();
}

void MachineQueries::SetForTesting(const MachineQueries* machine) {
  testMachine.store(machine, std::memory_order_release);
}

}  // namespace Quenwick::Platform
