/*
 * Reads the folder hash at each call, so names change once Start sets it.
 */
#include "api/Mutexes.h"

#include "api/AppState.h"

namespace Quenwick::Tracker::Mutexes {

std::string FullName(const char* literal) { return std::string(literal) + AppState::Get().HashedFilePath(); }

}  // namespace Quenwick::Tracker::Mutexes
