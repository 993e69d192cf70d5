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

// Nothing calls into this file, so a program linking the static library would
// leave it out, constructor and all: the static library's link options name
// this symbol as undefined, which keeps the file in every such program.
extern "C" const int quenwick_library_init_anchor = 1;
