#include <gtest/gtest.h>

#include "core/Common.h"
#include "core/OpenSslTool.h"
#include "core/Utf16.h"
#include "platform/Base64.h"
#include "support/TestSupport.h"

namespace Quenwick::Tracker {
namespace {

using Platform::Base64Decode;
using Platform::Base64Encode;

using Testing::OpenSslTool;

TEST(PasswordProtectionTest, RoundTripsAndKeepsTheEmptyPasswordEmpty) {
  EXPECT_EQ(Common::EncryptPassword(""), "");
  EXPECT_EQ(Common::DecryptPassword(""), "");
  for (const std::string password : {"secret", "p\xC3\xA4ss w\xC3\xB6rd \xF0\x9F\x94\x91", "12345678"}) {
    const std::string stored = Common::EncryptPassword(password);
    EXPECT_NE(stored, password);
    EXPECT_TRUE(Base64Decode(stored));
    EXPECT_EQ(Common::DecryptPassword(stored), password);
  }
  EXPECT_THROW(Common::DecryptPassword("not base64"), std::runtime_error);
  EXPECT_THROW(Common::DecryptPassword(Base64Encode(Bytes(5, 1))), std::runtime_error);  // not whole blocks
}

// The cipher the tool makes with the key MD5(UTF-16LE(key text)), des-ede-cbc,
// zero IV, PKCS#7: the same bytes as CreateDES.
TEST(PasswordProtectionTest, CreateDesMatchesTheToolsTwoKeyTripleDes) {
  Testing::TempDir dir;
  const std::string keyText = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
  const std::string password = "pr\xC3\xB6xy";
  const Bytes wide = Utf8ToUtf16Le(password);
  Testing::WriteBinaryFile(dir.File("key.txt"), keyText);
  Testing::WriteBinaryFile(dir.File("plain.bin"), std::string(wide.begin(), wide.end()));
  std::string md5;
  ASSERT_EQ(OpenSslTool::Run("iconv -f UTF-8 -t UTF-16LE '" + dir.File("key.txt") +
                                 "' | openssl dgst -md5 -r | cut -d' ' -f1 | tr -d '\\n'",
                             &md5),
            0);
  ASSERT_EQ(md5.size(), 32u);
  std::string expected;
  ASSERT_EQ(OpenSslTool::Run("openssl enc -des-ede-cbc -K " + md5 + " -iv 0000000000000000 -in '" +
                                 dir.File("plain.bin") + "' | openssl base64 -A",
                             &expected),
            0);
  EXPECT_EQ(Base64Encode(Common::CreateDES(keyText).Encrypt(wide)), expected);
  EXPECT_EQ(Utf16LeToUtf8(Common::CreateDES(keyText).Decrypt(*Base64Decode(expected))), password);
}

}  // namespace
}  // namespace Quenwick::Tracker
