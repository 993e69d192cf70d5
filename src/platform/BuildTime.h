#ifndef QUENWICK_PLATFORM_BUILD_TIME_H
#define QUENWICK_PLATFORM_BUILD_TIME_H

#include <cstdint>

namespace Quenwick::Platform {

// The library's link time, seconds since 1970-01-01 UTC, stamped into the module
// when it is linked (modules of formats without a link time stamp of their own).
extern const std::int64_t kLinkTimeUnixSeconds;

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_BUILD_TIME_H
