// The proofs of a signed request on their own, with blocks built and encrypted
// by the tests' own client code: every layout a pencode can break in, which
// the protocol tests cannot reach through a well-behaved client.
#include <gtest/gtest.h>

#include <functional>

#include "Crypto.h"
#include "FormDecoding.h"
#include "RequestAuthentication.h"
#include "support/ProtocolClient.h"

namespace Quenwick::Server {
namespace {

using ServerTesting::Base64;
using ServerTesting::ModulusText;
using ServerTesting::NewRsaKey;
using ServerTesting::RawEncrypt;
using ServerTesting::Sha256Digest;
using ServerTesting::Sign;

constexpr std::size_t kBlockBytes = 128;
const std::string kSignedText = "syncprod-a00000000-0000-4000-8000-0000000000001767225600.5fp-AAAA2.6.3reqdata";
const std::string kBuildKey = "ABCDEFGHIJKLMNOPQRSTUVWX";

struct Outcome {
  int status = 0;        // 0: accepted
  std::string reason;    // for the log
  std::string answered;  // for the client
  std::string value;
};

Outcome OutcomeOf(const std::function<std::string()>& work) {
  try {
    return Outcome{0, {}, {}, work()};
  } catch (const Refusal& refusal) {
    return Outcome{refusal.Status(), refusal.what(), refusal.Answered(), {}};
  }
}

// `lead`, non-zero filler, the zero separator and `data`, one block wide.
std::string Block(const std::string& data, char lead = '\x02') {
  std::string block(1, lead);
  block.append(kBlockBytes - 2 - data.size(), '\x5A');
  block.push_back('\0');
  return block + data;
}

class PenCodeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { serverKey = new ServerKeyPair(ServerKeyPair::Generate()); }
  static void TearDownTestSuite() {
    delete serverKey;
    serverKey = nullptr;
  }

  static std::string Cipher(const std::string& block) {
    return Base64(RawEncrypt(serverKey->PublicModulusText(), block));
  }
  static Outcome Decrypt(const std::string& pencode) {
    return OutcomeOf([&] { return DecryptBuildKey(*serverKey, pencode, kSignedText); });
  }

  static ServerKeyPair* serverKey;
};

ServerKeyPair* PenCodeTest::serverKey = nullptr;

TEST_F(PenCodeTest, GivesTheBuildKeyOfOneBlockOrOfSeveralJoined) {
  EXPECT_EQ(Decrypt(Cipher(Block(kBuildKey + Sha256Digest(kSignedText)))).value, kBuildKey);
  // A long build key goes over several blocks; only the joined data ends in the hash.
  const std::string longKey(150, 'k');
  const std::string data = longKey + Sha256Digest(kSignedText);
  const Outcome joined = Decrypt(Cipher(Block(data.substr(0, 100))) + Cipher(Block(data.substr(100))));
  EXPECT_EQ(joined.status, 0) << joined.reason;
  EXPECT_EQ(joined.value, longKey);
}

// The client reads one answer for every failure, so that the answers tell
// nothing about the server key; the log names what failed.
TEST_F(PenCodeTest, RefusesEveryBrokenLayoutAlikeAndLogsItsReason) {
  const std::string hash = Sha256Digest(kSignedText);
  const std::string good = Cipher(Block(kBuildKey + hash));
  std::string noSeparator = Block(kBuildKey + hash);
  noSeparator[kBlockBytes - kBuildKey.size() - hash.size() - 1] = '\x5A';
  struct Case {
    const char* name;
    std::string pencode;
    std::string detail;
  };
  const Case cases[] = {
      {"empty", "", "not a whole number of cipher blocks"},
      {"a block cut short", good.substr(0, good.size() - 1), "not a whole number of cipher blocks"},
      {"a block and a bit", good + "AAAA", "not a whole number of cipher blocks"},
      {"five blocks", good + good + good + good + good, "more than 4 cipher blocks"},
      {"not Base64", std::string(172, '*'), "a block is not Base64 of one cipher block"},
      {"a second block not Base64", good + std::string(172, '*'), "a block is not Base64 of one cipher block"},
      {"one byte more than a block", Base64(std::string(kBlockBytes + 1, 'x')),
       "a block is not Base64 of one cipher block"},
      {"a number above the modulus", Base64(std::string(kBlockBytes, '\xFF')), "does not decrypt with the server key"},
      {"led by 0x01", Cipher(Block(kBuildKey + hash, '\x01')), "block has no 0x02 layout"},
      {"led by 0x00", Cipher(Block(kBuildKey + hash, '\0')), "block has no 0x02 layout"},
      {"no zero after the filler", Cipher(noSeparator), "block has no 0x02 layout"},
      {"a good block, then a broken one", good + Cipher(Block("x", '\x01')), "block has no 0x02 layout"},
      {"the hash alone", Cipher(Block(hash)), "carries no build key"},
      {"less than a hash", Cipher(Block(hash.substr(1))), "carries no build key"},
      {"the hash of another request", Cipher(Block(kBuildKey + Sha256Digest(kSignedText + "x"))),
       "hash does not match the request"},
      {"the hash first", Cipher(Block(hash + kBuildKey)), "hash does not match the request"},
      {"a build key that is no UTF-8", Cipher(Block("\xFF\xFE" + kBuildKey + hash)), "build key is not text"},
      {"a build key with a NUL byte", Cipher(Block(std::string("AB\0CD", 5) + hash)), "build key is not text"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Decrypt(c.pencode);
    EXPECT_EQ(outcome.status, 403) << c.name;
    EXPECT_EQ(outcome.answered, "pencode refused") << c.name;
    EXPECT_EQ(outcome.reason, "pencode refused: " + c.detail) << c.name;
  }
}

TEST(Mcode, AcceptsOnlyTheInstallationsSignatureOfTheSignedText) {
  const auto key = NewRsaKey();
  const auto otherKey = NewRsaKey();
  const std::string installationKey = ModulusText(key.get());
  const auto verify = [&](const std::string& mcode) {
    return OutcomeOf([&] {
      VerifyMcode(installationKey, kSignedText, mcode);
      return std::string();
    });
  };
  EXPECT_EQ(verify(Base64(Sign(key.get(), kSignedText))).status, 0);
  struct Case {
    const char* name;
    std::string mcode;
    int status;
    std::string reason;
  };
  const Case cases[] = {
      {"not Base64", "!!!!", 400, "mcode is not Base64"},
      {"empty", "", 403, "mcode signature does not verify"},
      {"of another key", Base64(Sign(otherKey.get(), kSignedText)), 403, "mcode signature does not verify"},
      {"of another text", Base64(Sign(key.get(), kSignedText + "x")), 403, "mcode signature does not verify"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = verify(c.mcode);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace Quenwick::Server
