namespace Quenwick.Tracker
{
    /// <summary>The outcome of <see cref="Tracker.VersionCheck"/>: the result and the newer version's four texts.</summary>
    public sealed class VersionCheckResult
    {
        internal VersionCheckResult(VersionCheckReturn result, string internalVersion, string userFriendlyVersion,
                                    string downloadUrl, string changelogUrl)
        {
            Result = result;
            InternalVersion = internalVersion;
            UserFriendlyVersion = userFriendlyVersion;
            DownloadUrl = downloadUrl;
            ChangelogUrl = changelogUrl;
        }

        /// <summary>The result; the texts are filled in for <see cref="VersionCheckReturn.NewerVersionAvailable"/>.</summary>
        public VersionCheckReturn Result { get; private set; }

        /// <summary>The newer version's internal number (at most 22 UTF-16 code units; a longer one is cut).</summary>
        public string InternalVersion { get; private set; }

        /// <summary>The newer version as the user is shown it (at most 22 code units).</summary>
        public string UserFriendlyVersion { get; private set; }

        /// <summary>Where to download it (at most 49 code units).</summary>
        public string DownloadUrl { get; private set; }

        /// <summary>What changed (at most 49 code units).</summary>
        public string ChangelogUrl { get; private set; }

        /// <summary>True when a newer version exists.</summary>
        public bool NewerVersionAvailable { get { return Result == VersionCheckReturn.NewerVersionAvailable; } }
    }

    /// <summary>The outcome of <see cref="Tracker.MessageCheck()"/>: the code, the first message and its type.</summary>
    public sealed class MessageCheckResult
    {
        /// <summary>The C interface's code for the library's state not being loaded (QW_NOT_LOADED).</summary>
        public const int NotLoadedCode = -7;

        internal MessageCheckResult(int code, string message, MessageType type)
        {
            Code = code;
            Message = message;
            Type = type;
        }

        /// <summary>
        /// The C interface's code: the number of messages waiting (0 none, or not asked within the
        /// server's message-check threshold), -7 the library has not loaded its state, or -2 to -5
        /// (the values of <see cref="VersionCheckReturn.ConnectionError"/> to
        /// <see cref="VersionCheckReturn.ResponseError"/>) when the server could not be asked.
        /// </summary>
        public int Code { get; private set; }

        /// <summary>The first message (at most 256 UTF-16 code units; a longer one is cut); empty when none.</summary>
        public string Message { get; private set; }

        /// <summary>The message's type (<see cref="MessageType.AllMessageType"/> when there is none).</summary>
        public MessageType Type { get; private set; }

        /// <summary>True when a message is waiting.</summary>
        public bool HasMessage { get { return Code > 0; } }
    }
}
