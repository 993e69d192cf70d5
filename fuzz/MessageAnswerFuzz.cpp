// The message-check answer, signed as the server would sign it, through the
// whole operation: request, transport text, signature check and reading.
#include <cstddef>
#include <cstdint>
#include <string>

#include "quenwick/Enums.h"
#include "support/FuzzClientState.h"
#include "transmit/CallHome.h"

using Quenwick::Tracker::MessageType;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Quenwick::Fuzzing::AnswerEveryRequestWith(std::string(reinterpret_cast<const char*>(data), size));
  std::string message = "x";
  MessageType type = MessageType::AllMessageType;
  bool success = false;
  const std::int32_t count = Quenwick::Tracker::Transmit::CallHome::MessageCheck(
      message, type, MessageType::AllMessageType, success);
  // A failed check reports nothing but its status; no message without a count.
  if (!success && (count > 0 || !message.empty())) __builtin_trap();
  if (count <= 0 && !message.empty()) __builtin_trap();
  return 0;
}
