#ifndef QUENWICK_PLATFORM_MODULE_HEADER_H
#define QUENWICK_PLATFORM_MODULE_HEADER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Quenwick::Platform {

// How much of a module file its header reading needs.
inline constexpr std::size_t kModuleHeaderBytes = 2048;

// The link time of a module (seconds since 1970) from its first 2048 bytes: an
// ELF module carries none of its own and gives the link time stamped into this
// library when it was linked; otherwise the COFF header's time stamp of a PE
// module. Throws std::out_of_range when the PE header offsets point outside
// the bytes.
std::int64_t LinkTimeFromModuleHeader(std::string_view firstBytes);

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_MODULE_HEADER_H
