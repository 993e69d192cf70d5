#ifndef QUENWICK_PLATFORM_CURL_HTTP_CLIENT_TESTING_H
#define QUENWICK_PLATFORM_CURL_HTTP_CLIENT_TESTING_H

#include <string>

// Internal seam for tests only: no host setting or environment variable reaches
// it. The library itself trusts the platform's certificate store alone.
namespace Quenwick::Platform::Testing {

// Adds the certificate authorities of a PEM file to those the platform trusts,
// for every later https request of the process; an empty path removes them.
// Verification of the peer and of its host name stays on either way.
void SetExtraCertificateAuthority(const std::string& pemFile);

}  // namespace Quenwick::Platform::Testing

#endif  // QUENWICK_PLATFORM_CURL_HTTP_CLIENT_TESTING_H
