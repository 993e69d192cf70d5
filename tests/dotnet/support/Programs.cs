using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;

namespace Quenwick.Tracker.Tests.Support
{
    // A program's exit status and its standard output and error, in order of arrival.
    internal sealed class ProgramRun
    {
        internal ProgramRun(int exitCode, string output)
        {
            ExitCode = exitCode;
            Output = output;
        }

        internal int ExitCode { get; private set; }
        internal string Output { get; private set; }
    }

    internal static class Programs
    {
        internal const int SigTerm = 15;

        [DllImport("libc", SetLastError = true)]
        private static extern int kill(int pid, int signal);

        // Runs a program to its end, killed once the limit has passed (exit code -1000).
        internal static ProgramRun Run(string program, IEnumerable<string> arguments, TimeSpan limit)
        {
            using (Process process = Process.Start(StartInfo(program, arguments, true)))
            {
                var output = new StringBuilder();
                DataReceivedEventHandler collect = (sender, line) =>
                {
                    if (line.Data == null) return;
                    lock (output) output.AppendLine(line.Data);
                };
                process.OutputDataReceived += collect;
                process.ErrorDataReceived += collect;
                process.BeginOutputReadLine();
                process.BeginErrorReadLine();
                if (!process.WaitForExit((int)limit.TotalMilliseconds))
                {
                    process.Kill();
                    process.WaitForExit(5000);
                    lock (output) return new ProgramRun(-1000, output + "\n(killed after " + limit + ")");
                }
                process.WaitForExit(); // the end of the redirected streams
                lock (output) return new ProgramRun(process.ExitCode, output.ToString());
            }
        }

        // Standard output redirected (UTF-8), standard error the test's own when not merged.
        internal static ProcessStartInfo StartInfo(string program, IEnumerable<string> arguments, bool redirectError)
        {
            return new ProcessStartInfo(program, string.Join(" ", arguments.Select(Quote)))
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = redirectError,
                StandardOutputEncoding = new UTF8Encoding(false),
                StandardErrorEncoding = redirectError ? new UTF8Encoding(false) : null,
            };
        }

        // Asks a program to end (SIGTERM); Process.Kill sends SIGKILL.
        internal static bool Terminate(Process process)
        {
            return kill(process.Id, SigTerm) == 0;
        }

        // Mono splits the argument text as a POSIX shell would, so that each
        // argument in single quotes arrives as it is.
        private static string Quote(string argument)
        {
            return "'" + argument.Replace("'", "'\\''") + "'";
        }
    }
}
