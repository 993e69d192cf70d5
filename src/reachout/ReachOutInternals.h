#ifndef QUENWICK_REACHOUT_REACH_OUT_INTERNALS_H
#define QUENWICK_REACHOUT_REACH_OUT_INTERNALS_H

#include <cstdint>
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

// Shows the window on the calling thread until the user closes it; throws
// with the one diagnostic message when no window can be shown. Linux runs it
// in the helper program (ReachOutHelperWindow.cpp), Windows in the process
// with the system's browser control (ReachOutWebWindow.cpp).
void ShowWindow(const std::string& size, const std::string& url, std::uint16_t startPosition);

// The helper program's search (Linux). Where the helper is looked for, in order: the library's own folder, then
// ../bin/ and ../libexec/quenwick/ relative to it, then the folder this build
// installs it in (kHelperFromLibrary) when that is another.
std::vector<std::string> HelperCandidates(const std::string& moduleFilePath);

// Test seam: use this helper path instead of searching; empty restores the search.
void OverrideHelperPath(std::string path);

}  // namespace Quenwick::Tracker::ReachOutInternals

#endif  // QUENWICK_REACHOUT_REACH_OUT_INTERNALS_H
