using System;
using System.IO;

namespace Quenwick.Tracker.Tests.Support
{
    // A new empty folder for as long as the object lives.
    internal sealed class TempFolder : IDisposable
    {
        internal TempFolder(string purpose)
        {
            string parent = Environment.GetEnvironmentVariable("TMPDIR");
            if (string.IsNullOrEmpty(parent)) parent = System.IO.Path.GetTempPath();
            Path = System.IO.Path.Combine(parent, "qw-dotnet-" + purpose + "-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(Path);
        }

        internal string Path { get; private set; }

        internal string File(string name) { return System.IO.Path.Combine(Path, name); }

        public void Dispose()
        {
            try
            {
                Directory.Delete(Path, true);
            }
            catch (IOException)
            {
            }
            catch (UnauthorizedAccessException)
            {
            }
        }
    }
}
