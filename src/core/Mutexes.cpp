#include "core/Mutexes.h"

#include "core/AppState.h"

namespace Quenwick::Tracker::Mutexes {

std::string FullName(const char* literal) { return std::string(literal) + AppState::Get().HashedFilePath(); }

const MutexSecurity& SecuritySettings() {
  static const MutexSecurity* settings = new MutexSecurity;
  return *settings;
}

}  // namespace Quenwick::Tracker::Mutexes
