#include "core/AppState.h"

#include "core/ConfigurationObj.h"
#include "platform/PeriodicTimer.h"

namespace Quenwick::Tracker {

AppState& AppState::Get() {
  static AppState* state = new AppState;
  return *state;
}

AppState::AppState()
    : appProxy(std::make_shared<Config::QWProxy>()),
      hostWaitLimitMs(std::chrono::milliseconds(kHostWaitLimit).count()) {}

std::string AppState::ProductID() const {
  std::lock_guard lock(textLock);
  return productID;
}

void AppState::SetProductID(std::string id) {
  std::lock_guard lock(textLock);
  productID = std::move(id);
}

std::string AppState::HashedFilePath() const {
  std::lock_guard lock(textLock);
  return hashedFilePath;
}

void AppState::SetHashedFilePath(std::string hash) {
  std::lock_guard lock(textLock);
  hashedFilePath = std::move(hash);
}

}  // namespace Quenwick::Tracker
