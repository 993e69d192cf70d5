#include "quenwick/QWConfig.h"

#include <gtest/gtest.h>

#include "platform/Paths.h"

namespace Quenwick::Tracker {
namespace {

TEST(QWConfig, ConstructorDefaults) {
  QWConfig config("http://server/kt.req", "prod-1", "3.1", "", true);
  EXPECT_EQ(config.FilePath(), Platform::CurrentDirectory() + Platform::FolderSeparator());
  EXPECT_EQ(config.URL(), "http://server/kt.req");
  EXPECT_EQ(config.ProductID(), "prod-1");
  EXPECT_EQ(config.ProductVersion(), "3.1");
  EXPECT_EQ(config.ProductBuildNumber(), "NA") << "an empty build number becomes NA";
  EXPECT_EQ(config.ProductEdition(), "NA");
  EXPECT_EQ(config.ProductLanguage(), "NA");
  EXPECT_EQ(config.PrivacyMode(), QWPrivacyMode::Off);
  EXPECT_TRUE(config.MultiSessionEnabled());
  EXPECT_FALSE(config.SDKBuiltFor().has_value());
  EXPECT_FALSE(config.BuildKey().has_value());
}

TEST(QWConfig, SettersStoreUnchangedAndReturnTheSameObject) {
  QWConfig config("u", "p", "1", "42", false);
  EXPECT_EQ(config.ProductBuildNumber(), "42");
  // Comparing addresses shows that the setter returns the object itself and not a copy.
  EXPECT_EQ(&config.SetProductBuildNumber(""), &config);
  EXPECT_EQ(config.ProductBuildNumber(), "") << "no NA default in the setter";
  // Repeats the check through the interface, whose setters must hand back the same object too.
  IQWConfig& asInterface = config;
  EXPECT_EQ(&asInterface.SetProductEdition("Pro"), &config);
  EXPECT_EQ(&asInterface.SetProductVersion("2.0"), &config);
  EXPECT_EQ(&asInterface.SetProductLanguage("de-DE"), &config);
  EXPECT_EQ(&asInterface.SetPrivacyMode(QWPrivacyMode::High), &config);
  EXPECT_EQ(config.ProductEdition(), "Pro");
  EXPECT_EQ(config.ProductVersion(), "2.0");
  EXPECT_EQ(config.ProductLanguage(), "de-DE");
  EXPECT_EQ(config.PrivacyMode(), QWPrivacyMode::High);
}

TEST(QWConfig, SetFilePathAppendsOneSeparatorWithoutLooking) {
  struct Case {
    std::string given;
    std::string stored;
  };
  const std::string sep = Platform::FolderSeparator();
  for (const Case& c :
       {Case{"/data/app", "/data/app" + sep}, Case{"/data/app" + sep, "/data/app" + sep + sep}, Case{"", sep}}) {
    QWConfig config("u", "p", "v", "b", false);
    EXPECT_EQ(&config.SetFilePath(c.given), &config);
    EXPECT_EQ(config.FilePath(), c.stored) << c.given;
  }
}

// The numbers are fixed explicitly, so reordering or inserting enumerators cannot shift them
// unnoticed. The same number means different things in different types: -1 is PathInaccessible in
// one and FunctionNotAvailable in another.
TEST(ResultEnumerations, HaveTheirWireValues) {
  EXPECT_EQ(static_cast<int>(StartStatusEnum::GenericError), -6);
  EXPECT_EQ(static_cast<int>(StartStatusEnum::PathInaccessible), -1);
  EXPECT_EQ(static_cast<int>(StartStatusEnum::OK), 2);
  EXPECT_EQ(static_cast<int>(MessageType::URLMessageType), 2);
  EXPECT_EQ(static_cast<int>(VersionCheckReturn::FunctionNotAvailable), -1);
  EXPECT_EQ(static_cast<int>(VersionCheckReturn::NewerVersionAvailable), 1);
  EXPECT_EQ(static_cast<int>(ConnectionReturn::ConnectionOK), 1);
  EXPECT_EQ(static_cast<int>(ConnectionReturn::ServerError), -4);
  EXPECT_EQ(static_cast<int>(QWPrivacyMode::High), 2);
}

}  // namespace
}  // namespace Quenwick::Tracker
