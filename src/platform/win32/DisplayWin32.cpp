// A window needs the interactive window station: a service, or a process
// started in a non-interactive session, runs in one that the user never sees.
#include <windows.h>

#include "platform/Display.h"

namespace Quenwick::Platform {

std::string NoDisplayReason() {
  HWINSTA station = ::GetProcessWindowStation();
  if (station == nullptr) return "the process has no window station";
  USEROBJECTFLAGS flags{};
  if (!::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
    // Unknown: assume a desktop, as nearly every host has one.
    return {};
  }
  if ((flags.dwFlags & WSF_VISIBLE) == 0) return "the process runs without an interactive window station (a service?)";
  return {};
}

}  // namespace Quenwick::Platform
