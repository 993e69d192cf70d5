#!/usr/bin/env python3
"""quenwick.dll exports exactly the 29 C functions of quenwick.h and the C++
facade (App, QWConfig, IQWConfig), and imports nothing but system DLLs: the C++
runtime, libgcc, winpthread, zlib and libgcrypt are linked in.

usage: check_dll.py OBJDUMP CXXFILT DLL QUENWICK_H    (exit 1 and one line per fault)
"""
import re
import subprocess
import sys

# DLLs every Windows 10 has; anything else would have to ship beside the DLL.
SYSTEM_DLLS = {
    "kernel32.dll", "msvcrt.dll", "advapi32.dll", "bcrypt.dll", "crypt32.dll", "user32.dll", "ws2_32.dll",
    "winhttp.dll", "iphlpapi.dll", "netapi32.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "powrprof.dll",
    "ntdll.dll", "secur32.dll", "userenv.dll", "gdi32.dll",
}
FACADE = ("Quenwick::Tracker::App::", "Quenwick::Tracker::QWConfig::", "Quenwick::Tracker::IQWConfig::")
FACADE_DATA = {f"{kind} for Quenwick::Tracker::{cls}" for kind in ("typeinfo", "vtable", "typeinfo name")
               for cls in ("QWConfig", "IQWConfig")}


def faults(objdump, cxxfilt, dll, header):
    listing = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    imports = {m.lower() for m in re.findall(r"^\s*DLL Name: (\S+)", listing, re.MULTILINE)}
    for name in sorted(imports - SYSTEM_DLLS):
        yield f"{dll}: imports {name}, which is no system DLL"
    table = listing.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) != 2:
        yield f"{dll}: no export table"
        return
    mangled = []
    for line in table[1].splitlines()[1:]:
        m = re.match(r"^\s*\[\s*\d+\]\s+(\S+)$", line)
        if not m:
            break
        mangled.append(m.group(1))
    demangled = subprocess.run([cxxfilt], input="\n".join(mangled), check=True, capture_output=True,
                               text=True).stdout.splitlines()
    wanted_c = set(re.findall(r"\b(_qw[A-Za-z]+)\s*\(", open(header, encoding="utf-8").read()))
    if len(wanted_c) != 29:
        yield f"{header}: {len(wanted_c)} C functions found, 29 expected"
    exported_c = {name for name in demangled if name.startswith("_qw")}
    for name in sorted(wanted_c - exported_c):
        yield f"{dll}: does not export {name}"
    for name in demangled:
        if name in exported_c and name in wanted_c:
            continue
        if name.startswith(FACADE) or name in FACADE_DATA:
            continue
        yield f"{dll}: exports {name}, which is no part of the interface"
    for needed in ("Quenwick::Tracker::App::Start(", "Quenwick::Tracker::QWConfig::QWConfig(",
                   "vtable for Quenwick::Tracker::QWConfig"):
        if not any(name.startswith(needed) for name in demangled):
            yield f"{dll}: the facade's {needed} is not exported"


def main():
    found = list(faults(*sys.argv[1:5]))
    for line in found:
        print(line)
    print(f"check_dll: {len(found)} faults")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
