#!/usr/bin/env python3
"""Checks that every line of FILE is one strict JSON document in UTF-8.

Strict: the bytes must be valid UTF-8, and NaN, Infinity and -Infinity are
refused (Python's json module takes them by default). Numbers are kept as
their text, so that numbers of any length are read as the grammar allows.
Each document is printed back with every character beyond ASCII escaped, one
line each; a line that is not such a document fails the check.

usage: check_json.py FILE
"""
import json
import sys


def refuse_constant(name):
    raise ValueError(f"{name} is not JSON")


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    try:
        text = data.decode("utf-8", errors="strict")
    except UnicodeDecodeError as error:
        print(f"not UTF-8: {error}")
        return 1
    failed = False
    for number, line in enumerate(text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"), start=1):
        try:
            document = json.loads(line, parse_constant=refuse_constant, parse_int=str, parse_float=str)
        except ValueError as error:
            print(f"line {number}: {error}")
            failed = True
            continue
        print(json.dumps(document, ensure_ascii=True, separators=(",", ":")))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
