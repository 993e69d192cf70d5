// The registration answer: setting lines and a final line set aside, applied
// without a signature check and saved.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "support/FuzzClientState.h"
#include "transmit/CallHome.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Quenwick::Fuzzing::InstallClientState();
  Quenwick::Fuzzing::ResetClientState();
  try {
    Quenwick::Tracker::Transmit::CallHome::SaveConfigResponse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    // A malformed value is a failure of the registration, which reports it.
  }
  return 0;
}
