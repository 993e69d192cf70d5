using System;
using System.Threading;

namespace Quenwick.Tracker
{
    /// <summary>
    /// The library's facade for .NET hosts, over the C interface of quenwick.dll
    /// (libquenwick.so on Linux). Every member may be called from any thread. No
    /// member throws for an outcome the library reports: each returns the library's
    /// code as an enumeration value (see <see cref="ResultCode"/>), and failures
    /// inside the library go to qwDebug.log in the data folder. Only a missing
    /// native library (<see cref="DllNotFoundException"/>) or one without these
    /// functions (<see cref="EntryPointNotFoundException"/>) throws, at the first call.
    /// </summary>
    /// <remarks>
    /// Order of calls: <see cref="Start(TrackerSettings)"/> once, <see cref="WaitForStart"/>
    /// (or poll <see cref="StartStatus"/>), then tracking and server checks, and
    /// <see cref="Stop"/> at the end. Texts are passed as UTF-16 code units, as they are.
    /// </remarks>
    public static class Tracker
    {
        // --- Lifecycle ---

        /// <summary>True when the library can build its settings (its named mutexes work).</summary>
        public static bool SelfTest()
        {
            return NativeMethods._qwSelfTest() == 1;
        }

        /// <summary>
        /// Creates the process's one settings object from <paramref name="settings"/>, applies
        /// its optional values and starts the library, which returns at once and loads its
        /// state (or registers the installation) in the background.
        /// </summary>
        /// <returns>
        /// <see cref="ResultCode.Done"/>; <see cref="ResultCode.AlreadyCreated"/> when this process
        /// created its settings before (nothing is changed or started: use the setters, and
        /// <see cref="Start()"/> to start again); <see cref="ResultCode.Failed"/> when the settings
        /// cannot be built.
        /// </returns>
        /// <exception cref="ArgumentNullException"><paramref name="settings"/> is null.</exception>
        public static ResultCode Start(TrackerSettings settings)
        {
            if (settings == null) throw new ArgumentNullException("settings");
            int created = NativeMethods._qwCreateConfig(settings.CallHomeUrl, settings.ProductId,
                                                        settings.ProductVersion, settings.ProductBuildNumber,
                                                        settings.MultiSessionEnabled ? 1u : 0u);
            if (created != (int)ResultCode.Done) return (ResultCode)created;
            if (settings.FilePath != null) NativeMethods._qwSetFilePath(settings.FilePath);
            if (settings.ProductEdition != null) NativeMethods._qwSetProductEdition(settings.ProductEdition);
            if (settings.ProductLanguage != null) NativeMethods._qwSetProductLanguage(settings.ProductLanguage);
            if (settings.PrivacyMode.HasValue) NativeMethods._qwSetPrivacyMode((int)settings.PrivacyMode.Value);
            return (ResultCode)NativeMethods._qwStart();
        }

        /// <summary>Starts the library again with the settings this process created (after <see cref="Stop"/>, say).</summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotCreated"/> before <see cref="Start(TrackerSettings)"/>.</returns>
        public static ResultCode Start()
        {
            return (ResultCode)NativeMethods._qwStart();
        }

        /// <summary>How the start went (<see cref="Quenwick.Tracker.StartStatus.Loading"/> while the state loads). Never blocks.</summary>
        public static StartStatus StartStatus
        {
            get { return (StartStatus)NativeMethods._qwStartStatus(); }
        }

        /// <summary>True once the library has loaded a usable state. Never blocks.</summary>
        public static bool IsConfigLoaded
        {
            get { return NativeMethods._qwIsConfigLoaded() == 1; }
        }

        /// <summary>Waits while the start is <see cref="Quenwick.Tracker.StartStatus.Loading"/>, at most <paramref name="timeout"/>.</summary>
        /// <returns>The start status at the end of the wait.</returns>
        public static StartStatus WaitForStart(TimeSpan timeout)
        {
            DateTime end = DateTime.UtcNow + timeout;
            StartStatus status = StartStatus;
            while (status == StartStatus.Loading && DateTime.UtcNow < end)
            {
                Thread.Sleep(50);
                status = StartStatus;
            }
            return status;
        }

        /// <summary>
        /// Ends the run: writes the stop lines and, with <paramref name="doSync"/>, makes a final
        /// sync with the upload of the log. Takes at least 500 ms, with a sync several seconds.
        /// </summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotLoaded"/>.</returns>
        public static ResultCode Stop(bool doSync = true)
        {
            return (ResultCode)NativeMethods._qwStop(doSync ? 1u : 0u);
        }

        // --- Settings of the running library (applied at once) ---

        /// <summary>The data folder, without a trailing separator (the library adds it).</summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotCreated"/> before <see cref="Start(TrackerSettings)"/>.</returns>
        public static ResultCode SetFilePath(string filePath)
        {
            return (ResultCode)NativeMethods._qwSetFilePath(filePath);
        }

        /// <summary>The privacy mode.</summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotCreated"/> before <see cref="Start(TrackerSettings)"/>.</returns>
        public static ResultCode SetPrivacyMode(PrivacyMode privacyMode)
        {
            return (ResultCode)NativeMethods._qwSetPrivacyMode((int)privacyMode);
        }

