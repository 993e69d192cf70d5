// The settings functions of the C interface.
#include "capi/UnmanagedQWConfig.h"

#include "capi/Utf16.h"
#include "core/Mutexes.h"
#include "platform/NamedMutex.h"
#include "platform/SharedSlot.h"
#include "quenwick/App.h"
#include "quenwick/quenwick.h"

namespace Quenwick::Tracker::CApi {
namespace {

// Holds the one settings object of the C interface and the functions that create and change it.
// _qwCreateConfig fills the slot once, and the setters then go through WithInstance, which changes
// that object and passes it to App::ConfigChange. A setter called before creation returns -5, and
// a second creation returns -6. The facade functions read the same slot through
// UnmanagedQWConfig::Instance.
Platform::SharedSlot<QWConfig>& InstanceSlot() {
  // The slot is never deleted, so calls arriving while the process exits still find it.
  static auto* slot = new Platform::SharedSlot<QWConfig>();
  return *slot;
}

std::string Text(const qw_char16* text) { return FromUtf16(text).value_or(std::string()); }

// Applies the changed settings to a running library.
void ReloadConfig(const std::shared_ptr<QWConfig>& settings) { App::ConfigChange(settings); }

template <typename Change>
std::int32_t WithInstance(Change&& change) noexcept {
  try {
    auto settings = UnmanagedQWConfig::Instance();
    if (!settings) return QW_NOT_CREATED;
    change(*settings);
    ReloadConfig(settings);
    return QW_DONE;
  } catch (...) {
    return QW_DONE;
  }
}

}  // namespace

std::shared_ptr<QWConfig> UnmanagedQWConfig::Instance() { return InstanceSlot().Load(); }

bool UnmanagedQWConfig::CreateInstance(std::shared_ptr<QWConfig> settings) {
  // False means the slot was already filled; the settings in it stay.
  return InstanceSlot().StoreIfEmpty(std::move(settings));
}

// Empties the slot so that a later CreateInstance can succeed again.
void UnmanagedQWConfig::ResetForTesting() { InstanceSlot().Store(nullptr); }

}  // namespace Quenwick::Tracker::CApi

using Quenwick::Tracker::QWConfig;
using Quenwick::Tracker::QWPrivacyMode;
using Quenwick::Tracker::CApi::Text;
using Quenwick::Tracker::CApi::UnmanagedQWConfig;
using Quenwick::Tracker::CApi::WithInstance;
namespace Mutexes = Quenwick::Tracker::Mutexes;

namespace {

// The configuration mutex can be made (its lock object opened); a mutex held by
// another process still counts as made.
bool ConfigMutexCanBeMade() {
  try {
    const Quenwick::Platform::NamedMutex probe(Mutexes::FullName(Mutexes::kConfig));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

extern "C" {

int32_t _qwSelfTest(void) {
  try {
    if (!ConfigMutexCanBeMade()) return 0;
    QWConfig probe("", "", "", "", false);
    return QW_DONE;
  } catch (...) {
    return 0;
  }
}

int32_t _qwCreateConfig(const qw_char16* url, const qw_char16* productID, const qw_char16* productVersion,
                        const qw_char16* productBuildNumber, uint32_t uMultiSessionEnabled) {
  try {
    if (UnmanagedQWConfig::Instance()) return QW_ALREADY_CREATED;
    if (!ConfigMutexCanBeMade()) return 0;
    auto settings =
        std::make_shared<QWConfig>(Text(url), Text(productID), Text(productVersion), Text(productBuildNumber),
                                   UnmanagedQWConfig::convertSafeBool(uMultiSessionEnabled));
    settings->SetSDKBuiltFor("pyc");
    if (!UnmanagedQWConfig::CreateInstance(settings)) return QW_ALREADY_CREATED;
    Quenwick::Tracker::App::ConfigChange(settings);
    return QW_DONE;
  } catch (...) {
    return 0;  // the settings object could not be built (no named mutex): nothing was created
  }
}

int32_t _qwSetFilePath(const qw_char16* filePath) {
  return WithInstance([&](QWConfig& s) { s.SetFilePath(Text(filePath)); });
}

int32_t _qwSetPrivacyMode(int32_t privacyMode) {
  // The number is cast as it stands, so callers pass the numeric values of QWPrivacyMode.
  return WithInstance([&](QWConfig& s) { s.SetPrivacyMode(static_cast<QWPrivacyMode>(privacyMode)); });
}

int32_t _qwSetProductBuildNumber(const qw_char16* productBuildNumber) {
  return WithInstance([&](QWConfig& s) { s.SetProductBuildNumber(Text(productBuildNumber)); });
}

int32_t _qwSetProductEdition(const qw_char16* productEdition) {
  return WithInstance([&](QWConfig& s) { s.SetProductEdition(Text(productEdition)); });
}

int32_t _qwSetProductLanguage(const qw_char16* productLanguage) {
  return WithInstance([&](QWConfig& s) { s.SetProductLanguage(Text(productLanguage)); });
}

int32_t _qwSetProductVersion(const qw_char16* productVersion) {
  return WithInstance([&](QWConfig& s) { s.SetProductVersion(Text(productVersion)); });
}

}  // extern "C"
