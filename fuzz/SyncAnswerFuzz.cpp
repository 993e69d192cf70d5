// The sync answer as the parser reads it once its signature checked out (and,
// for the same bytes, once it did not): settings, the log instructions and the
// reach-out block, against a loaded client state.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "support/FuzzClientState.h"
#include "transmit/CallHome.h"

using Quenwick::Tracker::Transmit::CallHome;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Quenwick::Fuzzing::InstallClientState();
  const std::string answer(reinterpret_cast<const char*>(data), size);
  for (const bool signatureValid : {true, false}) {
    Quenwick::Fuzzing::ResetClientState();
    bool stop = false;
    try {
      const std::string firstLine = CallHome::ParseSyncResponse(answer, stop, signatureValid);
      // Whatever the answer, the first line is a prefix of it and an unsigned
      // answer never lets the upload go ahead.
      if (answer.compare(0, firstLine.size(), firstLine) != 0) __builtin_trap();
      if (!signatureValid && !stop) __builtin_trap();
    } catch (const std::exception&) {
      // A malformed answer is a failure of the sync, which reports it.
    }
  }
  return 0;
}
