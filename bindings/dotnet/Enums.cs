// The C interface's enumerations, with its values; the member names are those of
// the library's C++ interface (include/quenwick/Enums.h).
namespace Quenwick.Tracker
{
    /// <summary>The codes most functions return (QW_DONE and the other QW_... result macros).</summary>
    public enum ResultCode
    {
        /// <summary>The library has not loaded its state: nothing was done (QW_NOT_LOADED).</summary>
        NotLoaded = -7,
        /// <summary>The settings were created before in this process: they can be created once only (QW_ALREADY_CREATED).</summary>
        AlreadyCreated = -6,
        /// <summary>No settings were created yet: call <see cref="Tracker.Start(TrackerSettings)"/> first (QW_NOT_CREATED).</summary>
        NotCreated = -5,
        /// <summary>The session-id rule is broken: a multi-session host must give a session id, a single-session host must not (QW_SESSION_RULE_BROKEN).</summary>
        SessionRuleBroken = -1,
        /// <summary>The settings could not be built (no named mutex could be made); nothing was kept.</summary>
        Failed = 0,
        /// <summary>Done (QW_DONE); for events: accepted, not necessarily written.</summary>
        Done = 1,
    }

    /// <summary>Progress and outcome of the start (QW_START_...).</summary>
    public enum StartStatus
    {
        /// <summary>Any other failure.</summary>
        GenericError = -6,
        /// <summary>The server's answer could not be read.</summary>
        ResponseError = -5,
        /// <summary>The server failed.</summary>
        ServerError = -4,
        /// <summary>The proxy refused its credentials.</summary>
        AuthenticationFailure = -3,
        /// <summary>The server could not be reached.</summary>
        ConnectionError = -2,
        /// <summary>The data folder cannot be written; nothing started.</summary>
        PathInaccessible = -1,
        /// <summary>Start was not called.</summary>
        StartNotCalled = 0,
        /// <summary>The state is being loaded (or the installation registered).</summary>
        Loading = 1,
        /// <summary>Started: the state is loaded.</summary>
        OK = 2,
    }

    /// <summary>Kinds of messages the server sends.</summary>
    public enum MessageType
    {
        /// <summary>Any kind (and: no message).</summary>
        AllMessageType = 0,
        /// <summary>A text for the user.</summary>
        TextMessageType = 1,
        /// <summary>A URL to show the user.</summary>
        URLMessageType = 2,
    }

    /// <summary>The result of <see cref="Tracker.VersionCheck"/>.</summary>
    public enum VersionCheckReturn
    {
        /// <summary>The library has not loaded its state: nothing was asked (the C interface's QW_NOT_LOADED; not a value of the C++ enumeration).</summary>
        NotLoaded = -7,
        /// <summary>The server's answer could not be read.</summary>
        ResponseError = -5,
        /// <summary>The server failed.</summary>
        ServerError = -4,
        /// <summary>The proxy refused its credentials.</summary>
        AuthenticationFailure = -3,
        /// <summary>The server could not be reached.</summary>
        ConnectionError = -2,
        /// <summary>Not available now: muted, or asked again within the server's version-check threshold.</summary>
        FunctionNotAvailable = -1,
        /// <summary>The installed version is the latest.</summary>
        UptoDate = 0,
        /// <summary>A newer version exists; the texts describe it.</summary>
        NewerVersionAvailable = 1,
    }

    /// <summary>The result of <see cref="Tracker.ConnectionCheck"/>.</summary>
    public enum ConnectionReturn
    {
        /// <summary>The server failed.</summary>
        ServerError = -4,
        /// <summary>The proxy refused its credentials.</summary>
        AuthenticationFailure = -3,
        /// <summary>No answer.</summary>
        ConnectionError = -2,
        /// <summary>The server answers.</summary>
        ConnectionOK = 1,
    }

    /// <summary>How much the library logs and reports.</summary>
    public enum PrivacyMode
    {
        /// <summary>Everything is logged and reported.</summary>
        Off = 0,
        /// <summary>No event lines (the event log is deleted); the machine description is kept.</summary>
        Low = 1,
        /// <summary>No event lines, and an empty machine description.</summary>
        High = 2,
    }
}
