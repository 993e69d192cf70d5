// libquenwick.so exports the 29 C functions and the C++ facade, nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace {

std::string Output(const std::string& command) {
  // pclose is the deleter, so the pipe is closed on each return path; unique_ptr skips the deleter
  // when popen gave null.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(ExportList, OnlyTheCFunctionsAndTheFacadeLeaveTheLibrary) {
  // "nm -D --defined-only -C" lines: address, type letter, demangled name.
  const std::string listing = Output("nm -D --defined-only -C '" QUENWICK_LIBRARY "'");
  // An empty listing would leave strays empty too, and that check would pass without having looked
  // at a symbol.
  ASSERT_FALSE(listing.empty());
  std::set<std::string> cNames;
  std::vector<std::string> strays;
  std::size_t start = 0;
  while (start < listing.size()) {
    auto end = listing.find('\n', start);
    // The last line may lack a newline; it then runs to the end of the text, and start moves past
    // the size and ends the loop.
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    // Only the first two spaces separate fields. A demangled name can hold spaces itself, as in
    // "typeinfo for Quenwick::Tracker::App", and must stay whole.
    const auto afterAddress = line.find(' ');
    const auto afterType = afterAddress == std::string::npos ? afterAddress : line.find(' ', afterAddress + 1);
    if (afterType == std::string::npos) continue;
    const std::string name = line.substr(afterType + 1);
    if (StartsWith(name, "_qw")) {
      cNames.insert(name);
      continue;
    }
    bool facade = false;
    for (const char* owner : {"App", "QWConfig", "IQWConfig"}) {
      const std::string cls = std::string("Quenwick::Tracker::") + owner;
      // The "::" after the class name keeps a longer name out: "Quenwick::Tracker::AppHelper::Run"
      // does not start with "Quenwick::Tracker::App::" and counts as a stray.
      facade = facade || StartsWith(name, cls + "::") || name == "typeinfo for " + cls ||
               name == "typeinfo name for " + cls || name == "vtable for " + cls;
    }
    if (!facade) strays.push_back(name);
  }
  EXPECT_THAT(strays, ::testing::IsEmpty());
  // ElementsAre compares in order and the set iterates in byte order, so a new export has to be
  // listed here at its sorted place.
  EXPECT_THAT(cNames, ::testing::ElementsAre(
                          "_qwConnectionCheck", "_qwCreateConfig", "_qwEventTrack", "_qwEventTrackWithGroup",
                          "_qwEventTrackWithGroupAndValue", "_qwEventTrackWithValue", "_qwExceptionTrack",
                          "_qwGetPrivacyMode", "_qwIsConfigLoaded", "_qwMessageCheck", "_qwMessageCheckWithMessageType",
                          "_qwSelfTest", "_qwSessionStart", "_qwSessionStop", "_qwSetDefaultProxyCredentials",
                          "_qwSetFilePath", "_qwSetPrivacyMode", "_qwSetProductBuildNumber", "_qwSetProductEdition",
                          "_qwSetProductLanguage", "_qwSetProductVersion", "_qwSetProxy", "_qwStart",
                          "_qwStartAutoSync", "_qwStartStatus", "_qwStop", "_qwStopAutoSync", "_qwSync",
                          "_qwVersionCheck"));
}

}  // namespace
