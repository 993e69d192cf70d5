// An example .NET host using the binding Quenwick.Tracker.dll as a desktop
// product would: a single-session host, whose one session runs from Start to
// Stop. On Windows it runs with quenwick.dll beside it; here with Mono:
//   mono example_dotnet_host.exe SERVER_URL DATA_FOLDER
using System;
using System.IO;
using Quenwick.Tracker;

internal static class DotNetHost
{
    private static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: example_dotnet_host.exe SERVER_URL DATA_FOLDER");
            return 2;
        }
        var settings = new TrackerSettings(args[0], "demo-product", "1.4.0", "1400")
        {
            // The folder without its trailing separator: the library adds one.
            FilePath = args[1].TrimEnd(Path.DirectorySeparatorChar),
            ProductEdition = "Community",
            ProductLanguage = "en-US",
        };
        if (Tracker.Start(settings) != ResultCode.Done) return 1;
        // Start returns at once; the state loads (and the installation registers) in the background.
        Console.WriteLine("start status: " + Tracker.WaitForStart(TimeSpan.FromSeconds(30)));
        if (!Tracker.IsConfigLoaded) return 1;

        // Event names become feature names ("Group|Text" with a group); only names
        // the server has whitelisted reach the event log.
        Tracker.EventTrack("Opened project");           // without a value
        Tracker.EventTrack("Export", "PDF");            // with a group
        Tracker.EventTrack("Zoom level", 1.25);         // with a value
        Tracker.EventTrack("View", "Zoom level", 2.5);  // with a group and a value
        try
        {
            throw new IOException("disk quota exceeded while saving");
        }
        catch (IOException e)
        {
            Tracker.ExceptionTrack("ProjectWriter", "Save", e);
        }

        VersionCheckResult version = Tracker.VersionCheck();
        Console.WriteLine("version check: " + version.Result + " " + version.UserFriendlyVersion + " " + version.DownloadUrl);

        MessageCheckResult message = Tracker.MessageCheck();
        Console.WriteLine("message check: " + message.Code + " (" + message.Type + ") " + message.Message);

        Tracker.Stop(true); // writes the stop lines and syncs once more
        Console.WriteLine("stopped");
        return 0;
    }
}
