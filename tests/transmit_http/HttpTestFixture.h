#ifndef QUENWICK_TESTS_TRANSMIT_HTTP_FIXTURE_H
#define QUENWICK_TESTS_TRANSMIT_HTTP_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "platform/Guid.h"
#include "quenwick/QWConfig.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {

// A data folder for the diagnostic log, a loaded client state, and no proxy from
// the machine's environment, so that loopback traffic stays on loopback.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kProxyVariables) ::unsetenv(name);
    auto settings = std::make_shared<Tracker::QWConfig>("http://127.0.0.1", "product-1", "1.0", "7", false);
    settings->SetFilePath(folder.Folder());
    Tracker::AppState::Get().SetQwc(settings);
    Tracker::AppState::Get().SetConfigObj(state);
  }

  void TearDown() override {
    for (const char* name : kProxyVariables) ::unsetenv(name);
  }

  // The labels of the diagnostic lines written since the last call, in order.
  std::vector<std::string> TakeLabels() {
    const std::string path = folder.File(Tracker::FileHandler::kDebugFile);
    std::vector<std::string> labels;
    if (!std::filesystem::exists(path)) return labels;
    for (const auto& line : ReadLines(path)) {
      const auto start = line.find(":> Method: ");
      const auto end = line.find(" :> Error Message: ");
      // The 11 is the length of ":> Method: ". For "x:> Method: Foo :> Error Message: y", start is
      // 1 and end is 15, so 3 characters from position 12 give "Foo". A line without both markers
      // is kept whole, so it still shows up in a comparison.
      labels.push_back(
          start == std::string::npos || end == std::string::npos ? line : line.substr(start + 11, end - start - 11));
    }
    // Deleting the file is what limits the next call to newer lines.
    std::filesystem::remove(path);
    return labels;
  }

  void SetStateProxy(const std::string& address, const std::string& user, const std::string& password) {
    auto proxy = std::make_shared<Tracker::Config::QWProxy>();
    proxy->SetAddress(address);
    proxy->SetUsername(user);
    proxy->SetPassword(password);
    state->Update([&](Tracker::Config::ConfigurationValues& v) { v.Proxy = proxy; });
  }

  void SetHostProxyCredentials(const std::string& user, const std::string& password) {
    auto proxy = std::make_shared<Tracker::Config::QWProxy>();
    proxy->SetUsername(user);
    proxy->SetPassword(password);
    Tracker::AppState::Get().SetAppProxy(proxy);
  }

  static constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                                    "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  // Mutex names of the test's own, as the test programs run side by side.
  FreshProcessState fresh{"-http-" + Platform::NewGuidText().substr(0, 8)};
  TempDir folder;
  std::shared_ptr<Tracker::Config::ConfigurationObj> state = std::make_shared<Tracker::Config::ConfigurationObj>();
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_TRANSMIT_HTTP_FIXTURE_H
