#ifndef QWSERVER_GZIP_H
#define QWSERVER_GZIP_H

#include <cstddef>
#include <string>
#include <string_view>

namespace Quenwick::Server {

// Inflates gzip data, refusing (Refusal 400) anything that is not one or more
// complete gzip members, and refusing (413) output beyond `limit` bytes so that
// a small bomb cannot fill the memory.
std::string Gunzip(std::string_view compressed, std::size_t limit);
// The first `want` bytes of the inflated data (all of it when shorter), read
// without inflating the rest: refuses (400) data that does not start as gzip
// or breaks off before, and (413) data whose trailer tells a size beyond
// `limit`. Sets `whole` when the data ended within those bytes.
std::string GunzipStart(std::string_view compressed, std::size_t want, std::size_t limit, bool& whole);
std::string Gzip(std::string_view plain);

}  // namespace Quenwick::Server

#endif  // QWSERVER_GZIP_H
