#ifndef QUENWICK_LOG_EVENTS_H
#define QUENWICK_LOG_EVENTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Clock.h"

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

// A custom event for its work item; withSession picks the multi-session one.
struct EventTrackJob {
  EventTrackInfo info;
  bool withSession = false;
};

// A custom event as the host hands it over: views of the host's own texts,
// read only while the hand-over lasts, so that they are copied once, straight
// into the writer's queue.
struct EventTrackView {
  std::string_view group;
  std::string_view customText;
  std::optional<double> customValue;
  std::optional<std::string_view> sessionID;
  bool withSession = false;
};

// A queued custom event seen as a hand-over; it views the job's texts.
inline EventTrackView ViewOf(const EventTrackJob& job) {
  const EventTrackInfo& info = job.info;
  std::optional<std::string_view> session;
  if (info.SessionID) session = *info.SessionID;
  return {info.Group, info.CustomText, info.CustomValue, session, job.withSession};
}

// A multi-session host's session start: the record is created when the writer
// reaches the job, so that a stop queued earlier for the same id cannot remove it.
struct SessionStartJob {
  std::string sessionID;
  Platform::Instant startTime;
  std::int64_t seq = 0;
};

using EventJob = std::variant<CustomEvent, EventTrackJob, SessionStartJob>;

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_LOG_EVENTS_H
