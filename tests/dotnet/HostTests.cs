// The binding in a running library, against the real qwserver: a single-session
// host and a multi-session host, each in a process of its own.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using NUnit.Framework;
using Quenwick.Tracker.Tests.Support;

namespace Quenwick.Tracker.Tests.SingleSessionHost
{
    [TestFixture]
    public class SingleSessionHost
    {
        private const string Product = "dotnet-single";
        // Texts longer than their buffers, with non-ASCII characters inside the
        // part that is kept: 300, 30, 80 and exactly 49 code units.
        private const string MessageStart = "Grüße aus 東京 ";
        private static readonly string LongMessage = MessageStart + new string('m', 300 - MessageStart.Length);
        private static readonly string LongInternal = "2.0.0." + new string('9', 24);
        private static readonly string LongFriendly = "Version 2 (Frühling) ü" + new string('v', 8);
        private static readonly string LongDownload = "https://example.com/download/" + new string('d', 51);
        private static readonly string FullChangelog = "https://example.com/changes/" + new string('c', 21);

        private QwServer server;
        private TempFolder data;

        [TestFixtureSetUp]
        public void StartHost()
        {
            try
            {
                server = new QwServer();
                data = new TempFolder("host");
                server.Admin("message", Product, "--text", LongMessage);
                server.Admin("version", Product, LongInternal, LongFriendly, LongDownload, FullChangelog);
                HostRun.Start(new TrackerSettings(server.CallHomeUrl, Product, "1.0", "10")
                {
                    FilePath = data.Path,
                    ProductEdition = "Pro",
                    ProductLanguage = "de-DE",
                });
            }
            catch
            {
                Release();
                throw;
            }
        }

        [TestFixtureTearDown]
        public void StopHost()
        {
            try
            {
                Tracker.Stop(false);
            }
            finally
            {
                Release();
            }
        }

        // NUnit skips the tear-down of a fixture whose set-up failed.
        private void Release()
        {
            if (server != null) server.Dispose();
            if (data != null) data.Dispose();
        }

        [Test]
        public void StartRegistersTheInstallationInTheDataFolder()
        {
            StringAssert.Contains(Product, server.Admin("report", "installations"));
            StringAssert.Contains("<ClientID>", File.ReadAllText(data.File("qwconfig.xml")));
        }

        // The settings are created once per process; the running library takes
        // changes through the setters and starts again with the same settings.
        [Test]
        public void SettingsAreCreatedOnceAndChangedThroughTheSetters()
        {
            Assert.AreEqual(ResultCode.AlreadyCreated,
                            Tracker.Start(new TrackerSettings("http://127.0.0.1:1/none", "other", "9", "9")));
            var changes = new Dictionary<string, ResultCode>
            {
                { "SetProductVersion", Tracker.SetProductVersion("1.0") },
                { "SetProductBuildNumber", Tracker.SetProductBuildNumber("11") },
                { "SetProductEdition", Tracker.SetProductEdition("Pro") },
                { "SetProductLanguage", Tracker.SetProductLanguage("en-US") },
                { "SetFilePath", Tracker.SetFilePath(data.Path) },
                { "Start", Tracker.Start() },
                { "Sync", Tracker.Sync() },
            };
            CollectionAssert.AreEquivalent(changes.Keys.ToDictionary(k => k, k => ResultCode.Done), changes);
            Assert.AreEqual(StartStatus.OK, Tracker.StartStatus);
        }

        [TestCaseSource(typeof(SessionRule), "SingleSessionCases")]
        public ResultCode SessionRuleOfASingleSessionHost(Func<ResultCode> call)
        {
            return call();
        }

        // Each text is cut to its buffer (22, 22, 49 and 49 code units) and decoded
        // exactly.
        [Test]
        public void VersionCheckGivesTheTextsCutToTheirBuffers()
        {
            VersionCheckResult version = Tracker.VersionCheck();
            Assert.AreEqual(VersionCheckReturn.NewerVersionAvailable, version.Result);
            Assert.IsTrue(version.NewerVersionAvailable);
            Assert.AreEqual(LongInternal.Substring(0, 22), version.InternalVersion);
            Assert.AreEqual(LongFriendly.Substring(0, 22), version.UserFriendlyVersion);
            Assert.AreEqual(LongDownload.Substring(0, 49), version.DownloadUrl);
            Assert.AreEqual(FullChangelog, version.ChangelogUrl);
        }

        [Test]
        public void MessageCheckGivesTheMessageCutToItsBuffer()
        {
            MessageCheckResult message = Tracker.MessageCheck();
            Assert.AreEqual(1, message.Code);
            Assert.IsTrue(message.HasMessage);
            Assert.AreEqual(MessageType.TextMessageType, message.Type);
            Assert.AreEqual(LongMessage.Substring(0, 256), message.Message);
        }

        // Each mode reaches the running library with its own value.
        [Test]
        public void PrivacyModeAppliesAtOnce()
        {
            try
            {
                foreach (PrivacyMode mode in new[] { PrivacyMode.High, PrivacyMode.Low, PrivacyMode.Off })
                {
                    Assert.AreEqual(ResultCode.Done, Tracker.SetPrivacyMode(mode));
                    Assert.AreEqual(mode, Tracker.GetPrivacyMode());
                }
            }
            finally
            {
                Tracker.SetPrivacyMode(PrivacyMode.Off);
            }
        }
    }
}

namespace Quenwick.Tracker.Tests.MultiSessionHost
{
    [TestFixture]
    public class MultiSessionHost
    {
        private const string Product = "dotnet-multi";
        private const string Url = "https://example.com/news/übersicht";

        private QwServer server;
        private TempFolder data;

        [TestFixtureSetUp]
        public void StartHost()
        {
            try
            {
                server = new QwServer();
                data = new TempFolder("host");
                // A text message before the URL: the check for URLs must pass it by.
                server.Admin("message", Product, "--text", "not this one");
                server.Admin("message", Product, "--url", Url);
                HostRun.Start(new TrackerSettings(server.CallHomeUrl, Product, "1.0", "10", true) { FilePath = data.Path });
            }
            catch
            {
                Release();
                throw;
            }
        }

        [TestFixtureTearDown]
        public void StopHost()
        {
            try
            {
                Tracker.Stop(false);
            }
            finally
            {
                Release();
            }
        }

        // NUnit skips the tear-down of a fixture whose set-up failed.
        private void Release()
        {
            if (server != null) server.Dispose();
            if (data != null) data.Dispose();
        }

        [TestCaseSource(typeof(SessionRule), "MultiSessionCases")]
        public ResultCode SessionRuleOfAMultiSessionHost(Func<ResultCode> call)
        {
            return call();
        }

        [Test]
        public void MessageCheckForOneTypeGivesOnlyThatType()
        {
            MessageCheckResult message = Tracker.MessageCheck(MessageType.URLMessageType);
            Assert.AreEqual(1, message.Code);
            Assert.AreEqual(MessageType.URLMessageType, message.Type);
            Assert.AreEqual(Url, message.Message);
        }

        // Nothing is queued for this version: up to date, with empty texts.
        [Test]
        public void VersionCheckWithoutANewerVersionIsUpToDate()
        {
            VersionCheckResult version = Tracker.VersionCheck();
            Assert.AreEqual(VersionCheckReturn.UptoDate, version.Result);
            Assert.AreEqual("", version.UserFriendlyVersion + version.InternalVersion + version.DownloadUrl + version.ChangelogUrl);
        }
    }
}
