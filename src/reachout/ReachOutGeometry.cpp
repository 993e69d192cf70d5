/*
 * Turns a size text and a start position code into a window rectangle on a working area.
 * ComputeReachOutGeometry parses the two sides, converts each to an outer length and then places
 * the window by the space left over on each axis. The parsers report failure as an empty optional,
 * and only ComputeReachOutGeometry turns that into an error text. Nothing here keeps state between
 * calls.
 */
#include "reachout/ReachOutGeometry.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace Quenwick::Tracker {
namespace {

template <typename Number>
std::optional<Number> ParseDigits(std::string_view text) {
  // from_chars would take a leading "-" for signed types; only plain digits count.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  Number value{};
  // The target type sets the range: "65536" fails through ec for a 16-bit number. The check on end
  // refuses trailing text such as "12a".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<SizeSpec> ParseSide(std::string_view text) {
  SizeSpec side;
  // A lone "%" leaves empty text here, which ParseDigits refuses.
  if (!text.empty() && text.back() == '%') {
    side.percent = true;
    text.remove_suffix(1);
  }
  const auto value = ParseDigits<std::int32_t>(text);
  if (!value) return std::nullopt;
  side.value = *value;
  return side;
}

// The outer length along one axis, or nothing when it leaves the 32-bit range.
std::optional<std::int32_t> OuterLength(SizeSpec side, std::int32_t area, std::int32_t frame) {
  if (side.percent) {
    // W / 100 first, then × p, as the window has always computed it; rint rounds
    // halves to even in the default rounding mode.
    const double scaled = std::rint(static_cast<double>(area) / 100.0 * static_cast<double>(side.value));
    // The range test must precede the cast, since converting an out-of-range double to an integer
    // is undefined.
    if (!(scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(scaled);
  }
  // Summed in 64 bits because a side near the 32-bit limit plus the frame would overflow. With a
  // frame of 10 on an area of 1920, 800 gives 810 and 3000 gives 1920.
  const std::int64_t outer = std::int64_t{side.value} + frame;
  return static_cast<std::int32_t>(outer > area ? std::int64_t{area} : outer);
}

struct Offsets {
  std::int64_t left = 0;
  std::int64_t top = 0;
};

// Codes run row by row from the top left. Code 6 is column 2, row 1, so free space of 1000 by 500
// gives (1000, 250).
Offsets Place(std::uint16_t code, std::int64_t freeWidth, std::int64_t freeHeight) {
  if (code < 1 || code > 9) return {};
  const int column = (code - 1) % 3;
  const int row = (code - 1) / 3;
  // C++ integer division truncates toward zero, also for a window larger than the area.
  const auto along = [](int step, std::int64_t free) { return step == 0 ? 0 : step == 1 ? free / 2 : free; };
  return {along(column, freeWidth), along(row, freeHeight)};
}

}  // namespace

std::optional<WindowSize> ParseWindowSize(const std::string& sizeText) {
  const auto x = sizeText.find('x');
  if (x == std::string::npos) return std::nullopt;
  const std::string_view text(sizeText);
  const auto width = ParseSide(text.substr(0, x));
  const auto height = ParseSide(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return WindowSize{*width, *height};
}

std::optional<std::uint16_t> ParseStartPosition(const std::string& positionText) {
  return ParseDigits<std::uint16_t>(positionText);
}

GeometryResult ComputeReachOutGeometry(const std::string& sizeText, std::uint16_t startPosition, Extent workArea,
                                       Extent frame) {
  const auto size = ParseWindowSize(sizeText);
  if (!size) return {std::nullopt, "malformed window size \"" + sizeText + "\""};
  const auto width = OuterLength(size->width, workArea.width, frame.width);
  const auto height = OuterLength(size->height, workArea.height, frame.height);
  if (!width || !height) return {std::nullopt, "window size \"" + sizeText + "\" is out of range"};

  // A percentage above 100 makes the free space negative: 150% of 1000 with code 3 gives left =
  // -500.
  const Offsets at =
      Place(startPosition, std::int64_t{workArea.width} - *width, std::int64_t{workArea.height} - *height);
  if (at.left < std::numeric_limits<std::int32_t>::min() || at.top < std::numeric_limits<std::int32_t>::min()) {
    return {std::nullopt, "window size \"" + sizeText + "\" is out of range"};
  }
  return {WindowGeometry{static_cast<std::int32_t>(at.left), static_cast<std::int32_t>(at.top), *width, *height}, {}};
}

}  // namespace Quenwick::Tracker
