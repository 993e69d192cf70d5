#ifndef QUENWICK_QWCONFIG_H
#define QUENWICK_QWCONFIG_H

/// @file
/// The host's settings object, QWConfig, and its interface IQWConfig.

#include <memory>
#include <optional>
#include <string>

#include "quenwick/Enums.h"
#include "quenwick/export.h"

namespace Quenwick::Tracker {

/// The host's description of itself. Every setter stores its argument and
/// returns the same object, so calls chain. Setters change only the object: a
/// change reaches a running library when the object is passed to
/// App::ConfigChange(). Texts are UTF-8.
class QW_API IQWConfig {
 public:
  virtual ~IQWConfig() = default;
  /// The product's edition ("NA" until set).
  virtual IQWConfig& SetProductEdition(const std::string& productEdition) = 0;
  /// The product's version, as the server compares versions (dotted numbers).
  virtual IQWConfig& SetProductVersion(const std::string& productVersion) = 0;
  /// The product's language ("NA" until set).
  virtual IQWConfig& SetProductLanguage(const std::string& productLanguage) = 0;
  /// The product's build number ("NA" for an empty one).
  virtual IQWConfig& SetProductBuildNumber(const std::string& productBuildNumber) = 0;
  /// What the library records and reports (Off until set).
  virtual IQWConfig& SetPrivacyMode(QWPrivacyMode privacyMode) = 0;
  /// The data folder for the library's files. Stores the folder followed by the
  /// platform's folder separator, without looking at the argument ("" gives the
  /// separator alone).
  virtual IQWConfig& SetFilePath(const std::string& filePath) = 0;

 protected:
  /// @{
  /// For implementations only.
  IQWConfig() = default;
  IQWConfig(const IQWConfig&) = default;
  IQWConfig& operator=(const IQWConfig&) = default;
  /// @}
};

/// The settings object. Safe to read from the library's threads while the host
/// calls its setters (every member takes the object's own lock). The library
/// keeps a shared owner of the object the first App::Start was given, for the
/// rest of the process.
class QW_API QWConfig final : public IQWConfig {
 public:
  /// The server's address (`url`, to which "/req1", "/test" and the upload
  /// paths are added), the product's id, version and build number, and whether
  /// the host manages several sessions itself. Takes the machine-wide
  /// configuration mutex while it fills the object, waiting at most 60 seconds
  /// for another process that holds it (then it fills the object without it);
  /// never throws. The data folder defaults to the current working directory.
  /// An empty build number becomes "NA".
  QWConfig(const std::string& url, const std::string& productID, const std::string& productVersion,
           const std::string& productBuildNumber, bool multiSessionEnabled);
  ~QWConfig() override;
  QWConfig(const QWConfig&) = delete;
  QWConfig& operator=(const QWConfig&) = delete;

  /// @{
  /// See IQWConfig.
  QWConfig& SetProductEdition(const std::string& productEdition) override;
  QWConfig& SetProductVersion(const std::string& productVersion) override;
  QWConfig& SetProductLanguage(const std::string& productLanguage) override;
  QWConfig& SetProductBuildNumber(const std::string& productBuildNumber) override;
  QWConfig& SetPrivacyMode(QWPrivacyMode privacyMode) override;
  QWConfig& SetFilePath(const std::string& filePath) override;
  /// @}

  /// @{
  /// The values as stored (FilePath ends in the folder separator).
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
  /// @}

  /// @{
  /// For the library's own use: the kind of host (the C interface sets "pyc")
  /// and the library's build key (App::Start stamps it).
  void SetSDKBuiltFor(std::optional<std::string> sdkBuiltFor);
  void SetBuildKey(std::optional<std::string> buildKey);
  /// @}

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_QWCONFIG_H
