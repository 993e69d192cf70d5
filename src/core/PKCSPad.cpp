#include "core/PKCSPad.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Crypto.h"

namespace Quenwick::Tracker {
namespace {

// Fills `out` with bytes uniform in 1..254: drawing from the full byte range and
// rejecting 0 and 255 keeps every accepted value equally likely.
void FillNonZeroNon255(std::uint8_t* out, std::size_t count) {
  std::uint8_t pool[64];
  std::size_t filled = 0;
  while (filled < count) {
    Platform::Crypto::RandomBytes(pool);
    for (const std::uint8_t b : pool) {
      if (b == 0 || b == 255) continue;
      out[filled++] = b;
      if (filled == count) break;
    }
  }
}

}  // namespace

Bytes PKCSPad::PadData(ByteView data) const {
  const std::size_t k = static_cast<std::size_t>(keylen / 8);
  if (k < 2 || data.size() > k - 2) throw std::length_error("Data too long");
  Bytes block(k);
  const std::size_t fill = k - 2 - data.size();
  block[0] = 0x02;
  FillNonZeroNon255(block.data() + 1, fill);
  block[1 + fill] = 0x00;
  std::copy(data.begin(), data.end(), block.begin() + static_cast<std::ptrdiff_t>(2 + fill));
  return block;
}

Bytes PKCSPad::UnpadData(ByteView block) {
  const auto zero = std::find(block.begin(), block.end(), std::uint8_t{0});
  if (zero == block.end()) return {};
  return Bytes(zero + 1, block.end());
}

}  // namespace Quenwick::Tracker
