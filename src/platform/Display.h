#ifndef QUENWICK_PLATFORM_DISPLAY_H
#define QUENWICK_PLATFORM_DISPLAY_H

#include <string>

namespace Quenwick::Platform {

// Empty when the process can show a window to the user; otherwise why not, as
// a text for a diagnostic line.
std::string NoDisplayReason();

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_DISPLAY_H
