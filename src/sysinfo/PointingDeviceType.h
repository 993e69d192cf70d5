#ifndef QUENWICK_SYSINFO_POINTING_DEVICE_TYPE_H
#define QUENWICK_SYSINFO_POINTING_DEVICE_TYPE_H

#include <cstdint>

namespace Quenwick::Tracker::SystemInfo {

// Kinds of pointing device. Part of the public surface of the machine
// description; nothing in the library reports them.
enum class PointingDeviceType : std::int32_t {
  Other = 1,
  Unknown = 2,
  Mouse = 3,
  TrackBall = 4,
  TrackPoint = 5,
  GlidePoint = 6,
  TouchPad = 7,
  TouchScreen = 8,
  OpticalMouse = 9,
};

}  // namespace Quenwick::Tracker::SystemInfo

#endif  // QUENWICK_SYSINFO_POINTING_DEVICE_TYPE_H
