#ifndef QUENWICK_TESTS_CONFIG_STATE_FILE_FIXTURE_H
#define QUENWICK_TESTS_CONFIG_STATE_FILE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "config/Configuration.h"
#include "config/ConfigurationXml.h"
#include "config/DataFolder.h"
#include "platform/Base64.h"
#include "platform/DataProtection.h"
#include "platform/DataProtectionTesting.h"
#include "platform/FileSystem.h"

namespace Quenwick::Testing {

// A data folder, a clock fixed at 2013-06-01T14:05:09.1234567Z in a +02:00
// zone, and a machine identity of the test's choosing.
class StateFileTest : public ::testing::Test {
 public:
  // The plain value behind a protected element text; "" when it does not
  // unprotect on this machine.
  static std::string Unprotected(const std::string& elementText) {
    const auto bytes = Platform::Base64Decode(elementText);
    if (!bytes) return "";
    const auto plain = Platform::Unprotect(std::string(bytes->begin(), bytes->end()));
    return plain ? *plain : "";
  }

  // The text of the first element `name` in the file text.
  static std::string ElementText(const std::string& file, const std::string& name) {
    const std::string open = "<" + name + ">";
    const auto start = file.find(open);
    if (start == std::string::npos) return "<absent>";
    const auto end = file.find("</" + name + ">", start);
    return file.substr(start + open.size(), end - start - open.size());
  }
  // The file with the text of the first element `name` replaced.
  static std::string WithElementText(std::string file, const std::string& name, const std::string& text) {
    const std::string open = "<" + name + ">";
    const auto start = file.find(open);
    if (start == std::string::npos) return file;
    const auto end = file.find("</" + name + ">", start);
    return file.replace(start + open.size(), end - start - open.size(), text);
  }

 protected:
  StateFileTest() { Platform::Testing::SetMachineIdentityForTesting("machine-A"); }
  ~StateFileTest() override { Platform::Testing::SetMachineIdentityForTesting(std::nullopt); }

  static Platform::Instant Noon() { return UtcInstant(2013, 6, 1, 14, 5, 9) + Platform::Ticks(1234567); }

  void WriteConfigFile(const std::string& text) { Platform::WriteFileAtomically(folder.ConfigFile(), text); }
  std::string ConfigFileText() const { return ReadFileText(folder.ConfigFile()); }

  // A file around the given members.
  static std::string FileWith(const std::string& members) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ConfigurationObj>" + members + "</ConfigurationObj>";
  }

  DataFolder folder;
  FakeClock clock{Noon(), std::chrono::hours(2)};
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_CONFIG_STATE_FILE_FIXTURE_H
