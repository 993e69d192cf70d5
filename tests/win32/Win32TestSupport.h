#ifndef QUENWICK_TESTS_WIN32_WIN32_TEST_SUPPORT_H
#define QUENWICK_TESTS_WIN32_WIN32_TEST_SUPPORT_H

#include <string>

#include "support/ChildProcess.h"

namespace Quenwick::Testing {

// A program built beside the test program.
inline std::string BuiltProgram(const std::string& name) { return TestProgramFolder() + "\\" + name + ".exe"; }

inline std::string HexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_WIN32_WIN32_TEST_SUPPORT_H
