#include "core/Mutexes.h"

#include "core/AppState.h"
#include "core/FileHandler.h"
#include "platform/NamedMutex.h"

namespace Quenwick::Tracker::Mutexes {

std::string FullName(const char* literal) { return std::string(literal) + AppState::Get().HashedFilePath(); }

void WriteNotes() noexcept {
  try {
    for (const auto& note : Platform::TakeNamedMutexNotes()) FileHandler::LogError("NamedMutex", note);
  } catch (...) {
  }
}

const MutexSecurity& SecuritySettings() {
  static const MutexSecurity* settings = new MutexSecurity;
  return *settings;
}

}  // namespace Quenwick::Tracker::Mutexes
