// The platform's cryptographic primitives against published and recorded
// answers, the same on every platform: what the Windows build checks in place
// of the openssl tool, which Wine does not have, and what the Linux build
// checks beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Base64.h"
#include "platform/Crypto.h"

namespace Quenwick::Platform {
namespace {

std::string Hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(CryptoPrimitives, DigestsGiveThePublishedAnswers) {
  EXPECT_EQ(Hex(Crypto::Sha256(AsBytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(Crypto::Sha256(AsBytes(""))), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(Crypto::Md5(AsBytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(Crypto::Md5(AsBytes(""))), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(CryptoPrimitives, RandomBytesFillTheWholeBuffer) {
  // 64 zero bytes from a working source have a chance of 2^-512.
  std::vector<std::uint8_t> first(64, 0), second(64, 0);
  Crypto::RandomBytes(first);
  Crypto::RandomBytes(second);
  EXPECT_NE(first, std::vector<std::uint8_t>(64, 0));
  EXPECT_NE(first, second);
  Crypto::RandomBytes(std::span<std::uint8_t>());  // nothing asked, nothing done
}

// Answers recorded with `openssl enc -des-ede-cbc -K <key> -iv 0000000000000000`.
TEST(CryptoPrimitives, TwoKeyTripleDesMatchesRecordedAnswersAndRoundTrips) {
  const std::array<std::uint8_t, 16> key{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                         0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  const Crypto::TripleDes des(key);
  struct Case {
    std::string plain;
    std::string cipherHex;
  };
  const std::vector<Case> cases = {
      {"", "2e24eeb85aef49ae"},                          // one block of filling alone
      {"Quenwick", "91b78fcc607fb8dd732e8621d815df1b"},  // a whole block, then a block of filling
      {"two-key TripleDES, 27 bytes", "8077dce66852de84b82cb395ed2a09c72cc8f0eb167df2b5cb88c36269305587"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    const Bytes cipher = des.Encrypt(AsBytes(c.plain));
    EXPECT_EQ(Hex(cipher), c.cipherHex);
    const Bytes plain = des.Decrypt(cipher);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), c.plain);
  }
}

TEST(CryptoPrimitives, TripleDesRefusesBrokenCipherTexts) {
  const std::array<std::uint8_t, 16> key{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                         0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  const Crypto::TripleDes des(key);
  Bytes cipher = FromHex("91b78fcc607fb8dd732e8621d815df1b");
  EXPECT_THROW(des.Decrypt(ByteView(cipher).first(15)), std::exception) << "not whole blocks";
  EXPECT_THROW(des.Decrypt(ByteView()), std::exception) << "no block";
  // The last block decrypts to other filling: refused, as a bad filling.
  cipher[15] ^= 0x01;
  EXPECT_THROW(des.Decrypt(cipher), std::exception);
  // Another key reads the filling as junk too.
  std::array<std::uint8_t, 16> other = key;
  other[0] ^= 0x02;
  EXPECT_THROW(Crypto::TripleDes(other).Decrypt(FromHex("91b78fcc607fb8dd732e8621d815df1b")), std::exception);
}

TEST(CryptoPrimitives, Base64KeepsTheStrictForm) {
  EXPECT_EQ(Base64Encode(AsBytes("")), "");
  EXPECT_EQ(Base64Encode(AsBytes("f")), "Zg==");
  EXPECT_EQ(Base64Encode(AsBytes("fo")), "Zm8=");
  EXPECT_EQ(Base64Encode(AsBytes("foo")), "Zm9v");
  const Bytes all = [] {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
  }();
  const std::string long64 = Base64Encode(all);
  EXPECT_EQ(long64.find_first_of("\r\n"), std::string::npos) << "no line breaks, however long";
  EXPECT_EQ(Base64Decode(long64), all);

  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"", true},          {"Zg==", true},  {"Zm8=", true},  {"Zm9v", true},    {"+/+/", true},
      {"Zg=", false},      {"Zg", false},   {"Z===", false}, {"Zm9v\n", false}, {"Zm 9", false},
      {"Zg==Zg==", false}, {"Z=g=", false}, {"Zm9-", false}, {"Zm9_", false},   {"\r\nZm9v", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64Decode(c.text).has_value(), c.accepted);
  }
}

// The EMSA-PKCS1-v1_5 block of a SHA-256 digest for a k-byte modulus.
Bytes Pkcs1Sha256Block(ByteView digest, std::size_t k) {
  static const std::uint8_t kDigestInfo[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                             0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  Bytes block{0x00, 0x01};
  block.insert(block.end(), k - 3 - sizeof kDigestInfo - digest.size(), 0xFF);
  block.push_back(0x00);
  block.insert(block.end(), std::begin(kDigestInfo), std::end(kDigestInfo));
  block.insert(block.end(), digest.begin(), digest.end());
  return block;
}

// A generated key signs; the signature verifies, and the raw public operation
// on it gives back exactly the PKCS#1 block of the text's digest: key
// generation, signing, verification and raw RSA checked against each other.
TEST(CryptoPrimitives, GeneratedKeysSignVerifyAndOpenUnderRawRsa) {
  const Crypto::RsaPrivateKeyParts key = Crypto::GenerateRsaKey(1024);
  ASSERT_EQ(key.n.size(), 128u);
  EXPECT_NE(key.n[0], 0) << "no leading zero bytes";
  EXPECT_EQ(key.n.back() & 1, 1);
  for (const Bytes* part : {&key.d, &key.p, &key.q, &key.dP, &key.dQ, &key.qInv}) {
    ASSERT_FALSE(part->empty());
    EXPECT_TRUE(part->size() == 1 || (*part)[0] != 0);
  }
  EXPECT_LE(key.p.size(), 64u);
  EXPECT_LE(key.q.size(), 64u);

  const Crypto::RsaSigningKey signer(key);
  const std::string text = "product=demo&client=42";
  const Bytes signature = signer.SignSha256(AsBytes(text));
  ASSERT_EQ(signature.size(), 128u);
  EXPECT_TRUE(Crypto::VerifySha256(key.n, signature, AsBytes(text)));
  EXPECT_FALSE(Crypto::VerifySha256(key.n, signature, AsBytes(text + " ")));
  Bytes tampered = signature;
  tampered[40] ^= 0x10;
  EXPECT_FALSE(Crypto::VerifySha256(key.n, tampered, AsBytes(text)));
  EXPECT_FALSE(Crypto::VerifySha256(key.n, ByteView(signature).first(127), AsBytes(text))) << "short signature";

  EXPECT_EQ(Crypto::RawRsaPublic(key.n, signature), Pkcs1Sha256Block(Crypto::Sha256(AsBytes(text)), 128));
  // Leading zeros of the modulus do no harm.
  Bytes padded{0, 0};
  padded.insert(padded.end(), key.n.begin(), key.n.end());
  EXPECT_TRUE(Crypto::VerifySha256(padded, signature, AsBytes(text)));
  EXPECT_EQ(Crypto::RawRsaPublic(padded, signature), Crypto::RawRsaPublic(key.n, signature));
  // A block at or above the modulus, or of another length, is refused.
  EXPECT_THROW(Crypto::RawRsaPublic(key.n, key.n), std::exception);
  EXPECT_THROW(Crypto::RawRsaPublic(key.n, ByteView(signature).first(127)), std::exception);
}

// The signing key copes with parts as they come from the key texts: leading
// zero bytes on any of them.
TEST(CryptoPrimitives, SigningTakesPartsWithLeadingZeros) {
  Crypto::RsaPrivateKeyParts key = Crypto::GenerateRsaKey(1024);
  const Bytes plainSignature = Crypto::RsaSigningKey(key).SignSha256(AsBytes("x"));
  for (Bytes* part : {&key.n, &key.d, &key.p, &key.q, &key.dP, &key.dQ, &key.qInv}) part->insert(part->begin(), 0);
  EXPECT_EQ(Crypto::RsaSigningKey(key).SignSha256(AsBytes("x")), plainSignature) << "PKCS#1 v1.5 is deterministic";
}

}  // namespace
}  // namespace Quenwick::Platform
