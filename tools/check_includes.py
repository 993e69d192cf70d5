#!/usr/bin/env python3
"""Checks that every #include of the library and the server points the allowed way.

The library (src/) is layered; a folder may include its own headers, the public
headers (quenwick/...) and the folders listed for it below, which all lie
beneath it:

    platform   the OS and its libraries behind small interfaces
    core       shared process state, the client state record, mutex names,
               the diagnostic log, paths, the shared helpers
    config     the client state's file and bookkeeping
    log        the event log
    sysinfo    the machine description
    reachout   the reach-out window
    transmit   the server protocol and the sync jobs
    api        the facade App and the orchestration of a run
    capi       the C interface

Inside platform, the shared files name no OS folder (platform/posix, ...); an
OS folder may use the shared platform headers. Headers of the operating system
and of the libraries that the platform layer wraps (OpenSSL, libcurl, ICU,
libpci, libsystemd, libgcrypt, Windows) appear nowhere above platform.

The server (server/) shares nothing with the library: its top folder may
include server/db and server/posix, which include only themselves, and
server/dashboard (the web dashboard), which may include the top folder and
the bottom ones.

usage: check_includes.py [REPOSITORY-ROOT]    (exit 1 and one line per fault)
"""
import pathlib
import re
import sys

LIBRARY = {
    "platform": {"platform"},
    "core": {"core", "platform"},
    "config": {"config", "core", "platform"},
    "log": {"log", "config", "core", "platform"},
    "sysinfo": {"sysinfo", "config", "core", "platform"},
    "reachout": {"reachout", "core", "platform"},
    "transmit": {"transmit", "sysinfo", "reachout", "log", "config", "core", "platform"},
    "api": {"api", "transmit", "sysinfo", "reachout", "log", "config", "core", "platform"},
    "capi": {"capi", "api", "transmit", "sysinfo", "reachout", "log", "config", "core", "platform"},
}
# Programs of their own built from src/: the reach-out window helper uses the
# pure geometry and link rules of reachout/ and its own toolkit.
PROGRAMS = {"reachout/qwreachout": {"reachout/qwreachout", "reachout"}}
PLATFORM_ONLY = re.compile(
    r"^(openssl/|curl/|systemd/|pci/|unicode/|windows\.h|winhttp\.h|bcrypt\.h|ncrypt\.h|wincrypt\.h|"
    r"dpapi\.h|lm\.h|iphlpapi\.h|wbemidl\.h|shellapi\.h|unistd\.h|fcntl\.h|dlfcn\.h|pthread\.h|poll\.h|"
    r"signal\.h|sys/|sddl\.h|aclapi\.h|io\.h|winsock2\.h|ws2tcpip\.h|winternl\.h|powrprof\.h|objbase\.h|"
    r"oleauto\.h|winreg\.h|gcrypt\.h)"
)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
SERVER_BOTTOM = ("db", "posix")
SERVER_DASHBOARD = "dashboard"


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in (".h", ".cpp", ".c") and p.is_file())


def library_faults(root):
    src = root / "src"
    for source in sources(src):
        relative = source.relative_to(src)
        parts = relative.parts
        if len(parts) == 1:
            continue  # no sources at the top of src/
        owner = "/".join(parts[:2]) if "/".join(parts[:2]) in PROGRAMS else parts[0]
        allowed = PROGRAMS.get(owner) or LIBRARY.get(owner)
        if allowed is None:
            yield f"src/{relative}: src/{parts[0]}/ is no layer of the library (tools/check_includes.py)"
            continue
        for kind, included in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
            if kind == "<":
                if owner != "platform" and owner not in PROGRAMS and PLATFORM_ONLY.match(included):
                    yield f"src/{relative}: includes <{included}>, which only src/platform may use"
                continue
            target = included.split("/")
            if target[0] == "quenwick":
                continue
            if len(target) == 1:
                if not (source.parent / included).is_file():
                    yield f'src/{relative}: includes "{included}", which is no file of its folder'
                continue
            folder = "/".join(target[:2]) if "/".join(target[:2]) in PROGRAMS else target[0]
            if folder not in allowed:
                yield f'src/{relative}: includes "{included}"; {owner}/ may use only {", ".join(sorted(allowed))}'
            elif owner == "platform" and len(parts) == 2 and len(target) > 2:
                yield f'src/{relative}: includes "{included}"; the shared platform files name no OS folder'
            elif not (src / included).is_file():
                yield f'src/{relative}: includes "{included}", which is no file of src/'


def server_faults(root):
    server = root / "server"
    for source in sources(server):
        relative = source.relative_to(server)
        folder = relative.parts[0] if len(relative.parts) > 1 else "."
        for kind, included in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
            if kind == "<":
                continue
            top = included.split("/")[0] if "/" in included else "."
            if folder in SERVER_BOTTOM:
                if top != folder:
                    yield f'server/{relative}: includes "{included}"; server/{folder}/ includes only itself'
            elif folder not in (".", SERVER_DASHBOARD):
                yield f"server/{relative}: server/{folder}/ is no layer of the server"
            elif folder == SERVER_DASHBOARD and top == "." and not (server / included).is_file():
                yield f'server/{relative}: includes "{included}", which is no file of server/'
            elif top not in (".", SERVER_DASHBOARD) + SERVER_BOTTOM:
                yield f'server/{relative}: includes "{included}", which is no part of the server'
            elif not (server / included).is_file():
                yield f'server/{relative}: includes "{included}", which is no file of server/'


def main():
    if len(sys.argv) > 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1] if len(sys.argv) == 2 else pathlib.Path(__file__).resolve().parent.parent)
    faults = list(library_faults(root)) + list(server_faults(root))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
