#include <malloc.h>

#include "platform/Memory.h"

namespace Quenwick::Platform {

// glibc keeps freed memory in its arenas; malloc_trim returns every whole free
// page of every arena (not only the top of the main heap).
void ReturnFreeMemory() noexcept { ::malloc_trim(0); }

}  // namespace Quenwick::Platform
