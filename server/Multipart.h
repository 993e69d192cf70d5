#ifndef QWSERVER_MULTIPART_H
#define QWSERVER_MULTIPART_H

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Quenwick::Server {

// The boundary of a "multipart/form-data; boundary=..." content type (quoted
// or not); nothing for any other type.
std::optional<std::string> MultipartBoundary(std::string_view contentType);

// The parts of a multipart/form-data body by their Content-Disposition name.
// Refuses (400) a body that does not start with the boundary, a part without
// its blank line or name, a name given twice and a body without the closing
// boundary. At most `maxParts` parts are taken.
std::map<std::string, std::string> ParseMultipart(std::string_view body, std::string_view boundary,
                                                  std::size_t maxParts = 16);

// The value of `name` in a request target's query ("/a?x=1&cid=..."),
// percent-decoded; empty when absent or not decodable.
std::string QueryValue(std::string_view target, std::string_view name);

}  // namespace Quenwick::Server

#endif  // QWSERVER_MULTIPART_H
