// A window needs an X11 or Wayland display, which the environment names.
#include <cstdlib>

#include "platform/Display.h"

namespace Quenwick::Platform {

std::string NoDisplayReason() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return {};
  }
  return "no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

}  // namespace Quenwick::Platform
