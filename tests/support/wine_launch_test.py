#!/usr/bin/env python3
"""The Wine launcher starts a program again only when it ended silently with a
failure, passes output and exit codes through, and gives up after three starts.
A shell script stands in for Wine: it fails silently for its first N starts."""
import os
import subprocess
import sys
import tempfile
import unittest

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine_launch.py")

FAKE_WINE = """#!/bin/sh
# $1: the program; the count of starts so far is kept beside it.
count=$(cat "$COUNT_FILE" 2>/dev/null || echo 0)
count=$((count + 1))
echo "$count" > "$COUNT_FILE"
[ "$count" -le "$SILENT_FAILURES" ] && exit 1
[ -n "$SAY" ] && printf '%s\\n' "$SAY" && printf 'on error\\n' >&2
exit "$CODE"
"""


class WineLaunchTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="wine-launch-")
        self.wine = os.path.join(self.folder, "wine")
        with open(self.wine, "w") as out:
            out.write(FAKE_WINE)
        os.chmod(self.wine, 0o755)

    def launch(self, silent_failures, say, code):
        count_file = os.path.join(self.folder, "count")
        if os.path.exists(count_file):
            os.remove(count_file)
        env = dict(os.environ, COUNT_FILE=count_file, SILENT_FAILURES=str(silent_failures), SAY=say, CODE=str(code))
        run = subprocess.run([sys.executable, LAUNCHER, self.wine, "program.exe", "--flag"], env=env,
                             capture_output=True, text=True, timeout=60)
        with open(count_file) as f:
            starts = int(f.read())
        return run, starts

    def test_cases(self):
        # (silent failures first, what the program says, its exit code) -> (exit code, starts, retries said)
        cases = [
            ((0, "ran", 0), (0, 1, 0)),   # a good run passes through
            ((0, "ran", 3), (3, 1, 0)),   # a failure with output is the test's own: no retry
            ((0, "", 0), (0, 1, 0)),      # a silent success is a success
            ((1, "ran", 0), (0, 2, 1)),   # one silent failure, then the run
            ((2, "ran", 5), (5, 3, 2)),   # two, then a failing run with output
            ((5, "ran", 0), (1, 3, 2)),   # silent every time: the third start's code stands
        ]
        for (silent, say, code), (want_code, want_starts, want_retries) in cases:
            with self.subTest(silent=silent, say=say, code=code):
                run, starts = self.launch(silent, say, code)
                self.assertEqual(run.returncode, want_code)
                self.assertEqual(starts, want_starts)
                self.assertEqual(run.stderr.count("wine_launch:"), want_retries)
                if say and starts > silent:
                    self.assertEqual(run.stdout, say + "\n")
                    self.assertIn("on error\n", run.stderr)


if __name__ == "__main__":
    unittest.main()
