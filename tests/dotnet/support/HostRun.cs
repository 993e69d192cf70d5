using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Threading;
using NUnit.Framework;

namespace Quenwick.Tracker.Tests.Support
{
    // The one run of the library a host process makes: its settings can be
    // created once per process, so each host fixture runs in a process of its
    // own (one ctest entry each).
    internal static class HostRun
    {
        internal static readonly TimeSpan StartLimit = TimeSpan.FromSeconds(60);

        // Starts the library and waits (bounded) until it has loaded its state.
        internal static void Start(TrackerSettings settings)
        {
            ResultCode started = Tracker.Start(settings);
            Assert.AreEqual(ResultCode.Done, started,
                            "the settings can be created once per process: run each host fixture in a process of its own");
            Assert.AreEqual(StartStatus.OK, Tracker.WaitForStart(StartLimit));
            Assert.IsTrue(Tracker.IsConfigLoaded);
        }

        // The file's text once it holds every one of the lines' texts, waiting at
        // most the limit (the library's writer appends on its own thread); the
        // text as it is then otherwise.
        internal static string WaitForFileText(string path, IEnumerable<string> texts, TimeSpan limit)
        {
            DateTime end = DateTime.UtcNow + limit;
            while (true)
            {
                string text = File.Exists(path) ? File.ReadAllText(path) : "";
                bool all = true;
                foreach (string t in texts) all &= text.Contains(t);
                if (all || DateTime.UtcNow >= end) return text;
                Thread.Sleep(50);
            }
        }
    }

    // The session-id rule of the event and session functions, for both kinds of
    // host: a multi-session host names a session (an empty id counts as one), a
    // single-session host names none.
    internal static class SessionRule
    {
        internal static IEnumerable<TestCaseData> SingleSessionCases { get { return Cases(false); } }
        internal static IEnumerable<TestCaseData> MultiSessionCases { get { return Cases(true); } }

        private static IEnumerable<TestCaseData> Cases(bool multiSession)
        {
            ResultCode withoutId = multiSession ? ResultCode.SessionRuleBroken : ResultCode.Done;
            ResultCode withId = multiSession ? ResultCode.Done : ResultCode.SessionRuleBroken;
            Func<string, Func<ResultCode>, TestCaseData> make = (name, call) =>
                new TestCaseData(call).SetName(name);
            yield return make("EventWithoutId", () => Tracker.EventTrack("Feature A")).Returns(withoutId);
            yield return make("EventWithValueWithoutId", () => Tracker.EventTrack("Feature A", 2.5)).Returns(withoutId);
            yield return make("GroupEventWithoutId", () => Tracker.EventTrack("Group", "Feature A")).Returns(withoutId);
            yield return make("GroupEventWithValueWithoutId", () => Tracker.EventTrack("Group", "Feature A", 2.5)).Returns(withoutId);
            yield return make("EventWithEmptyId", () => Tracker.EventTrack("Feature A", null, "")).Returns(withId);
            yield return make("EventWithValueWithId", () => Tracker.EventTrack("Feature A", 2.5, "session-1")).Returns(withId);
            yield return make("GroupEventWithEmptyId", () => Tracker.EventTrack("Group", "Feature A", null, "")).Returns(withId);
            yield return make("GroupEventWithValueWithId", () => Tracker.EventTrack("Group", "Feature A", 2.5, "session-1")).Returns(withId);
            yield return make("SessionStart", () => Tracker.SessionStart("session-1")).Returns(withId);
            yield return make("SessionStop", () => Tracker.SessionStop("session-1")).Returns(withId);
        }
    }
}

namespace Quenwick.Tracker.Tests.Support
{
    // The admin command's table reports, read by their rows.
    internal static class Reports
    {
        // Whether a row's first column is exactly the text (columns are aligned
        // with spaces; "Zoom" is no row of a report that only has "Zoom level").
        internal static bool HasRow(string report, string firstColumn)
        {
            return report.Split('\n').Any(row => row.StartsWith(firstColumn + " ") || row == firstColumn);
        }
    }
}
