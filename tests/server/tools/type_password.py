#!/usr/bin/env python3
"""Runs a command on a terminal of its own (a pseudo-terminal) and answers each
prompt in turn with the next of ANSWERS, then prints everything the terminal
showed. The terminal echoes what is typed unless the program turned echo off.

usage: type_password.py ANSWERS-SEPARATED-BY-NEWLINES COMMAND...
"""
import os
import pty
import select
import sys
import time


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    answers = sys.argv[1].split("\n")
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(sys.argv[2], sys.argv[2:])
    shown = b""
    # Where the last answer went in: only a prompt shown after it is answered,
    # never the one already answered (the program turns echo off, which drops
    # what was typed before, only when it asks again).
    answered_at = 0
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
            if answers and shown[answered_at:].rstrip().endswith(b":"):
                os.write(fd, answers.pop(0).encode() + b"\n")
                answered_at = len(shown)
    _, status = os.waitpid(pid, 0)
    sys.stdout.write(shown.decode(errors="replace").replace("\r\n", "\n"))
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
