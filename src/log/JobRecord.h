#ifndef QUENWICK_LOG_JOB_RECORD_H
#define QUENWICK_LOG_JOB_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log/Events.h"

// How the event writer's queue holds a job: a record of a fixed-size header
// and the job's texts back to back, at any byte offset of a chunk.
namespace Quenwick::Tracker::JobRecord {

enum class Kind : std::uint8_t { Line, Track, SessionStart };

// Copied in and out with memcpy: a record starts at any byte offset.
struct Header {
  std::uint32_t size;  // the whole record
  Kind kind;
  std::uint8_t flags;
  std::uint16_t unused;
  std::uint32_t lengths[3];  // of the texts that follow, in their order
  std::int64_t number;       // CustomValue's bits, or the session's first log number
  std::int64_t ticks;        // a session's start time
};

// A record before it is written: its header and views of the texts it will
// hold, which must outlive the Write.
struct Fields {
  Header header{};
  std::string_view texts[3];
  std::size_t size = 0;  // the header's is cut to 32 bits
};

Fields FieldsOf(const EventJob& job);
Fields FieldsOf(const EventTrackView& event);
// Writes the record at `at`, which has record.size bytes (below 4 GiB: a
// record's size is kept in 32 bits).
void Write(const Fields& record, std::byte* at) noexcept;
// The size of the record at `at`, read from its header.
std::size_t SizeAt(const std::byte* at) noexcept;

// A record as it lies in its chunk: its header's values and views of its
// texts, valid while the chunk is.
class View {
 public:
  explicit View(const std::byte* at) noexcept;
  Kind kind() const noexcept { return header.kind; }
  // A custom event (Kind::Track), its texts still in the chunk.
  EventTrackView Track() const noexcept;
  // The job, its texts copied out.
  EventJob Job() const;

 private:
  Header header;
  std::string_view texts[3];
};

}  // namespace Quenwick::Tracker::JobRecord

#endif  // QUENWICK_LOG_JOB_RECORD_H
