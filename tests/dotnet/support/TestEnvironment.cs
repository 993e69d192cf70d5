// What the ctest entry gives a test process (tests/dotnet/CMakeLists.txt).
using System;
using System.IO;

namespace Quenwick.Tracker.Tests.Support
{
    internal static class TestEnvironment
    {
        // The qwserver program.
        internal static string QwServerBinary { get { return Required("QW_TEST_QWSERVER"); } }

        // include/quenwick of the source tree.
        internal static string IncludeFolder { get { return Required("QW_TEST_INCLUDE_DIR"); } }

        // The example host program and the Mono runtime that runs it.
        internal static string ExampleHost { get { return Required("QW_TEST_EXAMPLE_HOST"); } }
        internal static string Mono { get { return Required("QW_TEST_MONO"); } }

        // The privacy mode of the upload run.
        internal static PrivacyMode Privacy
        {
            get { return (PrivacyMode)Enum.Parse(typeof(PrivacyMode), Required("QW_TEST_PRIVACY")); }
        }

        internal static string HeaderText(string name)
        {
            return File.ReadAllText(Path.Combine(IncludeFolder, name));
        }

        private static string Required(string name)
        {
            string value = Environment.GetEnvironmentVariable(name);
            if (string.IsNullOrEmpty(value))
                throw new InvalidOperationException(name + " is not set: run the tests through ctest (tests/dotnet)");
            return value;
        }
    }
}
