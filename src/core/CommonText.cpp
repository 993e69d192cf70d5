#include "core/Common.h"
#include "core/FileHandler.h"

namespace Quenwick::Tracker {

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

}  // namespace Quenwick::Tracker
