// A second process for the Windows tests:
//   append PATH WORD COUNT     COUNT lines "WORD <i>" through AppendToFile and
//                              an AppendableFile in turn, then "done"
//   args ARG...                each argument as "[ARG]" on standard error, exit 7
//   protect HEX                the protected bytes of HEX, as hex
//   unprotect HEX              the plain bytes as hex, or "refused"
//   pid                        its own process id, then it ends
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/DataProtection.h"
#include "platform/FileSystem.h"
#include "platform/LogFile.h"

namespace {

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Quenwick::Platform;
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "append" && argc == 5) {
      const std::string path = argv[2];
      const int count = std::stoi(argv[4]);
      for (int i = 0; i < count; ++i) {
        const std::string line = std::string(argv[3]) + " " + std::to_string(i) + " " + std::string(200, 'x') + "\n";
        if (i % 2 == 0) {
          AppendToFile(path, line);
        } else if (auto file = AppendableFile::OpenExisting(path)) {
          file->Append(line);
          file->Close();
        }
      }
      std::printf("done\n");
      return 0;
    }
    if (command == "args") {
      for (int i = 2; i < argc; ++i) std::fprintf(stderr, "[%s]\n", argv[i]);
      return 7;
    }
    if (command == "protect" && argc == 3) {
      std::printf("%s\n", Hex(Protect(Unhex(argv[2]))).c_str());
      return 0;
    }
    if (command == "unprotect" && argc == 3) {
      const auto plain = Unprotect(Unhex(argv[2]));
      std::printf("%s\n", plain ? Hex(*plain).c_str() : "refused");
      return 0;
    }
    if (command == "pid") {
      std::printf("%lu\n", static_cast<unsigned long>(::GetCurrentProcessId()));
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qw_win32_helper: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: qw_win32_helper append|args|protect|unprotect|pid ...\n");
  return 2;
}
