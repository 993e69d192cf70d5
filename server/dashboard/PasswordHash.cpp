#include "dashboard/PasswordHash.h"

#include <argon2.h>

#include <stdexcept>
#include <vector>

#include "Crypto.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

// OWASP's first Argon2id choice: 19 MiB, two passes, one lane; about 30 ms a
// hash here, so that a sign-in stays quick and a guess stays dear.
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kMemoryKiB = 19 * 1024;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

}  // namespace

std::string HashPassword(std::string_view password) {
  const std::string salt = RandomToken(kSaltBytes);  // hex: 32 salt bytes of 16 random ones
  const std::size_t length =
      argon2_encodedlen(kPasses, kMemoryKiB, kLanes, static_cast<std::uint32_t>(salt.size()), kHashBytes, Argon2_id);
  std::vector<char> encoded(length);
  const int status = argon2id_hash_encoded(kPasses, kMemoryKiB, kLanes, password.data(), password.size(), salt.data(),
                                           salt.size(), kHashBytes, encoded.data(), encoded.size());
  if (status != ARGON2_OK) throw std::runtime_error(std::string("argon2: ") + argon2_error_message(status));
  return std::string(encoded.data());
}

bool VerifyPassword(const std::string& encoded, std::string_view password) {
  if (!StartsWith(encoded, "$argon2id$")) return false;
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

}  // namespace Quenwick::Server
