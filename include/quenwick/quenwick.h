#ifndef QUENWICK_H
#define QUENWICK_H

/*
 * Quenwick's C interface, for native hosts.
 *
 * Conventions
 * - Texts: NUL-terminated strings of 16-bit UTF-16 code units (qw_char16, on
 *   every platform; wchar_t is 32 bits on Linux), read only. A null pointer is
 *   an absent text. Invalid UTF-16 (a lone surrogate) is read as U+FFFD.
 * - Switches: unsigned 32-bit; only bit 0 counts (1 and 3 are true, 0 and 2 false).
 * - Text buffers: caller-owned byte buffers of the fixed sizes given below. A
 *   returned text is written from byte 0 as UTF-16LE code units and one NUL code
 *   unit; the bytes behind the terminator keep what the caller put there, and
 *   nothing is written past the buffer's size (a longer text is cut).
 * - Result codes: QW_DONE (1); 0 not loaded (_qwIsConfigLoaded) or self-test
 *   failed; QW_SESSION_RULE_BROKEN (-1) the session-id rule is broken, or a
 *   session function was called on a host without multi-session support;
 *   QW_NOT_CREATED (-5) _qwCreateConfig was not called; QW_ALREADY_CREATED (-6)
 *   _qwCreateConfig was called twice; QW_NOT_LOADED (-7) the library has not
 *   loaded its state (nothing was done); other values are those of the
 *   enumerations below.
 * - Order of calls: _qwCreateConfig once, any setters, _qwStart, poll
 *   _qwStartStatus or _qwIsConfigLoaded until loaded, then tracking and server
 *   functions, _qwStop at the end. The settings setters, _qwSelfTest,
 *   _qwConnectionCheck, the proxy functions and the auto-sync switch may be
 *   called before _qwStart.
 * - Threads: every function may be called from any host thread once
 *   _qwCreateConfig has returned. No function lets a failure reach the caller;
 *   failures are written to qwDebug.log in the data folder.
 */

#include <stdint.h>

#include "quenwick/export.h"
#include "quenwick/version.h"

