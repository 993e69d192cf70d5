#include "platform/gcrypt/RawRsaGcrypt.h"

#include <gcrypt.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "platform/Crypto.h"

namespace Quenwick::Platform::Gcrypt {
namespace {

// libgcrypt wants its version check before anything else; the library uses
// only its big numbers, which need no secure memory.
void EnsureInitialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) throw std::runtime_error("libgcrypt is older than its headers");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

class Number {
 public:
  Number() : value(gcry_mpi_new(0)) {
    if (value == nullptr) throw std::runtime_error("cannot make a number");
  }
  explicit Number(ByteView bytes) {
    if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, bytes.data(), bytes.size(), nullptr) != 0 || value == nullptr)
      throw std::runtime_error("cannot read a number");
  }
  explicit Number(unsigned long small) : value(gcry_mpi_set_ui(nullptr, small)) {
    if (value == nullptr) throw std::runtime_error("cannot make a number");
  }
  ~Number() { gcry_mpi_release(value); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
  gcry_mpi_t Get() const { return value; }

 private:
  gcry_mpi_t value = nullptr;
};

ByteView WithoutLeadingZeros(ByteView bytes) {
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
  return bytes.subspan(static_cast<std::size_t>(first - bytes.begin()));
}

}  // namespace

Bytes RawRsaPublic(ByteView modulusBytes, ByteView block) {
  EnsureInitialised();
  const ByteView significant = WithoutLeadingZeros(modulusBytes);
  if (significant.empty() || (significant.back() & 1) == 0 || (significant.size() == 1 && significant[0] == 1))
    throw std::runtime_error("the modulus is no RSA modulus");
  if (block.size() != significant.size()) throw std::runtime_error("the block is not as long as the modulus");
  const Number modulus(significant);
  const Number base(block);
  if (gcry_mpi_cmp(base.Get(), modulus.Get()) >= 0) throw std::runtime_error("the block is not below the modulus");
  const Number exponent(static_cast<unsigned long>(Crypto::kRsaPublicExponent));
  const Number result;
  gcry_mpi_powm(result.Get(), base.Get(), exponent.Get(), modulus.Get());

  Bytes out(significant.size());
  std::size_t written = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, out.data(), out.size(), &written, result.Get()) != 0)
    throw std::runtime_error("cannot write the RSA result");
  // Unsigned output has no leading zeros: move it to the right, zeros before.
  std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written), out.end());
  std::fill(out.begin(), out.end() - static_cast<std::ptrdiff_t>(written), 0);
  return out;
}

}  // namespace Quenwick::Platform::Gcrypt
