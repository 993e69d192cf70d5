#ifndef QUENWICK_REACHOUT_REACH_OUT_GEOMETRY_H
#define QUENWICK_REACHOUT_REACH_OUT_GEOMETRY_H

#include <cstdint>
#include <optional>
#include <string>

// Shared by the library and the window helper qwreachout, which links this
// source on its own: nothing here may depend on the rest of the library.
namespace Quenwick::Tracker {

// One side of the window size text: a whole number of pixels, or a whole
// number followed by "%" (a share of the working area).
struct SizeSpec {
  std::int32_t value = 0;
  bool percent = false;
};

struct WindowSize {
  SizeSpec width;
  SizeSpec height;
};

struct Extent {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The window's outer rectangle (frame included) in screen coordinates.
struct WindowGeometry {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct GeometryResult {
  std::optional<WindowGeometry> geometry;  // absent when the parameters are malformed
  std::string error;                       // why, when absent
};

// "<width>x<height>", split at the first lower-case "x"; each side a decimal
// whole number without sign or blanks, optionally followed by "%". Anything
// else (no "x", empty sides, a second "x", values beyond 32 bits) is malformed.
std::optional<WindowSize> ParseWindowSize(const std::string& sizeText);

// The start position code: decimal, 0 to 65535, nothing else.
std::optional<std::uint16_t> ParseStartPosition(const std::string& positionText);

// Outer size and position of the reach-out window on a working area of
// `workArea` with a window frame of `frame`. A percentage is W / 100 × p in
// floating point rounded half to even and already contains the frame; a pixel
// count gets the frame added and is limited to the working area. The nine
// position codes place the window by thirds with integer division truncating
// toward zero; any other code gives (0, 0). The working area's own offset is
// not added.
GeometryResult ComputeReachOutGeometry(const std::string& sizeText, std::uint16_t startPosition, Extent workArea,
                                       Extent frame);

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_REACHOUT_REACH_OUT_GEOMETRY_H
