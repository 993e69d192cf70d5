#include "config/ConfigurationObj.h"

namespace Quenwick::Tracker::Config {

// Only the source is locked, and the new object gets a mutex of its own.
QWProxy::QWProxy(const QWProxy& other) {
  std::lock_guard lock(other.guard);
  address = other.address;
  username = other.username;
  encryptedPassword = other.encryptedPassword;
}

QWProxy& QWProxy::operator=(const QWProxy& other) {
  // Without this check the lock below would be given the same mutex twice.
  if (this == &other) return *this;
  std::scoped_lock lock(guard, other.guard);
  address = other.address;
  username = other.username;
  encryptedPassword = other.encryptedPassword;
  return *this;
}

std::string QWProxy::Address() const {
  std::lock_guard lock(guard);
  return address;
}
void QWProxy::SetAddress(std::string value) {
  std::lock_guard lock(guard);
  address = std::move(value);
}
std::string QWProxy::Username() const {
  std::lock_guard lock(guard);
  return username;
}
void QWProxy::SetUsername(std::string value) {
  std::lock_guard lock(guard);
  username = std::move(value);
}
// TODO(password protection): encrypt with the deployment key once the
// cryptography helpers exist.
std::string QWProxy::Password() const {
  std::lock_guard lock(guard);
  return encryptedPassword;
}
void QWProxy::SetPassword(const std::string& value) {
  std::lock_guard lock(guard);
  encryptedPassword = value;
}

}  // namespace Quenwick::Tracker::Config
