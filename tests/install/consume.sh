#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds and runs a small consumer
# against it: once through find_package(Quenwick), once through pkg-config.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")" && pwd)/consumer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(ls -d "$work"/prefix/lib*/ | head -1)

cmake -S "$source" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/consumer"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
c++ -std=c++20 "$source/main.cpp" -o "$work/pkg-consumer" $(pkg-config --cflags --libs quenwick)
LD_LIBRARY_PATH="$libdir" "$work/pkg-consumer"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wpedantic -Werror "$source/main.c" -o "$work/c-consumer" $(pkg-config --cflags --libs quenwick)
LD_LIBRARY_PATH="$libdir" "$work/c-consumer"
dynamic=$(readelf -d "$libdir/libquenwick.so")
grep -q 'SONAME.*libquenwick.so.2' <<<"$dynamic"
ls "$libdir"/libquenwick.so.2.*.* >/dev/null
if [ -x "$build/bin/qwserver" ]; then test -x "$work/prefix/bin/qwserver"; fi
if [ -x "$build/bin/qwreachout" ]; then test -x "$work/prefix/libexec/quenwick/qwreachout"; fi
echo "consumers built and ran against the installed package"
