#!/usr/bin/env python3
"""Checks that includes inside qwserver's sources point one way.

server/db/ and server/posix/ are the bottom layers: their files include only
headers of their own folder (as "db/..." or "posix/..."), besides system and
third-party headers in <...>. The files at the top of server/ include their
neighbours by bare name and the bottom layers by folder. A file that breaks
this is named with the include, and the check fails.

usage: check_include_layers.py SERVER-FOLDER
"""
import pathlib
import re
import sys

BOTTOM_LAYERS = ("db", "posix")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def problems(server: pathlib.Path):
    for source in sorted(server.rglob("*")):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        folder = source.parent.relative_to(server).as_posix()
        for included in QUOTED_INCLUDE.findall(source.read_text(encoding="utf-8")):
            name = source.relative_to(server).as_posix()
            if folder in BOTTOM_LAYERS:
                if not included.startswith(folder + "/"):
                    yield f'{name}: includes "{included}"; {folder}/ includes only {folder}/ headers'
            elif folder == ".":
                top = included.split("/")[0]
                if "/" in included and top not in BOTTOM_LAYERS:
                    yield f'{name}: includes "{included}", which is no layer of the server'
                elif not (server / included).is_file():
                    yield f'{name}: includes "{included}", which is not a file of server/'
            else:
                yield f"{name}: lies in {folder}/, which is no layer of the server"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    found = list(problems(pathlib.Path(sys.argv[1])))
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
