namespace Quenwick.Tracker
{
    /// <summary>
    /// The host's description of itself, given to <see cref="Tracker.Start(TrackerSettings)"/>.
    /// The library keeps one settings object per process: the first Start creates it
    /// from these values, and later changes go through the setters of <see cref="Tracker"/>.
    /// A null text is passed to the library as an absent text.
    /// </summary>
    public sealed class TrackerSettings
    {
        /// <summary>The settings every host gives.</summary>
        /// <param name="callHomeUrl">The server's call-home URL, such as http://127.0.0.1:8080/kt.req.</param>
        /// <param name="productId">The product's id on the server.</param>
        /// <param name="productVersion">The installed version.</param>
        /// <param name="productBuildNumber">The build number (an empty one becomes "NA").</param>
        /// <param name="multiSessionEnabled">True for a host that runs several sessions of its own
        /// (<see cref="Tracker.SessionStart"/>) and names the session of every event.</param>
        public TrackerSettings(string callHomeUrl, string productId, string productVersion, string productBuildNumber,
                               bool multiSessionEnabled = false)
        {
            CallHomeUrl = callHomeUrl;
            ProductId = productId;
            ProductVersion = productVersion;
            ProductBuildNumber = productBuildNumber;
            MultiSessionEnabled = multiSessionEnabled;
        }

        /// <summary>The server's call-home URL.</summary>
        public string CallHomeUrl { get; private set; }

        /// <summary>The product's id on the server.</summary>
        public string ProductId { get; private set; }

        /// <summary>The installed version.</summary>
        public string ProductVersion { get; private set; }

        /// <summary>The build number.</summary>
        public string ProductBuildNumber { get; private set; }

        /// <summary>Whether the host runs several sessions of its own.</summary>
        public bool MultiSessionEnabled { get; private set; }

        /// <summary>The data folder, without a trailing separator (the library adds it); null: the working directory.</summary>
        public string FilePath { get; set; }

        /// <summary>The product's edition; null: none given.</summary>
        public string ProductEdition { get; set; }

        /// <summary>The product's language, such as en-US; null: none given.</summary>
        public string ProductLanguage { get; set; }

        /// <summary>The privacy mode; null: the library's default (<see cref="Quenwick.Tracker.PrivacyMode.Off"/>).</summary>
        public PrivacyMode? PrivacyMode { get; set; }
    }
}
