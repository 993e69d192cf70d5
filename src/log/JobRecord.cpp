#include "log/JobRecord.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

namespace Quenwick::Tracker::JobRecord {
namespace {

enum Flag : std::uint8_t {
  kHasSession = 1,   // the session text is present (it may be empty)
  kHasValue = 2,     // an event's CustomValue
  kWithSession = 4,  // an event for the multi-session work item
};

constexpr std::size_t kTexts = std::size(Fields{}.texts);

// The record's size from its texts' lengths.
Fields& Sized(Fields& f) {
  std::size_t size = sizeof(Header);
  for (std::size_t i = 0; i < kTexts; ++i) {
    f.header.lengths[i] = static_cast<std::uint32_t>(f.texts[i].size());
    size += f.texts[i].size();
  }
  f.size = size;
  f.header.size = static_cast<std::uint32_t>(size);
  return f;
}

}  // namespace

Fields FieldsOf(const EventTrackView& event) {
  Fields f;
  f.header.kind = Kind::Track;
  f.texts[0] = event.group;
  f.texts[1] = event.customText;
  if (event.sessionID) {
    f.header.flags |= kHasSession;
    f.texts[2] = *event.sessionID;
  }
  if (event.customValue) {
    f.header.flags |= kHasValue;
    f.header.number = std::bit_cast<std::int64_t>(*event.customValue);
  }
  if (event.withSession) f.header.flags |= kWithSession;
  return Sized(f);
}

Fields FieldsOf(const EventJob& job) {
  struct Visit {
    Fields operator()(const CustomEvent& e) const {
      Fields f;
      f.header.kind = Kind::Line;
      f.texts[0] = e.evnt;
      if (e.sessionID) {
        f.header.flags |= kHasSession;
        f.texts[1] = *e.sessionID;
      }
      return Sized(f);
    }
    Fields operator()(const EventTrackJob& j) const { return FieldsOf(ViewOf(j)); }
    Fields operator()(const SessionStartJob& j) const {
      Fields f;
      f.header.kind = Kind::SessionStart;
      f.texts[0] = j.sessionID;
      f.header.number = j.seq;
      f.header.ticks = j.startTime.time_since_epoch().count();
      return Sized(f);
    }
  };
  return std::visit(Visit{}, job);
}

void Write(const Fields& f, std::byte* at) noexcept {
  std::memcpy(at, &f.header, sizeof(Header));
  std::byte* text = at + sizeof(Header);
  for (const std::string_view t : f.texts) {
    if (!t.empty()) std::memcpy(text, t.data(), t.size());
    text += t.size();
  }
}

std::size_t SizeAt(const std::byte* at) noexcept {
  std::uint32_t size = 0;
  std::memcpy(&size, at, sizeof size);
  return size;
}

View::View(const std::byte* at) noexcept {
  std::memcpy(&header, at, sizeof(Header));
  const char* text = reinterpret_cast<const char*>(at + sizeof(Header));
  for (std::size_t i = 0; i < kTexts; ++i) {
    texts[i] = std::string_view(text, header.lengths[i]);
    text += header.lengths[i];
  }
}

EventTrackView View::Track() const noexcept {
  EventTrackView event{texts[0], texts[1], std::nullopt, std::nullopt, (header.flags & kWithSession) != 0};
  if ((header.flags & kHasValue) != 0) event.customValue = std::bit_cast<double>(header.number);
  if ((header.flags & kHasSession) != 0) event.sessionID = texts[2];
  return event;
}

EventJob View::Job() const {
  const bool hasSession = (header.flags & kHasSession) != 0;
  switch (header.kind) {
    case Kind::Line:
      return hasSession ? CustomEvent(std::string(texts[0]), std::string(texts[1]))
                        : CustomEvent(std::string(texts[0]));
    case Kind::Track: {
      const EventTrackView event = Track();
      EventTrackInfo info{std::string(event.group), std::string(event.customText), event.customValue, std::nullopt};
      if (event.sessionID) info.SessionID = std::string(*event.sessionID);
      return EventTrackJob{std::move(info), event.withSession};
    }
    case Kind::SessionStart:
      break;
  }
  return SessionStartJob{std::string(texts[0]), Platform::Instant(Platform::Ticks(header.ticks)), header.number};
}

}  // namespace Quenwick::Tracker::JobRecord
