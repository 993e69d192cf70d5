#ifndef QUENWICK_REACHOUT_REACH_OUT_LINKS_H
#define QUENWICK_REACHOUT_REACH_OUT_LINKS_H

#include <string>

// Address rules of the reach-out window, shared with the helper qwreachout.
namespace Quenwick::Tracker {

// The address the window loads: "http://" in front of one that does not begin
// with "http" (case-sensitive, so "https://..." and "httpfoo" stay as they are).
std::string PageAddress(const std::string& url);

// True when a link the page wants in a new window may go to the user's default
// browser: it begins with "http://" or "https://", ignoring case, and names a host.
bool IsBrowserLink(const std::string& href);

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_REACHOUT_REACH_OUT_LINKS_H
