#ifndef QWSERVER_REQUESTAUTHENTICATION_H
#define QWSERVER_REQUESTAUTHENTICATION_H

#include <string>
#include <string_view>

#include "Crypto.h"

// The two proofs that every request but a registration carries, both over the
// request's signed text (rtype, product id, client id, timestamp, fingerprint,
// SDK version and reqdata, joined): mcode, the installation's signature of it,
// shows who sent the request; pencode carries the build key with a hash of it,
// encrypted for the server, so that neither can be moved to another request.
// Each throws a Refusal with the status to answer when its proof fails.
namespace Quenwick::Server {

// 400 when mcode is not Base64, 403 when it is no signature of `signedText` by
// the installation's key (its registered Base64 modulus).
void VerifyMcode(const std::string& installationKey, const std::string& signedText, std::string_view mcode);

// What the client reads for every pencode that fails, whatever failed.
inline constexpr const char* kPenCodeRefusal = "pencode refused";

// The build key that pencode carries. pencode is Base64 blocks of 172
// characters, each a raw RSA block for the server's key that decrypts to 0x02,
// non-zero filler, 0x00 and a piece of the data; the pieces joined are the
// build key followed by the SHA-256 of `signedText`. Anything else (text that
// is not such blocks, blocks that do not decrypt to that layout, a hash of
// another text, a build key that is not UTF-8) is one refusal, 403 with
// kPenCodeRefusal for the client and the detail for the log.
std::string DecryptBuildKey(const ServerKeyPair& serverKey, std::string_view pencode, const std::string& signedText);

}  // namespace Quenwick::Server

#endif  // QWSERVER_REQUESTAUTHENTICATION_H
