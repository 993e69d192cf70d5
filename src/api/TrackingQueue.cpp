// The ordered writer that every tracking call hands its work to.
#include "api/TrackingInternals.h"
#include "core/AppState.h"
#include "core/FileHandler.h"
#include "log/EventLog.h"

namespace Quenwick::Tracker::Tracking {
namespace {

void RunJob(const JobRecord::View& record) {
  // A custom event, nearly every job, runs from its record where it lies.
  if (record.kind() == JobRecord::Kind::Track) return EventTrackWorkItem(record.Track());
  struct Dispatch {
    void operator()(const CustomEvent& line) const { EventLog::LogEvent(line); }
    void operator()(const EventTrackJob& event) const { EventTrackWorkItem(ViewOf(event)); }
    void operator()(const SessionStartJob& start) const {
      {
        auto& app = AppState::Get();
        std::lock_guard sessions(app.sessionsLock);
        if (!app.sessionsInfoDic) app.sessionsInfoDic = std::make_unique<std::map<std::string, SessionInfo>>();
        app.sessionsInfoDic->insert_or_assign(start.sessionID, SessionInfo(start.startTime, start.seq));
      }
      EventLog::LogEvent("Session Start :> 0012 :> " + start.sessionID + " ", std::nullopt);
    }
  };
  std::visit(Dispatch{}, record.Job());
}

}  // namespace

EventWriter& SharedEventWriter() {
  // Never destroyed: a host may exit while lines are still being written.
  // Each batch's lines go into the log under one hold of the log mutex.
  static EventWriter* writer = new EventWriter(EventWriter::Limits{}, RunJob,
                                               {[] { EventLog::BeginBatch(); },
                                                [] {
                                                  EventLog::EndBatch();
                                                  EndEventBatch();
                                                }});
  return *writer;
}

void QueueLine(const CustomEvent& line) noexcept {
  try {
    SharedEventWriter().Enqueue(line);
  } catch (...) {
    // The writer's thread could not be started: the line is lost.
  }
}

}  // namespace Quenwick::Tracker::Tracking
