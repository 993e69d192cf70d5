// The version-check answer, signed as the server would sign it, through the
// whole operation: request, transport text, signature check and reading.
#include <cstddef>
#include <cstdint>
#include <string>

#include "quenwick/Enums.h"
#include "support/FuzzClientState.h"
#include "transmit/CallHome.h"

using Quenwick::Tracker::VersionCheckReturn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Quenwick::Fuzzing::AnswerEveryRequestWith(std::string(reinterpret_cast<const char*>(data), size));
  std::string internalVersion = "x", friendlyVersion = "x", downloadUrl = "x", changelogUrl = "x";
  const VersionCheckReturn result = Quenwick::Tracker::Transmit::CallHome::VersionCheck(
      internalVersion, friendlyVersion, downloadUrl, changelogUrl);
  // The outputs are filled only for a newer version (a failure after filling
  // some of them keeps those).
  if (result != VersionCheckReturn::NewerVersionAvailable && result != VersionCheckReturn::FunctionNotAvailable &&
      !(internalVersion.empty() && friendlyVersion.empty() && downloadUrl.empty() && changelogUrl.empty()))
    __builtin_trap();
  return 0;
}
