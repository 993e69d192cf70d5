#ifndef QUENWICK_PLATFORM_MEMORY_H
#define QUENWICK_PLATFORM_MEMORY_H

namespace Quenwick::Platform {

// Hands the heap's free pages back to the operating system, so that memory a
// burst of work took and freed no longer counts in the process's resident
// size. Costs a walk of the heap: for after a burst, not for a hot path.
void ReturnFreeMemory() noexcept;

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_MEMORY_H
