# Writes OUT: the library's link time in seconds since 1970-01-01 UTC.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  string(TIMESTAMP epoch "%s" UTC)
endif()
set(text "// Generated at link time; do not edit.\n#include <cstdint>\nnamespace Quenwick::Platform { extern const std::int64_t kLinkTimeUnixSeconds = ${epoch}; }\n")
file(WRITE "${OUT}" "${text}")
