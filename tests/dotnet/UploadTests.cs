// A whole run in one privacy mode (QW_TEST_PRIVACY: one process per mode): the
// events and exceptions a .NET host tracks, the final sync of Stop, and what
// the server then holds. Texts go in as UTF-16 and come out of the server as
// UTF-8, so each non-ASCII character, the surrogate pair and the lone
// surrogate show how the binding passed the code units.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using NUnit.Framework;
using Quenwick.Tracker.Tests.Support;

namespace Quenwick.Tracker.Tests.Upload
{
    [TestFixture]
    public class UploadAtStop
    {
        private const string Product = "dotnet-upload";
        private const string Feature = "Größe ändern 😀";
        private const string Group = "Ansicht ü";
        private const string ValueFeature = "Zoom 東京";
        private const string ExceptionClass = "ProjektSchreiber Ü";
        private const string ExceptionMethod = "Speichern 😀";
        private const string ExceptionMessage = "Kontingent \uD800überschritten";
        // What the server shows for the message: the lone surrogate as U+FFFD.
        private const string ExceptionMessageStored = "Kontingent \uFFFDüberschritten";

        // The writer's jobs wait for the data folder's mutexes as long as it
        // takes; on a loaded machine that can be long (a host's own call gives
        // up after 60 s), so the bound is generous.
        private static readonly TimeSpan LogLimit = TimeSpan.FromSeconds(120);

        private PrivacyMode mode;
        private PrivacyMode? modeInForce;
        private List<ResultCode> trackResults;
        private string logBeforeStop, logAfterStop;
        private ResultCode stopResult;
        private string events, exceptions, sysinfo;

        // The run happens here; the tests read what it left.
        [TestFixtureSetUp]
        public void RunTheHost()
        {
            mode = TestEnvironment.Privacy;
            using (var server = new QwServer())
            using (var data = new TempFolder("upload"))
            {
                server.Admin("set", Product, "ftflag", "1");
                server.Admin("set", Product, "ftwhitelist",
                             string.Join(";", Feature, Group + "|" + Feature, ValueFeature, Group + "|" + ValueFeature));
                HostRun.Start(new TrackerSettings(server.CallHomeUrl, Product, "1.0", "10")
                {
                    FilePath = data.Path,
                    PrivacyMode = mode,
                });
                modeInForce = Tracker.GetPrivacyMode();
                trackResults = new List<ResultCode>
                {
                    Tracker.EventTrack(Feature),
                    Tracker.EventTrack(Group, Feature),
                    Tracker.EventTrack(ValueFeature, 2.5),
                    Tracker.EventTrack(Group, ValueFeature, -0.125),
                    Tracker.ExceptionTrack(ExceptionClass, ExceptionMethod, new InvalidOperationException(ExceptionMessage)),
                };
                // The writer appends on its own thread, and the log is uploaded
                // (and replaced) at Stop: the lines are read before it. Stop
                // writes what was tracked before it returns, so a private mode's
                // log is read after it.
                string log = data.File("qwlog.log");
                if (mode == PrivacyMode.Off)
                    logBeforeStop = HostRun.WaitForFileText(log, new[] { ":> 2.5", ":> -0.125", ExceptionMethod }, LogLimit);
                stopResult = Tracker.Stop(true);
                logAfterStop = File.Exists(log) ? File.ReadAllText(log) : "";
                events = server.Admin("report", "events");
                exceptions = server.Admin("--json", "report", "exceptions");
                sysinfo = server.Admin("--json", "report", "sysinfo");
            }
        }

        [Test]
        public void TheRunIsAcceptedAndStopsWithItsSync()
        {
            Assert.AreEqual(mode, modeInForce);
            CollectionAssert.AreEqual(Enumerable.Repeat(ResultCode.Done, trackResults.Count), trackResults);
            Assert.AreEqual(ResultCode.Done, stopResult);
        }

        // Off: each event arrives under its exact name; Low and High write no event lines.
        [Test]
        public void EventsArriveByTheirExactNamesUnlessPrivate()
        {
            foreach (string name in new[] { Feature, Group + "|" + Feature, ValueFeature, Group + "|" + ValueFeature, "Exception" })
            {
                Assert.AreEqual(mode == PrivacyMode.Off, Reports.HasRow(events, name), name + " in\n" + events);
            }
        }

        // The values as doubles, exactly: an event line ends in its value.
        [Test]
        public void ValuesAreWrittenAsGivenUnlessPrivate()
        {
            if (mode == PrivacyMode.Off)
            {
                StringAssert.Contains(":> " + ValueFeature + " :> 2.5", logBeforeStop);
                StringAssert.Contains(":> " + Group + "|" + ValueFeature + " :> -0.125", logBeforeStop);
            }
            else
            {
                Assert.AreEqual("", logAfterStop, "no event lines in privacy mode " + mode);
            }
        }

        [Test]
        public void ExceptionTextsArriveExactlyUnlessPrivate()
        {
            string row = "{\"class\":\"" + ExceptionClass + "\",\"method\":\"" + ExceptionMethod + "\",\"message\":\"" +
                         ExceptionMessageStored + "\"";
            if (mode == PrivacyMode.Off)
                StringAssert.Contains(row, exceptions);
            else
                StringAssert.Contains("\"rows\":[]", exceptions);
        }

        // High replaces the machine description with an empty record.
        [Test]
        public void MachineDescriptionIsEmptyOnlyInHighPrivacy()
        {
            const string emptyOs = "{\"category\":\"OS\",\"value\":\"NA\"";
            StringAssert.Contains("{\"category\":\"OS\",", sysinfo);
            if (mode == PrivacyMode.High)
                StringAssert.Contains(emptyOs, sysinfo);
            else
                StringAssert.DoesNotContain(emptyOs, sysinfo);
        }
    }
}
