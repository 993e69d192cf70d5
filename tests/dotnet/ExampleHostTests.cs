// The example .NET host (examples/dotnet_host.cs) as a product runs it: its own
// process against the real qwserver.
using System;
using NUnit.Framework;
using Quenwick.Tracker.Tests.Support;

namespace Quenwick.Tracker.Tests.Example
{
    [TestFixture]
    public class ExampleHost
    {
        [Test]
        public void RunsAgainstTheServerAndEndsClean()
        {
            using (var server = new QwServer())
            using (var data = new TempFolder("example"))
            {
                server.Admin("set", "demo-product", "ftflag", "1");
                server.Admin("set", "demo-product", "ftwhitelist", "Opened project;Export|PDF;Zoom level;View|Zoom level");
                server.Admin("version", "demo-product", "1.5.0", "1.5 (spring)", "https://example.com/download", "https://example.com/changes");
                server.Admin("message", "demo-product", "--text", "Welcome to the demo");

                ProgramRun run = Programs.Run(TestEnvironment.Mono,
                    new[] { "--debug", TestEnvironment.ExampleHost, server.CallHomeUrl, data.Path + "/" }, TimeSpan.FromSeconds(120));
                Assert.AreEqual(0, run.ExitCode, run.Output);
                foreach (string line in new[] { "start status: OK",
                                                "version check: NewerVersionAvailable 1.5 (spring) https://example.com/download",
                                                "message check: 1 (TextMessageType) Welcome to the demo", "stopped" })
                    StringAssert.Contains(line + "\n", run.Output);

                string events = server.Admin("report", "events");
                foreach (string name in new[] { "Opened project", "Export|PDF", "Zoom level", "View|Zoom level", "Exception" })
                    Assert.IsTrue(Reports.HasRow(events, name), name + " missing from\n" + events);
                StringAssert.Contains("disk quota exceeded while saving", server.Admin("report", "exceptions"));
            }
        }
    }
}
