#ifndef QUENWICK_PLATFORM_DATA_PROTECTION_TESTING_H
#define QUENWICK_PLATFORM_DATA_PROTECTION_TESTING_H

#include <optional>
#include <string>

namespace Quenwick::Platform::Testing {

// Makes Protect and Unprotect act as if the machine's identity were `identity`,
// so that tests can play a second machine (an empty text: a machine without
// an identity); std::nullopt returns to the real one.
void SetMachineIdentityForTesting(std::optional<std::string> identity);

}  // namespace Quenwick::Platform::Testing

#endif  // QUENWICK_PLATFORM_DATA_PROTECTION_TESTING_H
