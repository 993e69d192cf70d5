// Machine-scope protection over DPAPI: what one process seals another
// unseals, damage and another machine are refused.
#include <gtest/gtest.h>

#include "platform/DataProtection.h"
#include "platform/DataProtectionTesting.h"
#include "win32/Win32TestSupport.h"

namespace Quenwick::Platform {
namespace {

using namespace std::chrono_literals;

// Reads two hex digits per byte, so "4a6f" becomes "Jo". The bound i + 1 < size drops a lone last
// digit, and std::stoi throws on a pair that does not start with a hex digit.
std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

class DataProtectionWin32 : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT as well, so a machine identity set by one test cannot reach the
  // next one in the same process.
  ~DataProtectionWin32() override { Testing::SetMachineIdentityForTesting(std::nullopt); }
};

TEST_F(DataProtectionWin32, RoundTripsBinaryTextsAndNeverShowsThePlainBytes) {
  // The explicit length 15 (10 + the NUL + 4) keeps the text past the embedded NUL; without it the
  // string would end at "proxy-pass".
  for (const std::string& plain : {std::string(), std::string("proxy-pass\0word", 15), std::string(5000, '\xff')}) {
    SCOPED_TRACE(plain.size());
    const std::string sealed = Protect(plain);
    // An empty text is found at position 0 of any string, so the search proves something only for
    // the other two.
    if (!plain.empty()) {
      EXPECT_EQ(sealed.find(plain), std::string::npos);
    }
    EXPECT_EQ(Unprotect(sealed), plain);
  }
}

TEST_F(DataProtectionWin32, RefusesDamagedAndForeignBytes) {
  const std::string sealed = Protect("secret");
  // The blob ends in the cipher text and its authentication code, which
  // cover the secret (a flag or provider field of the header may go unread).
  for (const std::size_t fromEnd : {1u, 8u, 20u, 33u, 48u}) {
    // A fresh copy for each position, so exactly one flipped bit is under test at a time.
    std::string damaged = sealed;
    damaged[damaged.size() - fromEnd] = static_cast<char>(damaged[damaged.size() - fromEnd] ^ 0x01);
    EXPECT_EQ(Unprotect(damaged), std::nullopt) << fromEnd << " bytes from the end";
  }
  EXPECT_EQ(Unprotect(sealed.substr(0, sealed.size() - 1)), std::nullopt);
  EXPECT_EQ(Unprotect(""), std::nullopt);
  EXPECT_EQ(Unprotect("not protected at all"), std::nullopt);
}

TEST_F(DataProtectionWin32, AnotherMachineCannotUnprotect) {
  Testing::SetMachineIdentityForTesting("machine-a");
  const std::string sealedOnA = Protect("secret");
  EXPECT_EQ(Unprotect(sealedOnA), "secret");
  Testing::SetMachineIdentityForTesting("machine-b");
  EXPECT_EQ(Unprotect(sealedOnA), std::nullopt);
  // std::nullopt lifts the override, while the empty string set below counts as a machine that has
  // no identity: there Protect throws, but Unprotect still only answers std::nullopt.
  Testing::SetMachineIdentityForTesting(std::nullopt);
  EXPECT_EQ(Unprotect(sealedOnA), std::nullopt) << "the real machine is neither";
  Testing::SetMachineIdentityForTesting("");
  EXPECT_THROW(Protect("secret"), std::runtime_error) << "a machine without an identity";
  EXPECT_EQ(Unprotect(sealedOnA), std::nullopt);
}

TEST_F(DataProtectionWin32, AnotherProcessUnprotectsWhatThisOneProtected) {
  const std::string sealed = Protect("shared secret");
  // The sealed bytes can hold NULs and line ends, so they travel as hex, both on the helper's
  // command line and in its output.
  const auto run = Quenwick::Testing::RunProgram(
      {Quenwick::Testing::BuiltProgram("qw_win32_helper"), "unprotect", Quenwick::Testing::HexOf(sealed)}, 60s);
  ASSERT_EQ(run.status, 0) << run.output;
  // Only the first output line counts, cut at its CR or LF; without a line end, find_first_of
  // gives npos and substr takes the whole output.
  EXPECT_EQ(run.output.substr(0, run.output.find_first_of("\r\n")), Quenwick::Testing::HexOf("shared secret"));

  const auto back = Quenwick::Testing::RunProgram(
      {Quenwick::Testing::BuiltProgram("qw_win32_helper"), "protect", Quenwick::Testing::HexOf("theirs")}, 60s);
  ASSERT_EQ(back.status, 0) << back.output;
  EXPECT_EQ(Unprotect(Unhex(back.output.substr(0, back.output.find_first_of("\r\n")))), "theirs");
}

}  // namespace
}  // namespace Quenwick::Platform
