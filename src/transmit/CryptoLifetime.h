#ifndef QUENWICK_TRANSMIT_CRYPTO_LIFETIME_H
#define QUENWICK_TRANSMIT_CRYPTO_LIFETIME_H

namespace Quenwick::Tracker::Transmit {

// Keeps OpenSSL's global state alive until the process is gone. By default
// libcrypto frees it in an exit handler, while the library's worker threads,
// which outlive main(), may still be signing or drawing random bytes: a host
// that returns from main while a load runs would then crash. Idempotent; it
// takes effect only when it runs before anything else initialises libcrypto,
// so it also runs when the library is loaded.
void KeepCryptoPastExit() noexcept;

}  // namespace Quenwick::Tracker::Transmit

#endif  // QUENWICK_TRANSMIT_CRYPTO_LIFETIME_H
