#include "Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "FormDecoding.h"

namespace Quenwick::Server {
namespace {

// Frees the zlib state even when a Refusal leaves the loop. Copying is barred because two owners
// would free the same state.
struct Inflater {
  z_stream stream{};
  Inflater() {
    // 16 + MAX_WBITS: gzip wrapper only, no raw or zlib streams.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw Refusal(500, "zlib refused to start");
  }
  ~Inflater() { inflateEnd(&stream); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

std::string Gunzip(std::string_view compressed, std::size_t limit) {
  if (compressed.empty()) throw Refusal(400, "empty gzip data");
  std::string out;
  std::array<char, 64 * 1024> chunk{};
  std::size_t offset = 0;
  // Concatenated members form one valid gzip file; inflate them in turn.
  while (offset < compressed.size()) {
    Inflater inflater;
    z_stream& z = inflater.stream;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + offset));
    z.avail_in = static_cast<uInt>(compressed.size() - offset);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      status = inflate(&z, Z_NO_FLUSH);
      // No input is left and the end of the member was not reached.
      if (status == Z_BUF_ERROR && z.avail_in == 0) throw Refusal(400, "gzip data is truncated");
      if (status != Z_OK && status != Z_STREAM_END) throw Refusal(400, "gzip data is corrupt");
      const std::size_t produced = chunk.size() - z.avail_out;
      // Tested before appending, so `out` never grows past the limit. It holds the output of all
      // members, so the limit applies to their sum.
      if (out.size() + produced > limit) throw Refusal(413, "uncompressed log is larger than the limit");
      out.append(chunk.data(), produced);
    }
    // What zlib left unread belongs to the next member: with 100 bytes in all and 30 unread, it
    // starts at 70.
    offset = compressed.size() - z.avail_in;
  }
  return out;
}

std::string GunzipStart(std::string_view compressed, std::size_t want, std::size_t limit, bool& whole) {
  Inflater inflater;
  z_stream& z = inflater.stream;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::string out(std::min(want, limit), '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int status = Z_OK;
  while (z.avail_out > 0 && status != Z_STREAM_END) {
    status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_BUF_ERROR && z.avail_in == 0) throw Refusal(400, "gzip data is truncated");
    if (status != Z_OK && status != Z_STREAM_END) throw Refusal(400, "gzip data is corrupt");
  }
  out.resize(out.size() - z.avail_out);
  whole = status == Z_STREAM_END && z.avail_in == 0;
  if (whole) return out;
  if (compressed.size() < 18) throw Refusal(400, "gzip data is truncated");
  // The trailer's size is that of the last member modulo 2^32, never more
  // than the whole: above the limit, so is the log.
  const auto* tail = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4);
  const std::uint32_t lastSize = tail[0] | (tail[1] << 8) | (tail[2] << 16) | (std::uint32_t{tail[3]} << 24);
  if (lastSize > limit) throw Refusal(413, "uncompressed log is larger than the limit");
  return out;
}

std::string Gzip(std::string_view plain) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw Refusal(500, "zlib refused to start");
  }
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room to end
  // the stream.
  std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw Refusal(500, "gzip compression failed");
  return out;
}

}  // namespace Quenwick::Server
