using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;

namespace Quenwick.Tracker.Tests.Support
{
    // The real qwserver on a free loopback port with a fresh data folder, for as
    // long as the object lives; stopped with SIGTERM (SIGKILL after a bounded
    // wait). Its admin commands reach the same data. Every wait is bounded.
    internal sealed class QwServer : IDisposable
    {
        private static readonly TimeSpan StartLimit = TimeSpan.FromSeconds(30);
        private static readonly TimeSpan StopLimit = TimeSpan.FromSeconds(20);
        private static readonly TimeSpan AdminLimit = TimeSpan.FromSeconds(120);
        private const string ListeningPrefix = "listening on 127.0.0.1:";

        private readonly TempFolder data = new TempFolder("qwserver");
        private Process process;

        internal QwServer()
        {
            // Standard output has only the line that tells the port. Standard
            // error is passed on to the test's own, so that a server left behind
            // holds no pipe of the test runner's open.
            process = Process.Start(Programs.StartInfo(TestEnvironment.QwServerBinary,
                new[] { "--data", data.Path, "--listen", "127.0.0.1:0", "--threads", "4" }, true));
            process.ErrorDataReceived += (sender, error) =>
            {
                if (error.Data != null) Console.Error.WriteLine("qwserver: " + error.Data);
            };
            process.BeginErrorReadLine();
            // A test that ends without disposing the server (a failed set-up) does not leave it running.
            AppDomain.CurrentDomain.DomainUnload += StopAtUnload;
            AppDomain.CurrentDomain.ProcessExit += StopAtUnload;
            var line = process.StandardOutput.ReadLineAsync();
            if (!line.Wait(StartLimit) || line.Result == null || !line.Result.StartsWith(ListeningPrefix))
            {
                string said = line.IsCompleted ? line.Result : "(nothing within " + StartLimit + ")";
                Dispose();
                throw new InvalidOperationException("qwserver did not start: " + said);
            }
            Port = int.Parse(line.Result.Substring(ListeningPrefix.Length));
        }

        internal int Port { get; private set; }

        // The call-home URL a host gives the library.
        internal string CallHomeUrl { get { return "http://127.0.0.1:" + Port + "/kt.req"; } }

        // `qwserver admin --data DIR ARGS...` that must succeed: its output.
        internal string Admin(params string[] arguments)
        {
            var argv = new List<string> { "admin", "--data", data.Path };
            argv.AddRange(arguments);
            ProgramRun run = Programs.Run(TestEnvironment.QwServerBinary, argv, AdminLimit);
            if (run.ExitCode != 0)
                throw new InvalidOperationException("qwserver admin " + string.Join(" ", arguments) + " failed: " + run.Output);
            return run.Output;
        }

        private void StopAtUnload(object sender, EventArgs e)
        {
            Dispose();
        }

        public void Dispose()
        {
            AppDomain.CurrentDomain.DomainUnload -= StopAtUnload;
            AppDomain.CurrentDomain.ProcessExit -= StopAtUnload;
            if (process != null)
            {
                if (!process.HasExited)
                {
                    Programs.Terminate(process);
                    if (!process.WaitForExit((int)StopLimit.TotalMilliseconds))
                    {
                        process.Kill();
                        process.WaitForExit(5000);
                    }
                }
                process.Dispose();
                process = null;
            }
            data.Dispose();
        }
    }
}
