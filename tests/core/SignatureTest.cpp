// Signatures of the client and their check, against the openssl tool as an
// independent verifier with the key rebuilt from the key texts alone.
#include <gtest/gtest.h>

#include "config/DataFolder.h"
#include "core/Common.h"
#include "core/ConfigurationObj.h"
#include "core/OpenSslTool.h"
#include "platform/Base64.h"

namespace Quenwick::Tracker {
namespace {

using Platform::Base64Decode;
using Platform::Base64Encode;

using Testing::OpenSslTool;

class SignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { key = new PrivateKeyTexts(GenerateKeyTexts(1024)); }
  static void TearDownTestSuite() { delete key; }

  void LoadClientState(const PrivateKeyTexts& texts) {
    auto config = std::make_shared<Config::ConfigurationObj>();
    config->Update([&](Config::ConfigurationValues& v) {
      v.PRKModulus = texts.modulus;
      v.PRKExponent = texts.exponent;
      v.PRKp = texts.p;
      v.PRKq = texts.q;
      v.PRKdP = texts.dP;
      v.PRKdQ = texts.dQ;
      v.PRKqInv = texts.qInv;
    });
    AppState::Get().SetConfigObj(config);
  }

  static PrivateKeyTexts* key;
  Testing::DataFolder folder;
  OpenSslTool tool{folder.Path()};
};

PrivateKeyTexts* SignatureTest::key = nullptr;

// Prepends zero bytes to the number of a key text.
std::string WithLeadingZeros(const std::string& text, std::size_t zeros) {
  Bytes bytes(zeros, 0);
  const auto number = Base64Decode(text);
  bytes.insert(bytes.end(), number->begin(), number->end());
  return Base64Encode(bytes);
}

TEST_F(SignatureTest, SignsTextsThatTheToolVerifiesAndVerifiesThemItself) {
  LoadClientState(*key);
  const std::string pem = tool.PublicKeyPem(key->modulus);
  for (const std::string text : {"rtype=sync&productid=42&clientid=abc", "Grüße aus Köln – 東京 🎉", ""}) {
    SCOPED_TRACE(text);
    const std::string signature = Common::CreateSignature(text);
    EXPECT_EQ(signature.size(), 172u);  // 128 bytes
    EXPECT_TRUE(tool.VerifySha256(pem, text, signature));
    EXPECT_FALSE(tool.VerifySha256(pem, text + "x", signature));  // the verifier is not vacuous
    EXPECT_TRUE(Common::VerifySignature(signature, text, key->modulus));
    EXPECT_FALSE(Common::VerifySignature(signature, text + "x", key->modulus));
  }
  const Bytes upload = {0x1f, 0x8b, 0x08, 0x00, 0xff, 0x00};
  EXPECT_TRUE(tool.VerifySha256(pem, std::string(upload.begin(), upload.end()), Common::CreateSignature(upload)));
}

TEST_F(SignatureTest, KeyTextsAreMinimalTwosComplementAndLeadingZerosDoNoHarm) {
  // The 1024-bit modulus has its top bit set: one sign byte, 129 bytes.
  const auto modulus = Base64Decode(key->modulus);
  ASSERT_TRUE(modulus);
  EXPECT_EQ(modulus->size(), 129u);
  EXPECT_EQ((*modulus)[0], 0x00);
  EXPECT_GE((*modulus)[1], 0x80);
  EXPECT_EQ(key->modulus.size(), 172u);

  PrivateKeyTexts padded = *key;
  for (std::string* text :
       {&padded.modulus, &padded.exponent, &padded.p, &padded.q, &padded.dP, &padded.dQ, &padded.qInv}) {
    *text = WithLeadingZeros(*text, 3);
  }
  const std::string text = "sign me";
  const std::string signature = Common::CreateSignatureWith(padded, AsBytes(text));
  // PKCS#1 v1.5 signatures are deterministic: the same key signs the same.
  EXPECT_EQ(signature, Common::CreateSignatureWith(*key, AsBytes(text)));
  EXPECT_TRUE(tool.VerifySha256(tool.PublicKeyPem(padded.modulus), text, signature));
  EXPECT_TRUE(Common::VerifySignature(signature, text, padded.modulus));
}

TEST(KeyTextTest, WritesMinimalSignedBytes) {
  const struct {
    unsigned long number;
    const char* text;
  } cases[] = {
      {0, "AA=="},       // 00
      {0x7F, "fw=="},    // 7F
      {0x80, "AIA="},    // 00 80: sign byte
      {0x0100, "AQA="},  // 01 00
      {65537, "AQAB"},   // 01 00 01
      {0xFFFF, "AP//"},  // 00 FF FF
  };
  const auto bigEndian = [](unsigned long number) {
    Bytes bytes;
    for (; number != 0; number >>= 8) bytes.insert(bytes.begin(), static_cast<std::uint8_t>(number & 0xFF));
    return bytes;
  };
  const auto valueOf = [](const Bytes& bytes) {
    unsigned long value = 0;
    for (const std::uint8_t b : bytes) value = value << 8 | b;
    return value;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyTextOf(bigEndian(c.number)), c.text) << c.number;
    EXPECT_EQ(valueOf(NumberOfKeyText(c.text)), c.number);
  }
  // Leading zero bytes of a number never reach its text.
  EXPECT_EQ(KeyTextOf(Bytes{0, 0, 0x80}), "AIA=");
  EXPECT_EQ(KeyTextOf(Bytes{0, 0}), "AA==");
  EXPECT_THROW(NumberOfKeyText("not base64!"), std::runtime_error);
  EXPECT_THROW(NumberOfKeyText(""), std::runtime_error);
}

TEST_F(SignatureTest, FailuresFallBackAndAreLoggedWithoutTheKey) {
  // No client state: the text form hands its input back, the byte form throws.
  EXPECT_EQ(Common::CreateSignature(std::string("payload")), "payload");
  EXPECT_THROW(Common::CreateSignature(Bytes{1, 2, 3}), std::runtime_error);
  EXPECT_NE(folder.DebugLog().find("CreateSignature(string s)"), std::string::npos);
  EXPECT_NE(folder.DebugLog().find("CreateSignature(byte[] s)"), std::string::npos);

  // A mismatch is an answer, not a failure: no line.
  LoadClientState(*key);
  const std::string signature = Common::CreateSignature("a");
  const std::string before = folder.DebugLog();
  EXPECT_FALSE(Common::VerifySignature(signature, "b", key->modulus));
  EXPECT_FALSE(Common::VerifySignature(Base64Encode(Bytes(10, 7)), "a", key->modulus));  // wrong length
  EXPECT_EQ(folder.DebugLog(), before);

  EXPECT_FALSE(Common::VerifySignature("%%%", "a", key->modulus));
  EXPECT_FALSE(Common::VerifySignature(signature, "a", "no key"));
  const std::string log = folder.DebugLog();
  EXPECT_NE(log.find("VerifySignature"), std::string::npos);
  EXPECT_EQ(log.find(key->exponent), std::string::npos);
}

}  // namespace
}  // namespace Quenwick::Tracker
