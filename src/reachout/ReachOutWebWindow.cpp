// The reach-out window in the host's process, with the system's browser
// control (Windows): the platform shows it, the rules of its size, place and
// links are the ones the helper program follows on Linux.
#include <stdexcept>
#include <string>

#include "platform/Display.h"
#include "platform/WebWindow.h"
#include "reachout/ReachOutGeometry.h"
#include "reachout/ReachOutInternals.h"
#include "reachout/ReachOutLinks.h"

namespace Quenwick::Tracker::ReachOutInternals {

void ShowWindow(const std::string& size, const std::string& url, std::uint16_t startPosition) {
  if (const std::string reason = Platform::NoDisplayReason(); !reason.empty()) throw std::runtime_error(reason);
  if (!ParseWindowSize(size)) throw std::runtime_error("malformed window size \"" + size + "\"");
  Platform::WebWindowSpec spec;
  spec.name = "ReachOutForm";
  spec.address = PageAddress(url);
  spec.place = [&](Platform::ScreenExtent area, Platform::ScreenExtent frame) {
    const auto result = ComputeReachOutGeometry(size, startPosition, Extent{area.width, area.height},
                                                Extent{frame.width, frame.height});
    if (!result.geometry) throw std::runtime_error(result.error);
    const WindowGeometry& g = *result.geometry;
    return Platform::ScreenRect{g.left, g.top, g.width, g.height};
  };
  spec.mayOpenInBrowser = [](const std::string& address) { return IsBrowserLink(address); };
  Platform::ShowWebWindow(spec);
}

}  // namespace Quenwick::Tracker::ReachOutInternals
