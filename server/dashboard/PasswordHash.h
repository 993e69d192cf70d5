#ifndef QWSERVER_DASHBOARD_PASSWORDHASH_H
#define QWSERVER_DASHBOARD_PASSWORDHASH_H

#include <string>
#include <string_view>

namespace Quenwick::Server {

// Dashboard passwords, stored as Argon2id hashes in libargon2's encoded form
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"), each with a salt of its own.
std::string HashPassword(std::string_view password);
// False for a wrong password and for a text that is no encoded hash.
bool VerifyPassword(const std::string& encoded, std::string_view password);

}  // namespace Quenwick::Server

#endif  // QWSERVER_DASHBOARD_PASSWORDHASH_H
