#include "core/ConfigurationObj.h"

#include "core/Common.h"

namespace Quenwick::Tracker::Config {

QWProxy::QWProxy(const QWProxy& other) {
  std::lock_guard lock(other.guard);
  address = other.address;
  username = other.username;
  encryptedPassword = other.encryptedPassword;
}

QWProxy& QWProxy::operator=(const QWProxy& other) {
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
// The password is kept only in its encrypted form, so that it never lies
// plain in a memory dump for longer than one read.
std::string QWProxy::Password() const {
  std::string encrypted;
  {
    std::lock_guard lock(guard);
    encrypted = encryptedPassword;
  }
  return Common::DecryptPassword(encrypted);
}
void QWProxy::SetPassword(const std::string& value) {
  std::string encrypted = Common::EncryptPassword(value);
  std::lock_guard lock(guard);
  encryptedPassword = std::move(encrypted);
}

}  // namespace Quenwick::Tracker::Config
