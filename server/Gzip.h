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
std::string Gzip(std::string_view plain);

}  // namespace Quenwick::Server

#endif  // QWSERVER_GZIP_H
