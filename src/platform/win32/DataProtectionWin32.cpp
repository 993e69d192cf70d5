// Machine-scope data protection on Windows is the system's own: DPAPI with
// CRYPTPROTECT_LOCAL_MACHINE seals with a key of this machine that every user
// of it may use, and a blob taken to another machine does not unseal. The
// library's own label goes in as extra entropy, so that no other program's
// machine-scope blob passes for one of the library's. For tests, a pretended
// machine identity is added to that entropy: another identity is another
// machine.
#include <windows.h>

#include <dpapi.h>

#include <limits>
#include <mutex>
#include <stdexcept>

#include "platform/DataProtection.h"
#include "platform/DataProtectionTesting.h"
#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform {
namespace {

constexpr std::string_view kEntropyLabel = "Quenwick machine-scope data protection v1";
constexpr DWORD kFlags = CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN;

std::mutex stateLock;
std::optional<std::string> identityOverride;

// The entropy for this (or the pretended) machine; throws for a pretended
// machine without an identity.
std::string Entropy() {
  std::lock_guard lock(stateLock);
  std::string entropy(kEntropyLabel);
  if (identityOverride) {
    if (identityOverride->empty()) throw std::runtime_error("the machine has no identity");
    entropy += '\0';
    entropy += *identityOverride;
  }
  return entropy;
}

DATA_BLOB BlobOf(std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) throw std::length_error("too much to protect");
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The output blob, which the system allocated with LocalAlloc.
std::string TakeOutput(DATA_BLOB& out) {
  const Win32::LocalPtr<BYTE> owned(out.pbData);
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (out.pbData != nullptr) SecureZeroMemory(out.pbData, out.cbData);
  return bytes;
}

}  // namespace

std::string Protect(std::string_view plain) {
  const std::string entropy = Entropy();
  DATA_BLOB in = BlobOf(plain);
  DATA_BLOB extra = BlobOf(entropy);
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, kFlags, &out)) {
    throw std::runtime_error("CryptProtectData failed (error " + std::to_string(::GetLastError()) + ")");
  }
  return TakeOutput(out);
}

std::optional<std::string> Unprotect(std::string_view protectedBytes) {
  if (protectedBytes.empty()) return std::nullopt;
  std::string entropy;
  try {
    entropy = Entropy();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  DATA_BLOB in{};
  try {
    in = BlobOf(protectedBytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  DATA_BLOB extra = BlobOf(entropy);
  DATA_BLOB out{};
  // Another machine, other entropy, or damaged bytes fail here.
  if (!::CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, kFlags, &out)) return std::nullopt;
  return TakeOutput(out);
}

namespace Testing {

void SetMachineIdentityForTesting(std::optional<std::string> identity) {
  std::lock_guard lock(stateLock);
  identityOverride = std::move(identity);
}

}  // namespace Testing
}  // namespace Quenwick::Platform
