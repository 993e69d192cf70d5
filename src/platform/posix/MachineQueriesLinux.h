#ifndef QUENWICK_PLATFORM_POSIX_MACHINE_QUERIES_LINUX_H
#define QUENWICK_PLATFORM_POSIX_MACHINE_QUERIES_LINUX_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/MachineQueries.h"

namespace Quenwick::Platform {

// The Linux machine, read from the file tree under `root` ("" for the machine
// itself): the kernel's processor, display, network and ACPI trees, /proc, /etc
// and the runtime folders. Memory, the kernel's name, the locale settings and
// the clock always come from the running system.
std::unique_ptr<MachineQueries> CreateLinuxMachineQueries(std::string root);

// Locale identifier of a POSIX locale name ("de_DE.UTF-8", "sr_RS@latin"): 127
// (the invariant culture) for "C", "POSIX" and "", 4096 (a culture without an
// identifier of its own) for a name with no identifier.
std::int32_t LcidOfLocaleName(const std::string& name);

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_POSIX_MACHINE_QUERIES_LINUX_H