        /// <summary>The build number.</summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotCreated"/> before <see cref="Start(TrackerSettings)"/>.</returns>
        public static ResultCode SetProductBuildNumber(string productBuildNumber)
        {
            return (ResultCode)NativeMethods._qwSetProductBuildNumber(productBuildNumber);
        }

        /// <summary>The product's edition.</summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotCreated"/> before <see cref="Start(TrackerSettings)"/>.</returns>
        public static ResultCode SetProductEdition(string productEdition)
        {
            return (ResultCode)NativeMethods._qwSetProductEdition(productEdition);
        }

        /// <summary>The product's language.</summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotCreated"/> before <see cref="Start(TrackerSettings)"/>.</returns>
        public static ResultCode SetProductLanguage(string productLanguage)
        {
            return (ResultCode)NativeMethods._qwSetProductLanguage(productLanguage);
        }

        /// <summary>The installed version.</summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotCreated"/> before <see cref="Start(TrackerSettings)"/>.</returns>
        public static ResultCode SetProductVersion(string productVersion)
        {
            return (ResultCode)NativeMethods._qwSetProductVersion(productVersion);
        }

        /// <summary>The privacy mode in force; null when the library has not loaded its state.</summary>
        public static PrivacyMode? GetPrivacyMode()
        {
            int mode = NativeMethods._qwGetPrivacyMode();
            if (mode == (int)ResultCode.NotLoaded) return null;
            return (PrivacyMode)mode;
        }

        // --- Syncs and server checks ---

        /// <summary>Turns the timer's syncs (every 15 minutes) on.</summary>
        /// <returns><see cref="ResultCode.Done"/>.</returns>
        public static ResultCode StartAutoSync()
        {
            return (ResultCode)NativeMethods._qwStartAutoSync();
        }

        /// <summary>Turns the timer's syncs off.</summary>
        /// <returns><see cref="ResultCode.Done"/>.</returns>
        public static ResultCode StopAutoSync()
        {
            return (ResultCode)NativeMethods._qwStopAutoSync();
        }

        /// <summary>Asks for a sync, made when the server's sync threshold has passed; does not wait for it.</summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotLoaded"/>.</returns>
        public static ResultCode Sync()
        {
            return (ResultCode)NativeMethods._qwSync();
        }

        /// <summary>Asks the server for a message of any type (on the calling thread).</summary>
        public static MessageCheckResult MessageCheck()
        {
            var message = new byte[NativeMethods.MessageBufferBytes];
            int type = (int)MessageType.AllMessageType;
            int code = NativeMethods._qwMessageCheck(message, ref type);
            return new MessageCheckResult(code, Utf16Buffer.Decode(message), (MessageType)type);
        }

        /// <summary>Asks the server for a message of one type (on the calling thread).</summary>
        /// <returns>The outcome; its <see cref="MessageCheckResult.Type"/> is <paramref name="expected"/> when a message came.</returns>
        public static MessageCheckResult MessageCheck(MessageType expected)
        {
            var message = new byte[NativeMethods.MessageBufferBytes];
            int code = NativeMethods._qwMessageCheckWithMessageType(message, (int)expected);
            return new MessageCheckResult(code, Utf16Buffer.Decode(message),
                                          code > 0 ? expected : MessageType.AllMessageType);
        }

        /// <summary>Asks the server whether a newer version of the product exists (on the calling thread).</summary>
        public static VersionCheckResult VersionCheck()
        {
            var internalVersion = new byte[NativeMethods.VersionBufferBytes];
            var friendlyVersion = new byte[NativeMethods.VersionBufferBytes];
            var downloadUrl = new byte[NativeMethods.UrlBufferBytes];
            var changelogUrl = new byte[NativeMethods.UrlBufferBytes];
            int result = NativeMethods._qwVersionCheck(internalVersion, friendlyVersion, downloadUrl, changelogUrl);
            return new VersionCheckResult((VersionCheckReturn)result, Utf16Buffer.Decode(internalVersion),
                                          Utf16Buffer.Decode(friendlyVersion), Utf16Buffer.Decode(downloadUrl),
                                          Utf16Buffer.Decode(changelogUrl));
        }

        /// <summary>Whether the server at <paramref name="url"/> answers; may be called before <see cref="Start(TrackerSettings)"/>.</summary>
        public static ConnectionReturn ConnectionCheck(string url)
        {
            return (ConnectionReturn)NativeMethods._qwConnectionCheck(url);
        }

        /// <summary>Credentials for the system's proxy.</summary>
        public static void SetDefaultProxyCredentials(string username, string password)
        {
            NativeMethods._qwSetDefaultProxyCredentials(username, password);
        }

        /// <summary>An explicit proxy with its credentials, used by installations created after the call.</summary>
        public static void SetProxy(string address, string username, string password)
        {
            NativeMethods._qwSetProxy(address, username, password);
        }

        // --- Tracking ---

