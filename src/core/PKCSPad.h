#ifndef QUENWICK_CORE_PKCS_PAD_H
#define QUENWICK_CORE_PKCS_PAD_H

#include "core/Bytes.h"

namespace Quenwick::Tracker {

// The block that the server expects under raw RSA: the byte 0x02, k - 2 - m
// random bytes each in 1..254, the byte 0x00, then the m data bytes, k bytes in
// all (k = keylen / 8). It begins 0x02 rather than 0x00 0x02, so it is not the
// standard PKCS#1 v1.5 encryption block, and the server decrypts exactly this.
class PKCSPad {
 public:
  explicit PKCSPad(int keylenBits = 1024) : keylen(keylenBits) {}

  // Throws std::length_error("Data too long") when the data leaves no room for
  // the leading 0x02 and the separating zero (m > k - 2).
  Bytes PadData(ByteView data) const;
  // Everything after the first zero byte (nothing when there is none).
  static Bytes UnpadData(ByteView block);

  int keylen;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_PKCS_PAD_H
