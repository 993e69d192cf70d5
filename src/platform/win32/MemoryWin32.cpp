#include <malloc.h>

#include "platform/Memory.h"

namespace Quenwick::Platform {

// The C runtime's heap gives its free blocks back to the system.
void ReturnFreeMemory() noexcept { ::_heapmin(); }

}  // namespace Quenwick::Platform
