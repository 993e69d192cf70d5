#ifndef QUENWICK_PLATFORM_WIN32_HTTP_CLIENT_WIN_HTTP_TESTING_H
#define QUENWICK_PLATFORM_WIN32_HTTP_CLIENT_WIN_HTTP_TESTING_H

#include <string>

// Internal seam for tests only (the counterpart of curl/HttpClientTesting.h):
// no host setting or environment variable reaches it. The library itself
// trusts the system's certificate store alone.
namespace Quenwick::Platform::Testing {

// Adds the certificate authorities of a PEM file to the current user's ROOT
// store, for every later https request; an empty path removes those it added.
// Meant for a throw-away Wine prefix: on a real desktop the system asks the
// user before a root goes in. Verification of the peer and of its host name
// stays on either way.
void SetExtraCertificateAuthority(const std::string& pemFile);

}  // namespace Quenwick::Platform::Testing

#endif  // QUENWICK_PLATFORM_WIN32_HTTP_CLIENT_WIN_HTTP_TESTING_H
