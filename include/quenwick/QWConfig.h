#ifndef QUENWICK_QWCONFIG_H
#define QUENWICK_QWCONFIG_H

#include <memory>
#include <optional>
#include <string>

#include "quenwick/Enums.h"
#include "quenwick/export.h"

namespace Quenwick::Tracker {

// The host's description of itself. Every setter stores its argument and returns
// the same object, so calls chain. Setters change only the object: a change
// reaches a running library when the object is passed to App::ConfigChange().
class QW_API IQWConfig {
 public:
  virtual ~IQWConfig() = default;
  virtual IQWConfig& SetProductEdition(const std::string& productEdition) = 0;
  virtual IQWConfig& SetProductVersion(const std::string& productVersion) = 0;
  virtual IQWConfig& SetProductLanguage(const std::string& productLanguage) = 0;
  virtual IQWConfig& SetProductBuildNumber(const std::string& productBuildNumber) = 0;
  virtual IQWConfig& SetPrivacyMode(QWPrivacyMode privacyMode) = 0;
  // Stores the folder followed by the platform's folder separator, without
  // looking at the argument ("" gives the separator alone).
  virtual IQWConfig& SetFilePath(const std::string& filePath) = 0;

 protected:
  IQWConfig() = default;
  IQWConfig(const IQWConfig&) = default;
  IQWConfig& operator=(const IQWConfig&) = default;
};

// The settings object. Texts are UTF-8. The object is safe to read from the
// library's threads while the host calls its setters.
class QW_API QWConfig final : public IQWConfig {
 public:
  // Takes the machine-wide configuration mutex while it fills the object,
  // waiting at most 60 seconds for another process that holds it (then it
  // fills the object without it); never throws. The data folder defaults to
  // the current working directory. An empty build number becomes "NA".
  QWConfig(const std::string& url, const std::string& productID, const std::string& productVersion,
           const std::string& productBuildNumber, bool multiSessionEnabled);
  ~QWConfig() override;
  QWConfig(const QWConfig&) = delete;
  QWConfig& operator=(const QWConfig&) = delete;

  QWConfig& SetProductEdition(const std::string& productEdition) override;
  QWConfig& SetProductVersion(const std::string& productVersion) override;
  QWConfig& SetProductLanguage(const std::string& productLanguage) override;
  QWConfig& SetProductBuildNumber(const std::string& productBuildNumber) override;
  QWConfig& SetPrivacyMode(QWPrivacyMode privacyMode) override;
  QWConfig& SetFilePath(const std::string& filePath) override;

  std::string FilePath() const;
  std::string URL() const;
  std::string ProductID() const;
  std::string ProductEdition() const;
  std::optional<std::string> SDKBuiltFor() const;
  std::string ProductVersion() const;
  std::string ProductLanguage() const;
  std::string ProductBuildNumber() const;
  QWPrivacyMode PrivacyMode() const;
  std::optional<std::string> BuildKey() const;
  bool MultiSessionEnabled() const;

  // For the library's own use (the C interface and App::Start).
  void SetSDKBuiltFor(std::optional<std::string> sdkBuiltFor);
  void SetBuildKey(std::optional<std::string> buildKey);

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_QWCONFIG_H
