#ifndef QUENWICK_TESTS_REACHOUT_REACH_OUT_TEST_SUPPORT_H
#define QUENWICK_TESTS_REACHOUT_REACH_OUT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "platform/FileSystem.h"
#include "quenwick/QWConfig.h"
#include "reachout/ReachOut.h"
#include "reachout/ReachOutInternals.h"
#include "support/TestSupport.h"

namespace Quenwick::Tracker::Testing {

// Sets or removes an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* variable, const char* value) : name(variable) {
    if (const char* old = std::getenv(variable)) previous = old;
    Set(value);
  }
  ~ScopedEnv() { Set(previous ? previous->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void Set(const char* value) {
    if (value != nullptr) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::string name;
  std::optional<std::string> previous;
};

// The qwreachout this build made; empty when GTK 3 or WebKitGTK 4.1 was missing.
inline std::string BuiltHelper() {
#ifdef QW_REACHOUT_HELPER
  return QW_REACHOUT_HELPER;
#else
  return {};
#endif
}

// Settings with a data folder of their own, so diagnostic lines can be read;
// the flag and the helper search start from their defaults.
class ReachOutFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = std::make_shared<QWConfig>("http://127.0.0.1:9/", "reachout-test", "1.0", "1", false);
    settings->SetFilePath(dir.Path());
    AppState::Get().SetQwc(settings);
    ReachOut::WindowOpened = false;
    ReachOutInternals::OverrideHelperPath("");
  }
  void TearDown() override { ReachOutInternals::OverrideHelperPath(""); }

  std::vector<std::string> DebugLines() const {
    const std::string path = dir.File("qwDebug.log");
    if (!Platform::FileExists(path)) return {};
    return Quenwick::Testing::ReadLines(path);
  }

  Quenwick::Testing::FreshProcessState fresh;
  Quenwick::Testing::TempDir dir;
};

}  // namespace Quenwick::Tracker::Testing

#endif  // QUENWICK_TESTS_REACHOUT_REACH_OUT_TEST_SUPPORT_H
