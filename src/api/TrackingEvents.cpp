// App::EventTrack and its work item.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "api/AppInternals.h"
#include "api/TrackingInternals.h"
#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/AsciiCase.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "log/EventLog.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "quenwick/App.h"
#include "transmit/SyncJobs.h"

namespace Quenwick::Tracker {
namespace {

using Config::ConfigurationValues;

constexpr const char* kBlanks = " \t\r\n\v\f";

// The name without surrounding blanks.
std::string_view Trimmed(std::string_view name) {
  const auto first = name.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(kBlanks) - first + 1);
}

// Whether two names are the same feature: equal whatever the case and the
// surrounding blanks. Compared in place: the writer asks for every event and
// every known feature.
bool SameFeature(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase(Trimmed(a), Trimmed(b));
}

bool Known(const ConfigurationValues& v, const std::string& name) {
  return std::any_of(v.FeatureList.begin(), v.FeatureList.end(),
                     [&](const Config::Feature& f) { return SameFeature(f.FeatureName, name); });
}

// The form under which SameFeature finds two names equal.
std::string FeatureKey(std::string_view name) {
  std::string key(Trimmed(name));
  for (char& c : key) c = ToAsciiLower(c);
  return key;
}

// What an event's group and text come to under one state: the feature name,
// whether the state knows it and whether it is whitelisted, and for a
// whitelisted one its line's fields after the label (without a value, for a
// single- and a multi-session host, and up to the value).
struct FeatureOutcome {
  std::string group;
  std::string text;
  std::string name;
  bool known = false;
  bool whitelisted = false;
  std::string withoutValue[2];
  std::string beforeValue;
};

// FNV-1a over the group, a separator and the text: inline and cheap for the
// short texts of events, and enough to spread them over a small table.
std::uint64_t SlotHash(std::string_view group, std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&hash](std::string_view part) {
    for (const char c : part) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  };
  mix(group);
  hash = (hash ^ 0xFFu) * 0x100000001b3ull;  // no byte of a text is 0xFF in UTF-8
  mix(text);
  return hash;
}

// What every event needs of the client state, kept by the writer's thread
// until the state changes: then an event takes no lock of the state, and a
// long feature list costs a lookup, not a comparison per listed feature.
struct EventValues {
  std::int64_t muteUntil = 0;
  std::int32_t ftFlag = 0;
  std::unordered_set<std::string> knownFeatures;  // as FeatureKey gives them
  std::unordered_set<std::string> whitelist;
  // A host reports a few events over and over: each group and text is worked
  // out once per state and kept in a small table, a slot per hash of the
  // texts, taken over by the next event that falls on it.
  static constexpr std::size_t kOutcomeSlots = 64;
  mutable std::vector<std::optional<FeatureOutcome>> outcomes;

  const FeatureOutcome& OutcomeOf(std::string_view group, std::string_view text) const {
    if (outcomes.empty()) outcomes.resize(kOutcomeSlots);
    std::optional<FeatureOutcome>& slot = outcomes[SlotHash(group, text) % kOutcomeSlots];
    if (!slot || slot->text != text || slot->group != group) {
      FeatureOutcome outcome;
      outcome.group = group;
      outcome.text = text;
      outcome.name = Tracking::FeatureNameFor(group, text);
      outcome.known = knownFeatures.contains(FeatureKey(outcome.name));
      outcome.whitelisted = whitelist.contains(outcome.name);
      if (outcome.whitelisted) {
        outcome.withoutValue[0] = Tracking::EventFieldsWithoutValue(outcome.name, false);
        outcome.withoutValue[1] = Tracking::EventFieldsWithoutValue(outcome.name, true);
        outcome.beforeValue = Tracking::EventFieldsBeforeValue(outcome.name);
      }
      slot = std::move(outcome);
    }
    return *slot;
  }
};

const EventValues& EventValuesOf(const Config::ConfigurationObj& config) {
  thread_local Config::CachedValues<EventValues> cached;
  return cached.Get(config, [](const ConfigurationValues& v) {
    EventValues values{v.MTime, v.FTFlag, {}, {v.FeatureWhitelist.begin(), v.FeatureWhitelist.end()}, {}};
    for (const auto& feature : v.FeatureList) values.knownFeatures.insert(FeatureKey(feature.FeatureName));
    return values;
  });
}

// Adds the name to the feature list unless it is there already, whatever the
// case and surrounding blanks, and saves the state while the list is locked.
void RecordFeature(Config::ConfigurationObj& config, const std::string& name) {
  std::lock_guard listLock(AppState::Get().FTListLocker);
  const bool added = config.Update([&](ConfigurationValues& v) {
    const bool known = Known(v, name);
    if (!known) v.FeatureList.emplace_back(name, false);
    return !known;
  });
  if (added) Config::Configuration::SaveConfig(config);
}

// Work that every event of a writer batch asks for but one run serves: due
// at a batch's first event, and again once it ran kGateReuse ago, so that a
// long batch still sees what changed meanwhile. Outside a batch, always due.
// Timed by the event's own clock reading: a clock set back makes it due too.
constexpr std::chrono::milliseconds kGateReuse{10};

class OncePerBatch {
 public:
  bool Due(std::uint64_t batch, Platform::Instant now) const {
    return batch == 0 || batch != doneBatch || now < doneAt || now - doneAt >= kGateReuse;
  }
  void Done(std::uint64_t batch, Platform::Instant at) {
    doneBatch = batch;
    doneAt = at;
  }

