#include "ProtocolClient.h"

#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace Quenwick::ServerTesting {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test client: ") + what);
}

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Key NewRsaKey(unsigned bits) {
  // The cast matters because this function is variadic and reads the bit count as a size_t.
  EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  Check(raw != nullptr, "keygen");
  return Key(raw);
}

std::string ModulusText(EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  Check(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1, "modulus");
  // One spare zero byte goes in front, and it is dropped below when the modulus starts with a
  // clear top bit. A 1024-bit modulus has that bit set, so its 128 bytes stay 129 and give 172
  // characters of Base64.
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(n)) + 1, '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(bytes.data()) + 1);
  BN_free(n);
  if ((static_cast<unsigned char>(bytes[1]) & 0x80) == 0) bytes.erase(0, 1);
  return Base64(bytes);
}

// The text carries the modulus alone, so the exponent is fixed at 65537. A leading zero byte from
// ModulusText does no harm, as BN_bin2bn reads an unsigned big-endian number.
Key PublicKeyFromModulusText(const std::string& base64) {
  const std::string bytes = Unbase64(base64);
  BIGNUM* n = BN_bin2bn(U(bytes), static_cast<int>(bytes.size()), nullptr);
  BIGNUM* e = BN_new();
  BN_set_word(e, 65537);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
  // The builder refers to n and e until this call, so they may be freed only after it.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  const bool ok = EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(n);
  BN_free(e);
  Check(ok, "public key");
  return Key(key);
}

std::string Sign(EVP_PKEY* key, const std::string& message) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t length = 0;
  Check(EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1, "sign init");
  Check(EVP_DigestSign(ctx, nullptr, &length, U(message), message.size()) == 1, "sign size");
  std::string signature(length, '\0');
  Check(
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length, U(message), message.size()) == 1,
      "sign");
  EVP_MD_CTX_free(ctx);
  signature.resize(length);
  return signature;
}

// A key that cannot be used and a signature that does not match both give false, not an exception.
bool Verify(EVP_PKEY* key, const std::string& message, const std::string& signature) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx, U(signature), signature.size(), U(message), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

std::string Base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), U(bytes), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string Unbase64(const std::string& text) {
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), U(text), static_cast<int>(text.size()));
  Check(length >= 0, "Base64");
  std::size_t size = static_cast<std::size_t>(length);
  if (text.size() >= 1 && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  bytes.resize(size);
  return bytes;
}

std::string PercentEncode(const std::string& value) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[b >> 4]);
      out.push_back(digits[b & 15]);
    }
  }
  return out;
}

