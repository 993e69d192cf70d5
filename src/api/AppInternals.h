#ifndef QUENWICK_API_APP_INTERNALS_H
#define QUENWICK_API_APP_INTERNALS_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/SharedSlot.h"
#include "quenwick/Enums.h"

namespace Quenwick::Tracker::Config {
class ConfigurationObj;
}

namespace Quenwick::Tracker::AppInternals {

// The free-text diagnostic line of operations that find no client state while
// the registration flag is still set.
inline constexpr const char* kNotStartedMessage =
    "App.Start was not called resulting in Quenwick failing to initialize. Make sure App.start is called before any "
    "other function.";

// The library's link time as a local wall-clock date-time (the UTC moment plus
// the whole hours of the local offset then), or 0001-01-01T00:00:00 on failure.
Platform::Instant RetrieveLinkerTimestamp();
// The 24-character build key: the sortable date-time text padded with "0".
std::string BuildKeyText(Platform::Instant linkTime);

// The client state when registered and loaded; otherwise nullptr, having
// written the not-started line when the registration flag is still set.
std::shared_ptr<Config::ConfigurationObj> LoadedConfigOrNote();
// The same through a thread's kept copy of the state (see SharedSlot::Copy),
// for a caller that asks for every item of a long run.
const std::shared_ptr<Config::ConfigurationObj>& LoadedConfigOrNote(
    Platform::SharedSlot<Config::ConfigurationObj>::Copy& kept);

// Applies a privacy mode that has just been stored: the event log goes with
// Low and High, and the machine description is rewritten (empty with High).
void ApplyPrivacyMode(QWPrivacyMode mode);
// The uninstall notice (for the library's own use): queues the 0011 line and
// tells the server.
void Uninstall() noexcept;

// The final sync of Stop, on the calling thread.
void CallStopSync();

// The auto-sync timer: first tick 2000 ms after the start, then every 15 minutes.
inline constexpr std::chrono::milliseconds kFirstTick{2000};
inline constexpr std::chrono::milliseconds kTickPeriod{900000};
// Creates the timer, replacing an earlier one.
void StartTimer();
// One tick: a sync while auto-sync runs, and the loader retry with its back-off
// while the registration has failed.
void TimerTick() noexcept;

// How long Stop pauses before writing its lines, and its bounded waits.
inline constexpr std::chrono::milliseconds kStopPause{500};
inline constexpr std::chrono::milliseconds kStopMutexWait{500};

}  // namespace Quenwick::Tracker::AppInternals

#endif  // QUENWICK_API_APP_INTERNALS_H
