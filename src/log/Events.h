#ifndef QUENWICK_LOG_EVENTS_H
#define QUENWICK_LOG_EVENTS_H

#include <optional>
#include <string>

namespace Quenwick::Tracker {

// One event line on its way to the event log writer. The text is " :> "
// separated fields: a label (replaced by the session's elapsed seconds when
// written), the four-digit code, then the event's data.
struct CustomEvent {
  explicit CustomEvent(std::string text) : evnt(std::move(text)) {}
  CustomEvent(std::string text, std::string session) : evnt(std::move(text)), sessionID(std::move(session)) {}

  std::string evnt;
  // Absent when the line belongs to no host-managed session.
  std::optional<std::string> sessionID;
};

// One custom event on its way to its work item.
struct EventTrackInfo {
  std::string Group;
  std::string CustomText;
  std::optional<double> CustomValue;
  // Absent for a single-session host.
  std::optional<std::string> SessionID;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_LOG_EVENTS_H