        /// <summary>Records a caught exception: where it was caught and its message.</summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotLoaded"/>.</returns>
        public static ResultCode ExceptionTrack(string className, string methodName, string exceptionMessage)
        {
            return (ResultCode)NativeMethods._qwExceptionTrack(className, methodName, exceptionMessage);
        }

        /// <summary>Records a caught exception: where it was caught, and <paramref name="exception"/>'s message.</summary>
        /// <returns><see cref="ResultCode.Done"/>, or <see cref="ResultCode.NotLoaded"/>.</returns>
        public static ResultCode ExceptionTrack(string className, string methodName, Exception exception)
        {
            return ExceptionTrack(className, methodName, exception == null ? null : exception.Message);
        }

        // The events of a single-session host (no session id) and of a multi-session
        // host (a session id, an empty one too): the library returns
        // SessionRuleBroken when the host's kind and the id do not match.

        /// <summary>A named event of a single-session host.</summary>
        /// <returns><see cref="ResultCode.Done"/> (accepted), <see cref="ResultCode.NotLoaded"/> or <see cref="ResultCode.SessionRuleBroken"/>.</returns>
        public static ResultCode EventTrack(string customText)
        {
            return Track(customText, null, null);
        }

        /// <summary>A named event with a value (none when null) of a single-session host.</summary>
        /// <returns><see cref="ResultCode.Done"/> (accepted), <see cref="ResultCode.NotLoaded"/> or <see cref="ResultCode.SessionRuleBroken"/>.</returns>
        public static ResultCode EventTrack(string customText, double? customValue)
        {
            return Track(customText, customValue, null);
        }

        /// <summary>A named event in a group, of a single-session host.</summary>
        /// <returns><see cref="ResultCode.Done"/> (accepted), <see cref="ResultCode.NotLoaded"/> or <see cref="ResultCode.SessionRuleBroken"/>.</returns>
        public static ResultCode EventTrack(string group, string customText)
        {
            return TrackInGroup(group, customText, null, null);
        }

        /// <summary>A named event in a group with a value (none when null), of a single-session host.</summary>
        /// <returns><see cref="ResultCode.Done"/> (accepted), <see cref="ResultCode.NotLoaded"/> or <see cref="ResultCode.SessionRuleBroken"/>.</returns>
        public static ResultCode EventTrack(string group, string customText, double? customValue)
        {
            return TrackInGroup(group, customText, customValue, null);
        }

        /// <summary>A named event with a value (none when null) in a session of a multi-session host.</summary>
        /// <param name="customText">The event's name.</param>
        /// <param name="customValue">The value, or null.</param>
        /// <param name="sessionId">The session: given (an empty text too) on a multi-session host, null on a single-session host.</param>
        /// <returns><see cref="ResultCode.Done"/> (accepted), <see cref="ResultCode.NotLoaded"/> or <see cref="ResultCode.SessionRuleBroken"/>.</returns>
        public static ResultCode EventTrack(string customText, double? customValue, string sessionId)
        {
            return Track(customText, customValue, sessionId);
        }

        /// <summary>A named event in a group with a value (none when null), in a session of a multi-session host.</summary>
        /// <param name="group">The event's group.</param>
        /// <param name="customText">The event's name.</param>
        /// <param name="customValue">The value, or null.</param>
        /// <param name="sessionId">The session: given (an empty text too) on a multi-session host, null on a single-session host.</param>
        /// <returns><see cref="ResultCode.Done"/> (accepted), <see cref="ResultCode.NotLoaded"/> or <see cref="ResultCode.SessionRuleBroken"/>.</returns>
        public static ResultCode EventTrack(string group, string customText, double? customValue, string sessionId)
        {
            return TrackInGroup(group, customText, customValue, sessionId);
        }

        /// <summary>The start of a session of a multi-session host.</summary>
        /// <returns><see cref="ResultCode.Done"/>, <see cref="ResultCode.NotLoaded"/>, or <see cref="ResultCode.SessionRuleBroken"/> on a single-session host.</returns>
        public static ResultCode SessionStart(string sessionId)
        {
            return (ResultCode)NativeMethods._qwSessionStart(sessionId);
        }

        /// <summary>The end of a session of a multi-session host.</summary>
        /// <returns><see cref="ResultCode.Done"/>, <see cref="ResultCode.NotLoaded"/>, or <see cref="ResultCode.SessionRuleBroken"/> on a single-session host.</returns>
        public static ResultCode SessionStop(string sessionId)
        {
            return (ResultCode)NativeMethods._qwSessionStop(sessionId);
        }

        private static ResultCode Track(string customText, double? customValue, string sessionId)
        {
            return customValue.HasValue
                ? (ResultCode)NativeMethods._qwEventTrackWithValue(customText, customValue.Value, sessionId)
                : (ResultCode)NativeMethods._qwEventTrack(customText, sessionId);
        }

        private static ResultCode TrackInGroup(string group, string customText, double? customValue, string sessionId)
        {
            return customValue.HasValue
                ? (ResultCode)NativeMethods._qwEventTrackWithGroupAndValue(group, customText, customValue.Value, sessionId)
                : (ResultCode)NativeMethods._qwEventTrackWithGroup(group, customText, sessionId);
        }
    }
}
