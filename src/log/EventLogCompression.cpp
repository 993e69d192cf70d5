// The event log as one gzip member, for the upload.
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "log/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"

namespace Quenwick::Tracker {
namespace {

// Frees the stream on every path.
class GzipStream {
 public:
  GzipStream() {
    // 15 window bits plus 16 asks zlib for the gzip wrapper instead of zlib's own.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      // A throwing constructor means the destructor does not run, so deflateEnd is called only for
      // a stream that was set up.
      throw std::runtime_error("the compressor could not be set up");
    }
  }
  ~GzipStream() { deflateEnd(&stream); }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Call it once per object, because the finished stream is not reset.
  std::vector<std::uint8_t> Compress(const std::string& data) {
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[65536];
    std::size_t offset = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (stream.avail_in == 0 && offset < data.size()) {
        // avail_in is a uInt, so larger input goes in pieces: with 32 bits, 5 GiB is handed over
        // as 4294967295 and then 1073741825 bytes.
        const std::size_t chunk = std::min<std::size_t>(data.size() - offset, std::numeric_limits<uInt>::max());
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
        stream.avail_in = static_cast<uInt>(chunk);
        offset += chunk;
      }
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      // Z_FINISH starts once the last piece is handed over and repeats until zlib reports the end.
      // Empty data asks for it at once and still gives a complete gzip member.
      status = deflate(&stream, offset == data.size() ? Z_FINISH : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR) throw std::runtime_error("the compressor failed");
      out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    }
    return out;
  }

 private:
  z_stream stream{};
};

}  // namespace

std::optional<std::vector<std::uint8_t>> EventLog::CompressFile() noexcept {
  auto compressed = CompressFileForUpload();
  if (!compressed) return std::nullopt;
  return std::move(compressed->bytes);
}

std::optional<EventLog::CompressedLog> EventLog::CompressFileForUpload() noexcept {
  try {
    std::optional<std::string> content;
    {
      Platform::NamedMutexLock logLock(Mutexes::FullName(Mutexes::kLog));
      content = Platform::ReadWholeFile(FileHandler::PathOf(FileHandler::kLogFile));
    }
    if (!content)
      throw std::runtime_error("the event log " + FileHandler::PathOf(FileHandler::kLogFile) + " does not exist");
    GzipStream gzip;
    CompressedLog compressed;
    compressed.bytes = gzip.Compress(*content);
    compressed.headerLine = content->substr(0, content->find("\r\n"));
    compressed.length = content->size();
    return compressed;
  } catch (const std::exception& e) {
    FileHandler::LogError("GZIP Compression", e.what());
  } catch (...) {
    FileHandler::LogError("GZIP Compression", "unknown failure");
  }
  return std::nullopt;
}

}  // namespace Quenwick::Tracker
