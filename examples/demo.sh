#!/usr/bin/env bash
# The demo behind "./run demo": a fresh qwserver on a free loopback port, a
# product with a whitelist, a latest version and a message, the two example
# hosts run against it, and what the server received, as tables, with the
# address of the server's dashboard and a sign-in made for this run. With
# --serve the server and its dashboard keep running until interrupted.
# Everything it makes lives in one temporary folder, removed on every way out.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QW_BUILD_DIR:-$ROOT/build}
BIN=$BUILD/bin
PRODUCT=demo-product
serve=0
case "${1:-}" in
  "") ;;
  --serve) serve=1 ;;
  *) echo "usage: demo.sh [--serve]" >&2; exit 2 ;;
esac

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

# The example hosts may be another build's: QW_DEMO_HOSTS names their folder,
# QW_DEMO_RUNNER a program that runs them (Wine for the Windows build, whose
# programs end in QW_DEMO_SUFFIX and see the file system on drive
# QW_DEMO_DRIVE).
HOSTS=${QW_DEMO_HOSTS:-$BIN}
RUNNER=${QW_DEMO_RUNNER:-}
SUFFIX=${QW_DEMO_SUFFIX:-}
DRIVE=${QW_DEMO_DRIVE:-}

for program in "$BIN/qwserver" "$HOSTS/example_cpp_host$SUFFIX" "$HOSTS/example_c_host$SUFFIX"; do
  if [ ! -f "$program" ]; then
    echo "demo: $program is missing; build it first" >&2
    exit 1
  fi
done
# A host run, its lines indented (and without a Windows line end); a host
# that has not ended after two minutes fails the demo.
host() {
  local program=$1; shift
  # shellcheck disable=SC2086
  timeout 120 $RUNNER "$HOSTS/$program$SUFFIX" "$@" | sed 's/\r$//; s/^/    /'
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quenwick-demo.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo; echo "demo: interrupted" >&2; exit 130' INT TERM

admin() { "$BIN/qwserver" admin --data "$work/server" "$@"; }

say "demo: starting qwserver with a fresh data folder"
"$BIN/qwserver" --data "$work/server" --listen 127.0.0.1:0 --dashboard 127.0.0.1:0 >"$work/server.out" 2>&1 &
server_pid=$!
address=
for _ in $(seq 1 300); do
  address=$(sed -n 's/^listening on \(127\.0\.0\.1:[0-9]*\)$/\1/p' "$work/server.out")
  dashboard=$(sed -n 's/^dashboard on \(http:.*\)$/\1/p' "$work/server.out")
  [ -n "$address" ] && [ -n "$dashboard" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$work/server.out" >&2
    echo "demo: qwserver did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$address" ] || [ -z "$dashboard" ]; then
  echo "demo: qwserver did not say where it listens" >&2
  exit 1
fi
url="http://$address/kt.req"
echo "    serving $url"

say "demo: giving $PRODUCT a whitelist, a latest version and a message"
admin set "$PRODUCT" ftflag 1 >/dev/null
admin set "$PRODUCT" ftwhitelist "Opened project;Export|PDF;Zoom level;View|Zoom level" >/dev/null
admin version "$PRODUCT" 1.5.0 "1.5 (spring)" https://example.com/download https://example.com/changes >/dev/null
admin message "$PRODUCT" --text "Welcome to the demo" >/dev/null
admin settings "$PRODUCT"

say "demo: running the C++ example host (a single-session host)"
mkdir -p "$work/cpp-host"
host example_cpp_host "$url" "$DRIVE$work/cpp-host/"
say "demo: running the C example host (a multi-session host)"
mkdir -p "$work/c-host"
host example_c_host "$url" "$DRIVE$work/c-host/"

# The server answers an upload once it is stored and parses it behind the
# answer: the reports wait until it has parsed every one (bounded).
for _ in $(seq 1 300); do
  admin report upload-queue --json | grep -q '"rows":\[\]' && break
  sleep 0.1
done
for report in installations daily events features exceptions sysinfo; do
  say "demo: what the server received: $report"
  admin report "$report"
done

say "demo: the dashboard"
# A password for this run only: the data folder goes with the demo.
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" >"$work/password"
admin user add demo --password-file "$work/password" >/dev/null
rm -f "$work/password"
echo "    $dashboard"
echo "    sign in as demo with the password $password (for this run only)"

if [ "$serve" = 1 ]; then
  say "demo: qwserver and its dashboard keep running; Ctrl-C stops them"
  wait "$server_pid" || true
  server_pid=
  exit 0
fi

say "demo: stopping qwserver"
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=
say "demo: done"
