#include "transmit/CryptoLifetime.h"

#include <openssl/crypto.h>

namespace Quenwick::Tracker::Transmit {

void KeepCryptoPastExit() noexcept { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

namespace {
// At load time, before a host or libcurl initialises libcrypto with its exit handler.
const bool keptAtLoad = (KeepCryptoPastExit(), true);
}  // namespace

}  // namespace Quenwick::Tracker::Transmit