 private:
  std::uint64_t doneBatch = 0;
  Platform::Instant doneAt;
};

// The start gate, passed once per batch. Every event of a batch was handed
// over before its batch began, so each still passes the gate after it was
// tracked and before its work starts, as a gate of its own would ensure; the
// flood of events from a busy host just costs one gate per batch. False
// when the gate was not due (no wait, `now` still holds).
bool PassStartGate(Platform::Instant now) {
  thread_local OncePerBatch gate;
  const std::uint64_t batch = EventWriter::BatchOnThisThread();
  if (!gate.Due(batch, now)) return false;
  // The loader holds the start mutex and then writes to the log: the batch's
  // hold of the log mutex ends before the gate.
  EventLog::FlushBatch();
  Platform::PassThrough(Mutexes::FullName(Mutexes::kStart));
  gate.Done(batch, Platform::Clock::Current().Now());
  return true;
}

// The call-home threshold check, asked for once per batch: the check looks at
// the clock and the state file, not at the events.
void AskForThresholdCheck(Platform::Instant now) {
  thread_local OncePerBatch ask;
  const std::uint64_t batch = EventWriter::BatchOnThisThread();
  if (!ask.Due(batch, now)) return;
  SyncJobs::QueueThresholdCheck();
  ask.Done(batch, now);
}

// The settings and the client state as the writer's thread last read them,
// read again only when they were replaced; released at the end of each batch.
struct KeptState {
  Platform::SharedSlot<QWConfig>::Copy settings;
  Platform::SharedSlot<Config::ConfigurationObj>::Copy config;
};
thread_local KeptState kept;

void RunEventWorkItem(const EventTrackView& event) {
  const bool withSession = event.withSession;
  auto& app = AppState::Get();
  const auto& settings = app.Qwc(kept.settings);
  if (!settings) return;  // before any Start there is nowhere to write
  const bool multiSession = settings->MultiSessionEnabled();
  if (!withSession && multiSession) {
    FileHandler::LogError("App.EventTrack",
                          "sessionID needs to be passed since multiSessionEnabled has been set to true.");
    return;
  }
  if (withSession && !multiSession) {
    FileHandler::LogError("App.EventTrack",
                          "sessionID can only be passed if multiSessionEnabled has been set to true.");
    return;
  }
  // One clock read serves the gate, the mute check, the line and the
  // threshold ask of this event, unless the gate may have waited.
  auto now = Platform::Clock::Current().Now();
  if (PassStartGate(now)) now = Platform::Clock::Current().Now();
  const auto& config = AppInternals::LoadedConfigOrNote(kept.config);
  if (!config) return;
  const EventValues& values = EventValuesOf(*config);
  if (Config::IsMutedAt(values.muteUntil, now)) return;

  if (values.ftFlag == 1) {
    const FeatureOutcome& outcome = values.OutcomeOf(event.group, event.customText);
    // The line is put together before a new name is recorded: recording
    // changes the state, and `values` with it.
    thread_local std::string fields;
    const bool whitelisted = outcome.whitelisted;
    if (whitelisted && event.customValue) {
      fields = outcome.beforeValue;
      Tracking::AppendEventValue(fields, *event.customValue);
    } else if (whitelisted) {
      fields = outcome.withoutValue[withSession ? 1 : 0];
    }
    // A name already listed (nearly every event) needs neither the list's lock
    // nor a save; a new one is checked again under both.
    if (!outcome.known) RecordFeature(*config, outcome.name);
    if (whitelisted) {
      // This runs on the ordered writer already: writing here keeps the order.
      std::optional<std::string> session;
      if (withSession && event.sessionID) session.emplace(*event.sessionID);
      EventLog::LogEventFieldsWith(fields, session, {now, multiSession, *config});
    }
  }
  AskForThresholdCheck(now);
}

void RunGuarded(const EventTrackView& event) noexcept {
  try {
    RunEventWorkItem(event);
  } catch (const std::exception& e) {
    FileHandler::LogError("App.EventTrack", e.what());
  } catch (...) {
    FileHandler::LogError("App.EventTrack", "unknown failure");
  }
}

// The host's thread copies the texts once, into the writer's queue: no lock
// that another thread holds for long, no file, no system call in steady use.
void HandOver(const EventTrackView& event) noexcept {
  try {
    Tracking::SharedEventWriter().Enqueue(event);
  } catch (...) {
    // The writer's thread could not be started: the event is lost.
  }
}

}  // namespace

namespace Tracking {

void EventTrackWorkItem(const EventTrackView& event) noexcept { RunGuarded(event); }

void EndEventBatch() noexcept {
  kept.settings.Reset();
  kept.config.Reset();
}

}  // namespace Tracking

void App::EventTrack(const std::string& customText, std::optional<double> customValue) noexcept {
  EventTrack(std::string(), customText, customValue);
}

void App::EventTrack(const std::string& group, const std::string& customText,
                     std::optional<double> customValue) noexcept {
  HandOver(EventTrackView{group, customText, customValue, std::nullopt, false});
}

void App::EventTrack(const std::string& customText, std::optional<double> customValue,
                     const std::string& sessionID) noexcept {
  EventTrack(std::string(), customText, customValue, sessionID);
}

void App::EventTrack(const std::string& group, const std::string& customText, std::optional<double> customValue,
                     const std::string& sessionID) noexcept {
  HandOver(EventTrackView{group, customText, customValue, sessionID, true});
}

}  // namespace Quenwick::Tracker
