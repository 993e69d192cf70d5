#include "quenwick/QWConfig.h"

#include <exception>
#include <mutex>
#include <optional>

#include "core/FileHandler.h"
#include "core/HostCall.h"
#include "core/Mutexes.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"

namespace Quenwick::Tracker {

struct QWConfig::State {
  mutable std::mutex guard;
  std::string filePath;
  std::string url;
  std::string productID;
  std::string productEdition = "NA";
  std::optional<std::string> sdkBuiltFor;
  std::string productVersion;
  std::string productLanguage = "NA";
  std::string productBuildNumber;
  QWPrivacyMode privacyMode = QWPrivacyMode::Off;
  std::optional<std::string> buildKey;
  bool multiSessionEnabled = false;  // never changed after the constructor
};

QWConfig::QWConfig(const std::string& url, const std::string& productID, const std::string& productVersion,
                   const std::string& productBuildNumber, bool multiSessionEnabled)
    : state(std::make_unique<State>()) {
  // Filled under the configuration mutex when it can be had within the host
  // wait limit; otherwise (another process holds it, or it cannot be made) the
  // object is filled all the same: nothing leaves the constructor.
  std::optional<Platform::NamedMutexLock> configLock;
  try {
    HostCall call;
    configLock.emplace(Mutexes::FullName(Mutexes::kConfig));
  } catch (const std::exception& e) {
    FileHandler::LogError("QWConfig", e.what());
  }
  state->url = url;
  state->productID = productID;
  state->productBuildNumber = productBuildNumber;
  state->productVersion = productVersion;
  state->multiSessionEnabled = multiSessionEnabled;
  if (productBuildNumber.empty()) state->productBuildNumber = "NA";
  try {
    state->filePath = Platform::CurrentDirectory() + Platform::FolderSeparator();
  } catch (const std::exception& e) {
    state->filePath = Platform::FolderSeparator();
    FileHandler::LogError("QWConfig", e.what());
  }
}

QWConfig::~QWConfig() = default;

#define QW_SETTER(Method, member, Type)    \
  QWConfig& QWConfig::Method(Type value) { \
    std::lock_guard lock(state->guard);    \
    state->member = value;                 \
    return *this;                          \
  }
QW_SETTER(SetProductEdition, productEdition, const std::string&)
QW_SETTER(SetProductVersion, productVersion, const std::string&)
QW_SETTER(SetProductLanguage, productLanguage, const std::string&)
QW_SETTER(SetProductBuildNumber, productBuildNumber, const std::string&)
QW_SETTER(SetPrivacyMode, privacyMode, QWPrivacyMode)
#undef QW_SETTER

QWConfig& QWConfig::SetFilePath(const std::string& filePath) {
  std::lock_guard lock(state->guard);
  state->filePath = filePath + Platform::FolderSeparator();
  return *this;
}

#define QW_GETTER(Method, member, Type) \
  Type QWConfig::Method() const {       \
    std::lock_guard lock(state->guard); \
    return state->member;               \
  }
QW_GETTER(FilePath, filePath, std::string)
QW_GETTER(URL, url, std::string)
QW_GETTER(ProductID, productID, std::string)
QW_GETTER(ProductEdition, productEdition, std::string)
QW_GETTER(SDKBuiltFor, sdkBuiltFor, std::optional<std::string>)
QW_GETTER(ProductVersion, productVersion, std::string)
QW_GETTER(ProductLanguage, productLanguage, std::string)
QW_GETTER(ProductBuildNumber, productBuildNumber, std::string)
QW_GETTER(PrivacyMode, privacyMode, QWPrivacyMode)
QW_GETTER(BuildKey, buildKey, std::optional<std::string>)
#undef QW_GETTER

// Set by the constructor only, before the object is shared: read without the
// lock (every event asks).
bool QWConfig::MultiSessionEnabled() const { return state->multiSessionEnabled; }

void QWConfig::SetSDKBuiltFor(std::optional<std::string> sdkBuiltFor) {
  std::lock_guard lock(state->guard);
  state->sdkBuiltFor = std::move(sdkBuiltFor);
}

void QWConfig::SetBuildKey(std::optional<std::string> buildKey) {
  std::lock_guard lock(state->guard);
  state->buildKey = std::move(buildKey);
}

}  // namespace Quenwick::Tracker
