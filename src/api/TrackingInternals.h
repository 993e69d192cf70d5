#ifndef QUENWICK_API_TRACKING_INTERNALS_H
#define QUENWICK_API_TRACKING_INTERNALS_H

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "log/EventWriter.h"
#include "log/Events.h"
#include "platform/PowerEvents.h"

namespace Quenwick::Tracker::Tracking {

// The process's one ordered writer: event lines go to EventLog::LogEvent,
// custom events to their work items. Lives for the whole process.
EventWriter& SharedEventWriter();
// How long a stop without a sync waits for the lines still queued.
inline constexpr std::chrono::milliseconds kStopQueueDrain{1000};
// How long a stop with a sync waits for them before the closing sync uploads
// the log: the host has agreed to wait for the network already (each request
// may take the transport's 6000 ms time-out), and lines still queued when the
// host exits right after Stop would be lost.
inline constexpr std::chrono::milliseconds kStopSyncQueueDrain{6000};

// Hands one line to the writer (never blocks).
void QueueLine(const CustomEvent& line) noexcept;

// The custom event work item, run on the writer's thread: the single-session
// one, or the multi-session one when the event says so. Failures become
// "App.EventTrack" diagnostic lines.
void EventTrackWorkItem(const EventTrackView& event) noexcept;
// Run at the end of each writer batch: lets go of what the work items kept
// for the batch's events.
void EndEventBatch() noexcept;

// The suspend handler: suspend and resume lines, and resume shifts every open
// session's start by the time spent suspended.
void OnPowerModeChanged(Platform::PowerMode mode) noexcept;

// The feature name of an event: "|" in group and text become "_", then
// group "|" text cut to 41 characters (the text alone to 40), then ";" becomes
// "_" and the log's escaping applies.
std::string FeatureNameFor(std::string_view group, std::string_view text);
// The log's escaping, in this order: a line feed becomes two blanks, "\"
// becomes "\\" and ">" becomes "\>", so that no text can forge a field separator.
std::string EscapeLogText(const std::string& text);
// The first `count` characters (code points) of a UTF-8 text.
std::string CutToCharacters(const std::string& text, std::size_t count);

// A custom event's line after its label: its code and feature name, then
// for an event with a value the value. An event without one ends in one
// blank, or three for a multi-session host; with a value, in one.
std::string EventFieldsWithoutValue(std::string_view featureName, bool multiSession);
std::string EventFieldsBeforeValue(std::string_view featureName);
void AppendEventValue(std::string& out, double value);
// Line texts of the events.
std::string ExceptionLine(const std::string& className, const std::string& methodName, const std::string& message);

}  // namespace Quenwick::Tracker::Tracking

#endif  // QUENWICK_API_TRACKING_INTERNALS_H
