#ifndef QUENWICK_LOG_JOB_RECORD_H
#define QUENWICK_LOG_JOB_RECORD_H

#include <cstddef>

#include "log/EventWriter.h"

// How the event writer's queue holds a job: a record of a fixed-size header
// and the job's texts back to back, at any byte offset of a chunk.
namespace Quenwick::Tracker::JobRecord {

// The record's bytes for `job`.
std::size_t SizeOf(const EventJob& job);
// Writes the record at `at`, which has SizeOf(job) bytes (below 4 GiB: a
// record's size is kept in 32 bits).
void Write(const EventJob& job, std::byte* at) noexcept;
// The size of the record at `at`, read from its header.
std::size_t SizeAt(const std::byte* at) noexcept;
// The job the record at `at` holds (its texts copied out).
EventJob Read(const std::byte* at);

}  // namespace Quenwick::Tracker::JobRecord

#endif  // QUENWICK_LOG_JOB_RECORD_H
