#ifndef QUENWICK_TESTS_SYSINFO_TEST_ENV_H
#define QUENWICK_TESTS_SYSINFO_TEST_ENV_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/FileHandler.h"
#include "quenwick/QWConfig.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {

// A data folder of its own for each test: the diagnostic log and qwinfo.xml
// land there.
class SysInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = std::make_shared<Tracker::QWConfig>("http://127.0.0.1:1", "product", "1.0", "1", false);
    settings->SetFilePath(folder.Folder());
    Tracker::AppState::Get().SetQwc(settings);
  }

  std::string InfoFile() const { return folder.File(Tracker::FileHandler::kInfoFile); }

  // "label :> Error Message: message" of every diagnostic line so far.
  std::vector<std::string> Logged() const {
    std::vector<std::string> entries;
    for (const auto& line : ReadLines(folder.File(Tracker::FileHandler::kDebugFile))) {
      const auto at = line.find("Method: ");
      entries.push_back(at == std::string::npos ? line : line.substr(at + 8));
    }
    return entries;
  }
  // Only the labels.
  std::vector<std::string> LoggedLabels() const {
    std::vector<std::string> labels;
    for (const auto& entry : Logged()) labels.push_back(entry.substr(0, entry.find(" :> ")));
    return labels;
  }

  FreshProcessState fresh{"-sysinfo-tests"};
  TempDir folder;
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_SYSINFO_TEST_ENV_H