#ifdef __cplusplus
typedef char16_t qw_char16;
extern "C" {
#else
#include <uchar.h>
typedef char16_t qw_char16;
#endif

/* Result codes of the functions besides the enumerations' values. */
#define QW_DONE 1
#define QW_SESSION_RULE_BROKEN (-1)
#define QW_NOT_CREATED (-5)
#define QW_ALREADY_CREATED (-6)
#define QW_NOT_LOADED (-7)

/* Buffer sizes in bytes. */
#define QW_MESSAGE_BUFFER_BYTES 514 /* 256 code units and the terminator */
#define QW_VERSION_BUFFER_BYTES 46  /* 22 code units and the terminator */
#define QW_URL_BUFFER_BYTES 101     /* 49 code units and the terminator */

/* Start statuses (_qwStartStatus). */
#define QW_START_GENERIC_ERROR (-6)
#define QW_START_RESPONSE_ERROR (-5)
#define QW_START_SERVER_ERROR (-4)
#define QW_START_AUTHENTICATION_FAILURE (-3)
#define QW_START_CONNECTION_ERROR (-2)
#define QW_START_PATH_INACCESSIBLE (-1)
#define QW_START_NOT_CALLED 0
#define QW_START_LOADING 1
#define QW_START_OK 2

/* 1 when a settings object with empty texts can be built (named mutexes work), else 0. */
QW_API int32_t _qwSelfTest(void);
/* Builds the one settings object: -6 when it exists already, 0 when it cannot be built
   (no named mutex can be made; nothing is kept), else 1. */
QW_API int32_t _qwCreateConfig(const qw_char16* url, const qw_char16* productID, const qw_char16* productVersion,
                               const qw_char16* productBuildNumber, uint32_t uMultiSessionEnabled);
/* Settings setters: -5 before _qwCreateConfig, else 1; applied to a running library at once. */
QW_API int32_t _qwSetFilePath(const qw_char16* filePath);
QW_API int32_t _qwSetPrivacyMode(int32_t privacyMode); /* 0 Off, 1 Low, 2 High */
QW_API int32_t _qwSetProductBuildNumber(const qw_char16* productBuildNumber);
QW_API int32_t _qwSetProductEdition(const qw_char16* productEdition);
QW_API int32_t _qwSetProductLanguage(const qw_char16* productLanguage);
QW_API int32_t _qwSetProductVersion(const qw_char16* productVersion);
/* 1 once the state is loaded, else 0. */
QW_API int32_t _qwIsConfigLoaded(void);
/* The start status (QW_START_...). */
QW_API int32_t _qwStartStatus(void);
/* Starts the library (returns at once; poll _qwStartStatus): -5 before _qwCreateConfig, else 1. */
QW_API int32_t _qwStart(void);
/* Stops the library, with a final sync when the switch is true: -7 or 1. Takes at least 500 ms. */
QW_API int32_t _qwStop(uint32_t udoSync);
/* Turn timer-driven syncs on or off: 1. */
QW_API int32_t _qwStartAutoSync(void);
QW_API int32_t _qwStopAutoSync(void);
/* Message check for all types: message into a 514-byte buffer, its type into *messageType.
   -7 (and *messageType = 0), or the number of messages waiting, or -2..-5. */
QW_API int32_t _qwMessageCheck(uint8_t* message, int32_t* messageType);
/* Message check for one type (1 text, 2 URL): -7, or the count, or -2..-5. */
QW_API int32_t _qwMessageCheckWithMessageType(uint8_t* message, int32_t messageTypeExpected);
/* The privacy mode in force: -7, or 0, 1, 2. */
QW_API int32_t _qwGetPrivacyMode(void);
/* Version check into 46, 46, 101 and 101-byte buffers: -7, or 1 newer version, 0 up to date,
   -1 not available now, -2..-5 server statuses. */
QW_API int32_t _qwVersionCheck(uint8_t* internalNewVersion, uint8_t* userFriendlyNewVersion, uint8_t* downloadURL,
                               uint8_t* changelogURL);
/* Whether the server at url answers: 1 reachable, -2 no answer, -3 proxy authentication, -4 server error. */
QW_API int32_t _qwConnectionCheck(const qw_char16* url);
/* Proxy credentials for the system's proxy. */
QW_API void _qwSetDefaultProxyCredentials(const qw_char16* username, const qw_char16* password);
/* An explicit proxy (used by installations created after the call) with its credentials. */
QW_API void _qwSetProxy(const qw_char16* address, const qw_char16* username, const qw_char16* password);
/* Asks for a sync (made when its time has come): -7 or 1. */
QW_API int32_t _qwSync(void);
/* Records a caught exception: -7 or 1. */
QW_API int32_t _qwExceptionTrack(const qw_char16* className, const qw_char16* methodName,
                                 const qw_char16* exceptionMessage);
/* Named events. sessionID must be given (possibly empty) on a multi-session host and be
   null otherwise: -1 when that rule is broken; -7; else 1 (accepted, not necessarily written). */
QW_API int32_t _qwEventTrack(const qw_char16* customText, const qw_char16* sessionID);
QW_API int32_t _qwEventTrackWithValue(const qw_char16* customText, double customValue, const qw_char16* sessionID);
QW_API int32_t _qwEventTrackWithGroup(const qw_char16* group, const qw_char16* customText,
                                      const qw_char16* sessionID);
QW_API int32_t _qwEventTrackWithGroupAndValue(const qw_char16* group, const qw_char16* customText,
                                              double customValue, const qw_char16* sessionID);
/* Sessions of a multi-session host: -7, -1 on a single-session host, else 1. */
QW_API int32_t _qwSessionStart(const qw_char16* sessionID);
QW_API int32_t _qwSessionStop(const qw_char16* sessionID);

#ifdef __cplusplus
}
#endif

#endif /* QUENWICK_H */
