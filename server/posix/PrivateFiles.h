#ifndef QWSERVER_POSIX_PRIVATEFILES_H
#define QWSERVER_POSIX_PRIVATEFILES_H

#include <optional>
#include <string>

// The server's files are its user's alone: the data folder must be that
// user's and closed to writes by others (or anyone could plant or replace
// files in it), and no file is ever opened through a link.
namespace Quenwick::Server {

// Makes the folder (mode 0700) when it is missing. Throws when it is a link
// or no folder, belongs to another user, or group or others may write to it.
void PreparePrivateFolder(const std::string& folder);

// The file's bytes, or nothing when it does not exist. Throws when it is a
// link or not a plain file, or cannot be read. Takes away the group's and
// others' access if it had any.
std::optional<std::string> ReadPrivateFile(const std::string& path);

// Writes the file whole under a temporary name made with O_EXCL and mode
// 0600 from its first byte, then renames it into place.
void WritePrivateFile(const std::string& path, const std::string& bytes);

// Takes away the group's and others' access to an existing plain file (a
// database made before the server set its umask); throws for a link.
void MakeOwnerOnly(const std::string& path);

}  // namespace Quenwick::Server

#endif  // QWSERVER_POSIX_PRIVATEFILES_H
