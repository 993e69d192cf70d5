// Encryption for the server: each block is decrypted by the openssl tool with
// the private key (raw, no padding) and inspected byte by byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/DataFolder.h"
#include "core/Common.h"
#include "core/OpenSslTool.h"
#include "core/PKCSPad.h"
#include "platform/Base64.h"

namespace Quenwick::Tracker {
namespace {

using Platform::Base64Decode;
using Platform::Base64Encode;

class EncryptStringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { serverKey = new PrivateKeyTexts(GenerateKeyTexts(1024)); }
  static void TearDownTestSuite() { delete serverKey; }

  // Decrypts one 172-character block and checks the layout; returns its data.
  Bytes OpenBlock(const std::string& blockBase64) {
    const Bytes block = tool.RawDecrypt(der, blockBase64);
    EXPECT_EQ(block.size(), 128u);
    if (block.size() != 128u) return {};
    EXPECT_EQ(block[0], 0x02);
    const auto zero = std::find(block.begin() + 1, block.end(), std::uint8_t{0});
    EXPECT_NE(zero, block.end());
    EXPECT_TRUE(std::none_of(block.begin() + 1, zero, [](std::uint8_t b) { return b == 255; }));
    return Bytes(zero + 1, block.end());
  }

  static PrivateKeyTexts* serverKey;
  Testing::DataFolder folder;
  Testing::OpenSslTool tool{folder.Path()};
  std::string der = tool.PrivateKeyDer(*serverKey);
};

PrivateKeyTexts* EncryptStringTest::serverKey = nullptr;

Bytes Hash32() {
  Bytes hash(32);
  for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(0xE0 + i);  // includes 0xFF
  return hash;
}

TEST_F(EncryptStringTest, OneBlockHoldsTheTextThenTheHash) {
  const std::string text = "abcdefghijklmnopqrstuvwx";  // 24 characters: 56 bytes with the hash
  const std::string cipher = Common::EncryptString(text, Hash32(), serverKey->modulus);
  ASSERT_EQ(cipher.size(), 172u);
  Bytes expected(text.begin(), text.end());
  const Bytes hash = Hash32();
  expected.insert(expected.end(), hash.begin(), hash.end());
  const Bytes data = OpenBlock(cipher);
  EXPECT_EQ(data, expected);
  // 128 - 2 - 56 filler bytes.
  EXPECT_EQ(data.size(), 56u);
}

TEST_F(EncryptStringTest, LongDataIsCutInto100BytePieces) {
  std::string text(118, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
  const std::string cipher = Common::EncryptString(text, Hash32(), serverKey->modulus);  // 150 bytes
  ASSERT_EQ(cipher.size(), 344u);
  Bytes all(text.begin(), text.end());
  const Bytes hash = Hash32();
  all.insert(all.end(), hash.begin(), hash.end());
  EXPECT_EQ(OpenBlock(cipher.substr(0, 172)), Bytes(all.begin(), all.begin() + 100));
  EXPECT_EQ(OpenBlock(cipher.substr(172)), Bytes(all.begin() + 100, all.end()));
}

TEST_F(EncryptStringTest, FreshRandomFillerInEveryEncryption) {
  const std::string first = Common::EncryptString("same", Hash32(), serverKey->modulus);
  const std::string second = Common::EncryptString("same", Hash32(), serverKey->modulus);
  EXPECT_NE(first, second);
  EXPECT_EQ(OpenBlock(first), OpenBlock(second));
}

TEST_F(EncryptStringTest, ABadKeyGivesAnEmptyTextAndALine) {
  EXPECT_EQ(Common::EncryptString("x", Hash32(), "not a key"), "");
  EXPECT_NE(folder.DebugLog().find("EncryptString(string stringToEncrypt, byte[] hashToEncrypt, string publicKey)"),
            std::string::npos);
}

TEST(PKCSPadTest, FillerIsNeverZeroOr255AndTheLayoutIsExact) {
  const PKCSPad pad(1024);
  // Many blocks with a short datum: about 25000 filler bytes, where a biased or
  // unchecked source would show 0 or 255 many times over.
  std::array<int, 256> seen{};
  for (int round = 0; round < 200; ++round) {
    const Bytes block = pad.PadData(Bytes{0xAB});
    ASSERT_EQ(block.size(), 128u);
    ASSERT_EQ(block[0], 0x02);
    ASSERT_EQ(block[126], 0x00);
    ASSERT_EQ(block[127], 0xAB);
    for (std::size_t i = 1; i < 126; ++i) ++seen[block[i]];
  }
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[255], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[254], 0);
  EXPECT_EQ(PKCSPad::UnpadData(pad.PadData(Bytes{0, 1, 0})), (Bytes{0, 1, 0}));
}

TEST(PKCSPadTest, DataMustLeaveRoomForTheMarkers) {
  const PKCSPad pad(1024);
  EXPECT_EQ(pad.PadData(Bytes(126, 7)).size(), 128u);  // 0x02, 0x00 and no filler
  for (const std::size_t size : {127u, 128u, 129u}) {
    try {
      pad.PadData(Bytes(size, 7));
      ADD_FAILURE() << size << " bytes were padded";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "Data too long");
    }
  }
}

}  // namespace
}  // namespace Quenwick::Tracker
