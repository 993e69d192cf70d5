#!/usr/bin/env python3
"""The include check passes on the tree as it is and fails on each planted fault."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

TOOLS = pathlib.Path(__file__).resolve().parent
ROOT = TOOLS.parent
CHECK = [sys.executable, str(TOOLS / "check_includes.py")]

# (file to plant into, the line planted, a text the report must hold)
PLANTED = [
    ("src/core/AppState.cpp", '#include "api/AppInternals.h"', "src/core/AppState.cpp"),
    ("src/log/EventLogWriter.cpp", '#include "transmit/CallHome.h"', "log/ may use only"),
    ("src/config/Configuration.cpp", '#include "sysinfo/SysInfo.h"', "config/ may use only"),
    ("src/core/Common.h", "#include <openssl/evp.h>", "only src/platform may use"),
    ("src/transmit/Payload.cpp", "#include <unistd.h>", "only src/platform may use"),
    ("src/platform/Clock.cpp", '#include "platform/posix/PosixIo.h"', "name no OS folder"),
    ("src/api/AppTimer.cpp", '#include "api/NoSuchHeader.h"', "no file of src/"),
    ("server/db/Database.cpp", '#include "Text.h"', "includes only itself"),
    ("server/Protocol.cpp", '#include "core/AppState.h"', "no part of the server"),
]


def run(root):
    return subprocess.run(CHECK + [str(root)], capture_output=True, text=True)


def main():
    failures = 0
    clean = run(ROOT)
    if clean.returncode != 0:
        print("the tree itself fails the check:\n" + clean.stdout)
        failures += 1
    with tempfile.TemporaryDirectory() as work:
        for target, line, expected in PLANTED:
            copy = pathlib.Path(work) / "tree"
            shutil.rmtree(copy, ignore_errors=True)
            for part in ("src", "server"):
                shutil.copytree(ROOT / part, copy / part)
            path = copy / target
            path.write_text(line + "\n" + path.read_text(encoding="utf-8"), encoding="utf-8")
            result = run(copy)
            if result.returncode != 1 or expected not in result.stdout:
                print(f"planted {line!r} in {target}: exit {result.returncode}, report:\n{result.stdout}")
                failures += 1
    print(f"{len(PLANTED) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
