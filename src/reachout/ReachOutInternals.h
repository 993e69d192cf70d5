#ifndef QUENWICK_REACHOUT_REACH_OUT_INTERNALS_H
#define QUENWICK_REACHOUT_REACH_OUT_INTERNALS_H

#include <string>
#include <vector>

namespace Quenwick::Tracker::ReachOutInternals {

inline constexpr const char* kHelperName = "qwreachout";
inline constexpr const char* kLabel = "LoadReachOutWindow";

// Where an installation puts the helper, relative to the library's folder:
// made by the build from its install folders.
#ifndef QW_HELPER_FROM_LIBRARY
#define QW_HELPER_FROM_LIBRARY "../libexec/quenwick"
#endif
inline constexpr const char* kHelperFromLibrary = QW_HELPER_FROM_LIBRARY;

// Where the helper is looked for, in order: the library's own folder, then
// ../bin/ and ../libexec/quenwick/ relative to it, then the folder this build
// installs it in (kHelperFromLibrary) when that is another.
std::vector<std::string> HelperCandidates(const std::string& moduleFilePath);

// Test seam: use this helper path instead of searching; empty restores the search.
void OverrideHelperPath(std::string path);

}  // namespace Quenwick::Tracker::ReachOutInternals

#endif  // QUENWICK_REACHOUT_REACH_OUT_INTERNALS_H
