#ifndef QUENWICK_PLATFORM_WIN32_WIN32_FILES_H
#define QUENWICK_PLATFORM_WIN32_WIN32_FILES_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform::Win32 {

// Every file of the library is opened so that other processes may read,
// write, rename and delete it meanwhile, as POSIX allows: a reader never keeps
// a writer from replacing the file.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file of the library's, never through a link: the link itself is
// opened (FILE_FLAG_OPEN_REPARSE_POINT) and refused, as is anything but a file
// on a disk (a pipe, a device, a folder). An invalid handle on failure, with
// the last error set (ERROR_CANT_RESOLVE_FILENAME for a link,
// ERROR_BAD_FILE_TYPE for the rest).
Handle OpenLibraryFile(const std::string& path, DWORD access, DWORD share, DWORD disposition);

// Opens `path` for appending only (FILE_APPEND_DATA without FILE_WRITE_DATA):
// the system puts every write at the end of the file in one step, so writers
// of several processes never overlap. `disposition` is OPEN_ALWAYS or
// OPEN_EXISTING; `alsoRead` adds read access (the append lock needs read or
// write access to the data). An invalid handle on failure, with the last error
// set.
Handle OpenForAppend(const std::string& path, DWORD disposition, bool alsoRead);

// One write of all of `data`; throws when it fails or falls short.
void WriteWhole(HANDLE file, std::string_view data, const std::string& path);

// WriteWhole on a handle from OpenForAppend, under an exclusive lock of one
// byte far past any end of file that every appender of the library takes: the
// system appends a write whole on a local NTFS volume, but not every file
// system does (network shares, Wine over a POSIX file system), and the lock
// keeps appenders of several processes from interleaving on all of them.
void AppendWhole(HANDLE file, std::string_view data, const std::string& path);

// Up to `maxBytes` from the start of an open file, whatever its file pointer.
std::string ReadPrefixOf(HANDLE file, std::size_t maxBytes, const std::string& path);

std::uint64_t SizeOf(HANDLE file, const std::string& path);

}  // namespace Quenwick::Platform::Win32

#endif  // QUENWICK_PLATFORM_WIN32_WIN32_FILES_H
