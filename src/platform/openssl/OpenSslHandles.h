#ifndef QUENWICK_PLATFORM_OPENSSL_OPENSSL_HANDLES_H
#define QUENWICK_PLATFORM_OPENSSL_OPENSSL_HANDLES_H

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <memory>
#include <string>

namespace Quenwick::Platform::OpenSsl {

// Owners of OpenSSL objects, so that each is freed on every path.
struct OpenSslFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OpenSslFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OpenSslFree>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, OpenSslFree>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, OpenSslFree>;

// Throws std::runtime_error with `what` and the oldest queued OpenSSL error,
// and empties the queue so that no stale error reaches a later operation.
[[noreturn]] void ThrowOpenSslError(const std::string& what);

}  // namespace Quenwick::Platform::OpenSsl

#endif  // QUENWICK_PLATFORM_OPENSSL_OPENSSL_HANDLES_H
