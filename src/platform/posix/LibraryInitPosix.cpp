// Runs when the library is loaded, before any of its threads exist.
#include <openssl/crypto.h>

namespace Quenwick::Platform {
namespace {

// OpenSSL frees its global state from an exit handler by default. A host that
// exits without stopping the library may still have a worker of ours signing or
// drawing random bytes at that moment, which would then touch freed state: the
// library keeps OpenSSL alive until the process is gone instead.
__attribute__((constructor)) void KeepCryptoStateForTheProcessLifetime() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace
}  // namespace Quenwick::Platform
