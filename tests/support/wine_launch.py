#!/usr/bin/env python3
"""Runs a Windows test program under Wine for ctest, as the emulator.

    wine_launch.py WINE PROGRAM.exe [ARGS...]

Now and then, with many programs starting at once, Wine ends a program before
it has finished loading: the loader exits non-zero without the program having
written a byte (the reason goes to Wine's error channel, which WINEDEBUG=-all
silences). Every test program writes before it can fail (googletest names
itself first), so such an exit is the start failing, not the test: the program
is started again, at most twice, each retry said on standard error. Anything
else, output and exit code, passes through as it is.
"""
import os
import signal
import subprocess
import sys
import threading

ATTEMPTS = 3
# How long the output may stay open after the program ended (a child of its
# own may hold it).
DRAIN_SECONDS = 10


def pump(source, target, wrote):
    while True:
        data = os.read(source.fileno(), 65536)
        if not data:
            return
        wrote.set()
        target.buffer.write(data)
        target.buffer.flush()


def run_once(argv, running):
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    running[0] = process
    wrote = threading.Event()
    pumps = [threading.Thread(target=pump, args=(stream, target, wrote), daemon=True)
             for stream, target in ((process.stdout, sys.stdout), (process.stderr, sys.stderr))]
    for thread in pumps:
        thread.start()
    code = process.wait()
    for thread in pumps:
        thread.join(DRAIN_SECONDS)
    return code, wrote.is_set()


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: wine_launch.py WINE PROGRAM.exe [ARGS...]")
    argv = sys.argv[1:]
    running = [None]

    def stop(signum, _frame):
        # ctest's timeout: the program goes with the launcher.
        if running[0] is not None and running[0].poll() is None:
            running[0].kill()
        os._exit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    for attempt in range(1, ATTEMPTS + 1):
        code, wrote = run_once(argv, running)
        if code == 0 or wrote or attempt == ATTEMPTS:
            break
        sys.stderr.write("wine_launch: %s exited with %d before writing anything; starting it again (attempt %d of %d)\n"
                         % (os.path.basename(argv[1]), code, attempt + 1, ATTEMPTS))
        sys.stderr.flush()
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
