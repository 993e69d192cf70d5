#ifndef QUENWICK_PLATFORM_GUID_H
#define QUENWICK_PLATFORM_GUID_H

#include <string>

namespace Quenwick::Platform {

// A fresh random (version 4) GUID as 32 lower-case hex digits in groups
// 8-4-4-4-12 joined by hyphens.
std::string NewGuidText();

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_GUID_H
