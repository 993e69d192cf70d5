#ifndef QUENWICK_PLATFORM_DATA_PROTECTION_H
#define QUENWICK_PLATFORM_DATA_PROTECTION_H

#include <optional>
#include <string>
#include <string_view>

namespace Quenwick::Platform {

// Protection of secrets at rest in machine scope: every process of every user
// of this machine can unprotect what any of them protected, while a copy of the
// protected bytes taken to another machine does not unprotect.

// The protected bytes of `plain` (binary). Throws std::runtime_error when the
// machine has no identity to protect with; the message never holds the secret.
std::string Protect(std::string_view plain);

// The plain bytes, or std::nullopt when `protectedBytes` was not made by Protect
// on this machine (another machine, damaged, or not protected at all).
std::optional<std::string> Unprotect(std::string_view protectedBytes);

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_DATA_PROTECTION_H
