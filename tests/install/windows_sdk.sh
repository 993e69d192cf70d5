#!/usr/bin/env bash
# Unpacks the Windows SDK zip, checks what it holds, builds consumers against
# it with the mingw-w64 toolchain (the C++ one through find_package(Quenwick),
# the C one against the MSVC import library quenwick.lib) and runs them under
# Wine, in the Wine session the caller set up.
#   windows_sdk.sh SDK.zip TOOLCHAIN_FILE WINE
set -euo pipefail
zip=$1 toolchain=$2 wine=$3
source=$(cd "$(dirname "$0")" && pwd)/consumer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m zipfile -e "$zip" "$work/unpacked"
sdk=$(ls -d "$work"/unpacked/*/ | head -1)
for file in include/quenwick/quenwick.h include/quenwick/App.h include/quenwick/version.h bin/quenwick.dll \
            lib/quenwick.lib lib/libquenwick.dll.a lib/cmake/Quenwick/QuenwickConfig.cmake \
            examples/c_host.c examples/cpp_host.cpp examples/dotnet_host.cs bindings/dotnet/NativeMethods.cs README.md; do
  [ -f "$sdk/$file" ] || { echo "windows_sdk: $file is missing from the zip" >&2; exit 1; }
done

cmake -S "$source" -B "$work/cmake-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DQuenwick_DIR="$sdk/lib/cmake/Quenwick" -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
cmake --build "$work/cmake-build" >/dev/null
x86_64-w64-mingw32-gcc-posix -std=c11 -Wall -Wpedantic -Werror -static -I"$sdk/include" "$source/main.c" \
  "$sdk/lib/quenwick.lib" -o "$work/c-consumer.exe"
# A program finds the DLL in its own folder.
cp "$sdk/bin/quenwick.dll" "$work/cmake-build/"
cp "$sdk/bin/quenwick.dll" "$work/"
# Each checks what it can before any start and fails with a non-zero exit.
"$wine" "$work/cmake-build/consumer.exe"
"$wine" "$work/c-consumer.exe"
echo "consumers built against the Windows SDK and ran under Wine"