std::string GzipBytes(const std::string& text) {
  z_stream z{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own.
  Check(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflate init");
  // With room for the worst case, a single deflate call can finish the stream, so any result but
  // Z_STREAM_END is an error.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  Check(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate");
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Offsets count bytes from the start of the body, not of the whole payload. Section A with lines x
// and y, then B with z, gives the index "*A#0*B#10", since "****A\nx\ny\n" is 10 bytes long. The
// very last line gets no newline.
std::string MakePayload(const std::vector<std::pair<std::string, std::vector<std::string>>>& sections) {
  std::string index, body;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    index += "*" + sections[s].first + "#" + std::to_string(body.size());
    body += "****" + sections[s].first + "\n";
    for (std::size_t l = 0; l < sections[s].second.size(); ++l) {
      body += sections[s].second[l];
      if (!(s + 1 == sections.size() && l + 1 == sections[s].second.size())) body += "\n";
    }
  }
  return index + "\n" + body;
}

// The offsets follow the values: with logSeq 5 the index is
// "*CONFIG#0*LOGINFO#34*INSTRUCTIONS#67", and a two-digit logSeq moves the last two on by one. An
// empty features leaves the FTlist line out altogether.
std::string SyncPayload(long logSeq, int sendReachOut, const std::string& features) {
  std::vector<std::string> instructions{"SendReachOut:" + std::to_string(sendReachOut)};
  if (!features.empty()) instructions.push_back("FTlist:" + features);
  return MakePayload({{"CONFIG", {"LOGSEQ:" + std::to_string(logSeq), "PRIVACYMODE:0"}},
                      {"LOGINFO", {"SESSIONS:2", "RUNTIME:5"}},
                      {"INSTRUCTIONS", instructions}});
}

std::string RegistrationPayload() {
  return MakePayload({{"CONFIG", {"LOGSEQ:0", "PRIVACYMODE:0"}},
                      {"PRODINFO",
                       {"PRODVERSION:1.5", "PRODBUILDNUM:77", "PRODEDITION:Pro", "PRODUCTLANGUAGE:en",
                        "BUILDKEY:ABCDEFGHIJKLMNOPQRSTUVWX"}},
                      {"SYSINFO",
                       {"CPUARCHITECTURE:9", "OS:Linux 6.1 (Bürö)", "OSWORDLENGTH :64", "RAM:16 GB", "SCREENCOUNT:2",
                        "CURRENTCULTURE:1031"}},
                      {"INSTRUCTIONS", {"SendReachOut:1"}}});
}

HttpAnswer Post(int port, const std::string& path, const std::string& body, const std::string& contentType,
                const std::string& cookie, bool tls) {
  // Each call has a client of its own, so no cookie or connection carries over; callers pass the
  // cookie on themselves.
  httplib::Client client(std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port));
  client.enable_server_certificate_verification(false);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(20, 0);
  httplib::Headers headers;
  if (!cookie.empty()) headers.emplace("Cookie", cookie);
  const auto result = client.Post(path.c_str(), headers, body, contentType.c_str());
  HttpAnswer answer;
  if (!result) return answer;
  answer.status = result->status;
  answer.body = result->body;
  const std::string setCookie = result->get_header_value("Set-Cookie");
  // Keeps only the name and value: "SID=1; Path=/" becomes "SID=1". Without the header the text is
  // empty and stays so.
  answer.cookie = setCookie.substr(0, setCookie.find(';'));
  return answer;
}

Installation::Installation(int serverPort, std::string product, std::string basePath)
    : port(serverPort), productId(std::move(product)), base(std::move(basePath)), key(NewRsaKey()) {}

Installation::Installation(int serverPort, std::string product, std::string basePath, EVP_PKEY* sharedKey)
    : port(serverPort), productId(std::move(product)), base(std::move(basePath)), key(sharedKey) {
  // The key member frees one reference when it is destroyed, so it needs one of its own; without
  // this the caller's key would be freed under it.
  EVP_PKEY_up_ref(sharedKey);
}

HttpAnswer Installation::Register(const std::string& reqdata) {
  const std::string form = Encode({{"rtype", "newreg"},
                                   {"productid", productId},
                                   {"pubkey", ModulusText(key.get())},
                                   {"timestamp", timestamp.empty() ? NextTimestamp() : timestamp},
                                   {"fingerprint", fingerprint},
                                   {"sdkversion", sdkVersion},
                                   {"reqdata", reqdata}});
  HttpAnswer answer = Send(form);
  if (answer.status != 200) return answer;
  // Setting lines, then one final line that is not read.
  const auto last = answer.body.rfind('\n');
  std::string lines = last == std::string::npos ? "" : answer.body.substr(0, last);
  std::size_t start = 0;
  while (start <= lines.size()) {
    auto end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    const auto colon = line.find(':');
    if (colon != std::string::npos && colon > 0) registrationSettings[line.substr(0, colon)] = line.substr(colon + 1);
    start = end + 1;
  }
  clientId = registrationSettings["clientid"];
  serverKeyText = registrationSettings["serverkey"];
  return answer;
}

std::string Sha256Digest(const std::string& bytes) {
  std::string hash(32, '\0');
  unsigned int length = 0;
  Check(EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(hash.data()), &length, EVP_sha256(),
                   nullptr) == 1,
        "digest");
  return hash;
}

std::string RawEncrypt(const std::string& modulusText, const std::string& block) {
  const Key server = PublicKeyFromModulusText(modulusText);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, server.get(), nullptr);
  std::string cipher(block.size(), '\0');
  std::size_t size = cipher.size();
  const bool ok =
      ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
      EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &size, U(block), block.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  Check(ok, "raw encrypt");
  return cipher;
}

std::string Installation::PenCode(const std::string& key24, const std::string& signedText) const {
  const std::string data = key24 + Sha256Digest(signedText);
  std::string block(128, '\0');
  block[0] = '\x02';
  const std::size_t filler = 128 - 2 - data.size();
  for (std::size_t i = 0; i < filler; ++i) {
    unsigned char r = 0;
    do {
      RAND_bytes(&r, 1);
    } while (r == 0 || r == 255);
    block[1 + i] = static_cast<char>(r);
  }
  block[1 + filler] = '\0';
  block.replace(2 + filler, data.size(), data);
  return Base64(RawEncrypt(serverKeyText, block));
}

