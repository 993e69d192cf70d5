#ifndef QUENWICK_TESTS_E2E_FIXTURE_H
#define QUENWICK_TESTS_E2E_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "platform/Guid.h"
#include "quenwick/App.h"
#include "quenwick/QWConfig.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {

// A host in a fresh data folder that drives the library through App, with no
// proxy from the machine's environment, so that traffic stays on loopback.
// App's state is per process (ctest runs each case in a process of its own);
// SetUp resets it all the same, so that the program also runs as a whole.
class E2eTest : public ::testing::Test {
 protected:
  static constexpr const char* kProduct = "e2e-product";

  void SetUp() override {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
    // Mutex names of the test's own: every test program of the build folder
    // would otherwise share the names derived from that folder, and a test
    // holding one (or stuck with it) would stall the tests running beside it.
    Tracker::AppStateTestHelper::Reset("-e2e-" + Platform::NewGuidText().substr(0, 8));
  }

  void TearDown() override { Tracker::App::Stop(false); }

  std::shared_ptr<Tracker::QWConfig> Settings(const std::string& url, const std::string& version = "1.0") {
    auto settings = std::make_shared<Tracker::QWConfig>(url, kProduct, version, "100", false);
    settings->SetFilePath(data.Folder()).SetProductEdition("Pro").SetProductLanguage("en-US");
    return settings;
  }

  // Starts the library and waits (bounded) for the loader to end.
  void StartAndWait(std::shared_ptr<Tracker::QWConfig> settings) {
    Tracker::App::Start(std::move(settings));
    ASSERT_TRUE(WaitUntil([] { return Tracker::App::StartStatus() != Tracker::StartStatusEnum::Loading; },
                          std::chrono::seconds(60)));
  }

  static std::shared_ptr<Tracker::Config::ConfigurationObj> State() { return Tracker::AppState::Get().ConfigObj(); }
  static Tracker::Config::ConfigurationValues Values() {
    const auto state = State();
    return state ? state->Snapshot() : Tracker::Config::ConfigurationValues{};
  }
  // The client state as the file holds it.
  static std::optional<Tracker::Config::ConfigurationValues> FileValues() {
    const auto record = Tracker::Config::Configuration::ReadConfigFile();
    if (!record) return std::nullopt;
    return record->Snapshot();
  }

  bool Exists(const char* file) const { return std::filesystem::exists(data.File(file)); }
  std::vector<std::string> LogLines() const {
    return Exists(Tracker::FileHandler::kLogFile) ? ReadLines(data.File(Tracker::FileHandler::kLogFile))
                                                  : std::vector<std::string>{};
  }
  // The sequence number in the event log's header line; -1 without a log.
  std::int64_t LogHeaderSeq() const {
    const auto lines = LogLines();
    if (lines.empty()) return -1;
    const auto at = lines[0].rfind(" :> ");
    return at == std::string::npos ? -1 : std::atoll(lines[0].c_str() + at + 4);
  }
  bool LogHas(const std::string& text) const {
    for (const auto& line : LogLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The labels of the diagnostic lines so far.
  std::vector<std::string> DiagnosticLabels() const {
    std::vector<std::string> labels;
    if (!Exists(Tracker::FileHandler::kDebugFile)) return labels;
    for (const auto& line : ReadLines(data.File(Tracker::FileHandler::kDebugFile))) {
      const auto start = line.find(":> Method: ");
      const auto end = line.find(" :> Error Message: ");
      labels.push_back(
          start == std::string::npos || end == std::string::npos ? line : line.substr(start + 11, end - start - 11));
    }
    return labels;
  }
  std::string DiagnosticText() const { return ReadFileText(data.File(Tracker::FileHandler::kDebugFile)); }

  // Polls less often than WaitUntil, for conditions that run a program.
  static bool Eventually(const std::function<bool()>& condition,
                         std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
  }

  TempDir data;
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_E2E_FIXTURE_H
