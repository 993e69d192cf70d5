#ifndef QUENWICK_CAPI_UNMANAGED_QWCONFIG_H
#define QUENWICK_CAPI_UNMANAGED_QWCONFIG_H

#include <cstdint>
#include <memory>

#include "quenwick/QWConfig.h"

namespace Quenwick::Tracker::CApi {

// The one settings object of a native host: absent until _qwCreateConfig, never
// replaced or discarded afterwards.
class UnmanagedQWConfig {
 public:
  UnmanagedQWConfig() = delete;
  static std::shared_ptr<QWConfig> Instance();
  // Sets the instance unless one exists; false when it existed.
  static bool CreateInstance(std::shared_ptr<QWConfig> settings);
  static bool convertSafeBool(std::uint32_t value) { return (value & 1u) != 0; }
  // Drops the instance (tests only).
  static void ResetForTesting();
};

}  // namespace Quenwick::Tracker::CApi

#endif  // QUENWICK_CAPI_UNMANAGED_QWCONFIG_H