std::map<std::string, std::string> Installation::FormFields(const std::string& rtype,
                                                            const std::string& reqdata) const {
  const std::string stamp = timestamp.empty() ? NextTimestamp() : timestamp;
  const std::string signedText = rtype + productId + clientId + stamp + fingerprint + sdkVersion + reqdata;
  return {{"rtype", rtype},
          {"productid", productId},
          {"clientid", clientId},
          {"timestamp", stamp},
          {"fingerprint", fingerprint},
          {"sdkversion", sdkVersion},
          {"reqdata", reqdata},
          {"mcode", Base64(Sign(key.get(), signedText))},
          {"pencode", PenCode(buildKey, signedText)}};
}

std::string NextTimestamp() {
  // Seconds with a fraction, as the library writes them; the counter keeps two
  // requests of one moment apart, as the library's clock ticks would.
  static std::atomic<unsigned> counter{0};
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return std::to_string(now) + "." + std::to_string(++counter);
}

std::string Installation::Encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string form;
  for (const auto& [name, value] : fields) {
    if (!form.empty()) form += "&";
    // Fields keep the order they are given in, and rtype alone is written without
    // percent-encoding.
    form += name + "=" + (name == "rtype" ? value : PercentEncode(value));
  }
  return form;
}

std::string Installation::Form(const std::string& rtype, const std::string& reqdata) const {
  // The map sorts by name, so the fields are listed again below to put them in the order of the
  // request.
  auto fields = FormFields(rtype, reqdata);
  return Encode({{"rtype", fields["rtype"]},
                 {"productid", fields["productid"]},
                 {"clientid", fields["clientid"]},
                 {"timestamp", fields["timestamp"]},
                 {"fingerprint", fields["fingerprint"]},
                 {"sdkversion", fields["sdkversion"]},
                 {"reqdata", fields["reqdata"]},
                 {"mcode", fields["mcode"]},
                 {"pencode", fields["pencode"]}});
}

HttpAnswer Installation::Send(const std::string& form, const std::string& cookie) const {
  return Post(port, base + "/req1", form, "application/x-www-form-urlencoded", cookie, tls);
}

// The newline before the signature is not part of the signed text: in "a\nb\nSIG" the signature
// covers "a\nb". Before a registration has brought the server key, the result is empty.
std::optional<std::string> Installation::VerifiedText(const std::string& answer) const {
  const auto last = answer.rfind('\n');
  if (last == std::string::npos || serverKeyText.empty()) return std::nullopt;
  const std::string text = answer.substr(0, last);
  const Key server = PublicKeyFromModulusText(serverKeyText);
  if (!Verify(server.get(), text, Unbase64(answer.substr(last + 1)))) return std::nullopt;
  return text;
}

std::string Installation::UploadBody(const std::string& gzip, EVP_PKEY* signer) const {
  // Must match the boundary in the content type that Upload sends. The delimiters in the body add
  // two hyphens in front of it, and the closing one two more at the end.
  const std::string boundary = "----------ThIs_Is_tHe_bouNdaRY_$";
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"auth\"\r\n\r\n" +
         Base64(Sign(signer != nullptr ? signer : key.get(), gzip)) + "\r\n" + "--" + boundary +
         "\r\nContent-Disposition: form-data; name=\"logdata\"; filename=\"qwlog.txt\"\r\nContent-Type: "
         "application/octet-stream\r\n\r\n" +
         gzip + "\r\n--" + boundary + "--\r\n";
}

HttpAnswer Installation::Upload(const std::string& url, const std::string& body, const std::string& cookie) const {
  // "http://127.0.0.1:PORT/kt.req/upload?cid=..." -> the path and query.
  const auto slash = url.find('/', url.find("://") + 3);
  // Only the path and query of the URL are used; host and port come from this object, so after
  // UsePort the upload goes to the other server.
  return Post(port, url.substr(slash), body, "multipart/form-data; boundary=----------ThIs_Is_tHe_bouNdaRY_$", cookie,
              tls);
}

}  // namespace Quenwick::ServerTesting
