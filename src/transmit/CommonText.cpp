/*
 * Joins the strings of a list with "&&" between neighbours; an empty list gives an empty text, and
 * a caught failure is logged.
 */
#include "log/FileHandler.h"
#include "transmit/Common.h"

namespace Quenwick::Tracker::Transmit {

std::string Common::FormatListToString(const std::vector<std::string>& list) noexcept {
  std::string joined;
  try {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) joined += "&&";
      joined += list[i];
    }
  } catch (const std::exception& e) {
    FileHandler::LogError("FormatListToString", e.what());
  }
  return joined;
}

}  // namespace Quenwick::Tracker::Transmit
