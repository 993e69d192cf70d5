#ifndef QUENWICK_H
#define QUENWICK_H

/**
 * @file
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
/** A UTF-16 code unit of the interface's texts. */
typedef char16_t qw_char16;
extern "C" {
#else
#include <uchar.h>
typedef char16_t qw_char16;
#endif

/** @name Result codes
 * Results of the functions besides the enumerations' values.
 * @{ */
#define QW_DONE 1                  /**< Done. */
#define QW_SESSION_RULE_BROKEN (-1) /**< The session-id rule is broken, or the host has no multi-session support. */
#define QW_NOT_CREATED (-5)         /**< _qwCreateConfig was not called. */
#define QW_ALREADY_CREATED (-6)     /**< _qwCreateConfig was called before. */
#define QW_NOT_LOADED (-7)          /**< The library has not loaded its state: nothing was done. */
/** @} */

/** @name Buffer sizes
 * The sizes, in bytes, of the caller's output buffers.
 * @{ */
#define QW_MESSAGE_BUFFER_BYTES 514 /**< A message: 256 code units and the terminator. */
#define QW_VERSION_BUFFER_BYTES 46  /**< A version text: 22 code units and the terminator. */
#define QW_URL_BUFFER_BYTES 101     /**< An address: 49 code units and the terminator. */
/** @} */

/** @name Start statuses
 * The results of _qwStartStatus.
 * @{ */
#define QW_START_GENERIC_ERROR (-6)          /**< Start failed. */
#define QW_START_RESPONSE_ERROR (-5)         /**< The registration was answered with something unexpected. */
#define QW_START_SERVER_ERROR (-4)           /**< The server failed the registration. */
#define QW_START_AUTHENTICATION_FAILURE (-3) /**< The proxy refused the credentials. */
#define QW_START_CONNECTION_ERROR (-2)       /**< The server could not be reached. */
#define QW_START_PATH_INACCESSIBLE (-1)      /**< The data folder cannot be written. */
#define QW_START_NOT_CALLED 0                /**< _qwStart has not been called. */
#define QW_START_LOADING 1                   /**< The state is being loaded. */
#define QW_START_OK 2                        /**< Loaded. */
/** @} */

/** Whether the library can work here: 1 when a settings object with empty texts
 * can be built and the named mutexes can be made, else 0. Needs no other call
 * first; keeps nothing. */
QW_API int32_t _qwSelfTest(void);

/** Builds the process's one settings object from the server's address, the
 * product's id, version and build number, and the multi-session switch (see
 * QWConfig): QW_DONE; QW_ALREADY_CREATED when it exists already; 0 when it
 * cannot be built because no named mutex can be made (nothing is kept). Waits
 * at most 60 s for another process holding the configuration mutex. The texts
 * are copied; the caller keeps its own. */
QW_API int32_t _qwCreateConfig(const qw_char16* url, const qw_char16* productID, const qw_char16* productVersion,
                               const qw_char16* productBuildNumber, uint32_t uMultiSessionEnabled);

/** @{
 * The settings setters: QW_NOT_CREATED before _qwCreateConfig, else QW_DONE.
 * A running library takes the change at once (as App::ConfigChange). The data
 * folder (_qwSetFilePath) is stored followed by the folder separator; the
 * privacy mode is 0 Off, 1 Low, 2 High (other values are passed on unchecked).
 */
QW_API int32_t _qwSetFilePath(const qw_char16* filePath);
QW_API int32_t _qwSetPrivacyMode(int32_t privacyMode);
QW_API int32_t _qwSetProductBuildNumber(const qw_char16* productBuildNumber);
QW_API int32_t _qwSetProductEdition(const qw_char16* productEdition);
QW_API int32_t _qwSetProductLanguage(const qw_char16* productLanguage);
QW_API int32_t _qwSetProductVersion(const qw_char16* productVersion);
/** @} */

/** 1 once the library has loaded its state, else 0. Never blocks. */
QW_API int32_t _qwIsConfigLoaded(void);
/** The start status (the QW_START_... values). Never blocks. */
QW_API int32_t _qwStartStatus(void);
/** Starts the library with the settings object and returns at once (poll
 * _qwStartStatus): QW_NOT_CREATED before _qwCreateConfig, else QW_DONE. */
QW_API int32_t _qwStart(void);
/** Stops the library, with a closing sync when the switch is true: QW_NOT_LOADED
 * or QW_DONE. Takes at least 500 ms; with the sync, up to the requests' time-outs
 * (see App::Stop). */
QW_API int32_t _qwStop(uint32_t udoSync);

/** @{
 * Turn the timer's syncs on or off: QW_DONE. Never block. */
QW_API int32_t _qwStartAutoSync(void);
QW_API int32_t _qwStopAutoSync(void);
/** @} */

/** Whether a message of any type waits for the user: the first message into the
 * caller's buffer of QW_MESSAGE_BUFFER_BYTES, its type into *messageType (1 text,
 * 2 address). Returns QW_NOT_LOADED (and *messageType = 0), or the number of
 * messages waiting (0 for none), or -2 to -5 for a server that cannot be reached,
 * refuses the proxy's credentials, fails or answers wrongly. Asks the server on
 * the calling thread when the message-check threshold has passed; holds the
 * configuration mutex for 500 ms first. */
QW_API int32_t _qwMessageCheck(uint8_t* message, int32_t* messageType);
/** The same for one type only (1 text, 2 address), without the 500 ms hold. */
QW_API int32_t _qwMessageCheckWithMessageType(uint8_t* message, int32_t messageTypeExpected);
/** The privacy mode in force: QW_NOT_LOADED, or 0 Off, 1 Low, 2 High. */
QW_API int32_t _qwGetPrivacyMode(void);
/** Whether a newer version of the product exists: the four texts into the
 * caller's buffers (QW_VERSION_BUFFER_BYTES, QW_VERSION_BUFFER_BYTES,
 * QW_URL_BUFFER_BYTES, QW_URL_BUFFER_BYTES). Returns QW_NOT_LOADED, or 1 a newer
 * version (the texts name it), 0 up to date, -1 not available now, -2 to -5 the
 * server statuses. Asks the server on the calling thread (see App::VersionCheck). */
QW_API int32_t _qwVersionCheck(uint8_t* internalNewVersion, uint8_t* userFriendlyNewVersion, uint8_t* downloadURL,
                               uint8_t* changelogURL);
/** Whether the server at `url` answers (a GET of url + "/test" on the calling
 * thread, up to 6 s): 1 reachable, -2 no answer, -3 proxy authentication, -4
 * server error. Needs no other call first. */
QW_API int32_t _qwConnectionCheck(const qw_char16* url);
/** The credentials for the system's proxy (sent only when both are set). */
QW_API void _qwSetDefaultProxyCredentials(const qw_char16* username, const qw_char16* password);
/** An explicit proxy with its credentials, taken by installations created after
 * the call. */
QW_API void _qwSetProxy(const qw_char16* address, const qw_char16* username, const qw_char16* password);
/** Asks for a sync, made on a worker thread when its time has come: QW_NOT_LOADED
 * or QW_DONE. Holds the configuration mutex for 500 ms. */
QW_API int32_t _qwSync(void);
/** Records a caught exception (its class, method and message): QW_NOT_LOADED or
 * QW_DONE. */
QW_API int32_t _qwExceptionTrack(const qw_char16* className, const qw_char16* methodName,
                                 const qw_char16* exceptionMessage);

/** @{
 * Named events, with a group and a value where the name says so. sessionID must
 * be given (possibly empty) on a multi-session host and be null otherwise:
 * QW_SESSION_RULE_BROKEN when that rule is broken; QW_NOT_LOADED; else QW_DONE
 * (accepted, not necessarily written: the server's feature lists decide).
 * Never block. */
QW_API int32_t _qwEventTrack(const qw_char16* customText, const qw_char16* sessionID);
QW_API int32_t _qwEventTrackWithValue(const qw_char16* customText, double customValue, const qw_char16* sessionID);
QW_API int32_t _qwEventTrackWithGroup(const qw_char16* group, const qw_char16* customText,
                                      const qw_char16* sessionID);
QW_API int32_t _qwEventTrackWithGroupAndValue(const qw_char16* group, const qw_char16* customText,
                                              double customValue, const qw_char16* sessionID);
/** @} */

/** @{
 * The start and the end of a session of a multi-session host: QW_NOT_LOADED,
 * QW_SESSION_RULE_BROKEN on a single-session host, else QW_DONE. */
QW_API int32_t _qwSessionStart(const qw_char16* sessionID);
QW_API int32_t _qwSessionStop(const qw_char16* sessionID);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* QUENWICK_H */
