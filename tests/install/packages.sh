#!/usr/bin/env bash
# Installs the Debian packages in the given folder the way an administrator
# would (dpkg -i, maintainer scripts and triggers included) into a throw-away
# copy-on-write view of this machine, then checks what they put in place:
# the library known to the dynamic linker, the server's own user and private
# folders, a unit systemd accepts, consumers built against the installed
# development package alone, the installed server taking a registration and a
# sync from one of them, and what remove and purge leave behind. Nothing
# reaches the machine itself: the view is an overlay in a mount namespace of
# its own, discarded at the end. Needs root (for the namespace and dpkg).
set -euo pipefail
debs=$(cd "$1" && pwd)
consumer=$(cd "$(dirname "$0")" && pwd)/consumer

if [ "$(id -u)" -ne 0 ]; then
  echo "packages: not root, so the packages are not installed and checked"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/upper "$work"/scratch "$work"/root "$work"/upper/tmp/qwpkg
cp "$debs"/*.deb "$work"/upper/tmp/qwpkg/
cp -r "$consumer" "$work"/upper/tmp/qwpkg/consumer

# The checks, run inside the view as its root.
cat >"$work"/upper/tmp/qwpkg/check.sh <<'CHECK'
set -euo pipefail
say() { echo "packages: $*"; }
fail() { echo "packages: FAILED: $*" >&2; exit 1; }
# ldconfig -p writes more than a pipe holds: piped into grep -q, which stops
# reading at the first match, it may die of SIGPIPE and fail the pipeline.
in_linker_cache() { local cache; cache=$(ldconfig -p); grep -q 'libquenwick.so.2 ' <<<"$cache"; }
cd /tmp/qwpkg
export DEBIAN_FRONTEND=noninteractive

say "dpkg -i $(ls ./*.deb | tr '\n' ' ')"
dpkg -i ./*.deb >dpkg.log 2>&1 || { cat dpkg.log; fail "dpkg -i"; }
in_linker_cache || fail "libquenwick.so.2 is not in the linker cache"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ -x "/usr/lib/$multiarch/quenwick/qwreachout" ] || fail "the window helper is not beside the library"

getent passwd qwserver >/dev/null || fail "no system user qwserver"
[ "$(stat -c '%U %a' /var/lib/qwserver)" = "qwserver 700" ] || fail "/var/lib/qwserver: $(stat -c '%U %a' /var/lib/qwserver)"
[ "$(stat -c '%U %a' /etc/qwserver/db-password)" = "qwserver 600" ] || fail "/etc/qwserver/db-password is not owner-only"
conffiles=$(dpkg-query -W -f='${Conffiles}\n' qwserver)
grep -q /etc/qwserver/qwserver.conf <<<"$conffiles" || fail "qwserver.conf is not a conffile"
systemd-analyze verify /lib/systemd/system/qwserver.service || fail "systemd does not accept qwserver.service"
man -w qwserver >/dev/null 2>&1 || [ -f /usr/share/man/man8/qwserver.8.gz ] || fail "no qwserver(8)"

say "consumers against the installed development package"
cmake -S consumer -B cmake-build >/dev/null
cmake --build cmake-build >/dev/null
./cmake-build/consumer
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wpedantic -Werror consumer/main.c -o c-consumer $(pkg-config --cflags --libs quenwick)
# shellcheck disable=SC2046
c++ -std=c++20 consumer/main.cpp -o cpp-consumer $(pkg-config --cflags --libs quenwick)
./cpp-consumer

say "the installed server, as its user"
runuser -u qwserver -- /usr/bin/qwserver --data /var/lib/qwserver --listen 127.0.0.1:0 >server.out 2>server.err &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q '^listening on ' server.out && break; sleep 0.1; done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' server.out)
[ -n "$port" ] || { cat server.err; fail "the installed server did not start"; }
mkdir -m 0700 host-data
./c-consumer "http://127.0.0.1:$port/kt.req" "$PWD/host-data" || fail "the consumer did not register and sync"
products=$(runuser -u qwserver -- /usr/bin/qwserver admin --data /var/lib/qwserver products)
grep -q installed-consumer <<<"$products" || { echo "$products"; fail "the server has no installation of the consumer"; }
kill $server; wait $server || true
trap - EXIT

say "remove keeps the server's data and user; purge takes them"
dpkg -r qwserver >dpkg.log 2>&1 || { cat dpkg.log; fail "dpkg -r qwserver"; }
[ -d /var/lib/qwserver ] && getent passwd qwserver >/dev/null || fail "remove took the server's data or user"
[ -f /etc/qwserver/qwserver.conf ] || fail "remove took the conffile"
dpkg -P qwserver >dpkg.log 2>&1 || { cat dpkg.log; fail "dpkg -P qwserver"; }
[ ! -e /var/lib/qwserver ] && [ ! -e /etc/qwserver ] || fail "purge left /var/lib/qwserver or /etc/qwserver"
! getent passwd qwserver >/dev/null || fail "purge left the user qwserver"
dpkg -P libquenwick-dev libquenwick2 >dpkg.log 2>&1 || { cat dpkg.log; fail "dpkg -P of the library"; }
! in_linker_cache || fail "libquenwick.so.2 is still in the linker cache"
say "installed, used, removed and purged"
CHECK

# The machine's root file system as the lower layer, everything written goes to
# the upper one; /proc, /dev and /sys are the machine's, as in a chroot.
# shellcheck disable=SC2016 # expanded by the inner shell
unshare --mount --propagation private bash -euo pipefail -c '
  work=$1
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/scratch" "$work/root"
  mount -t proc proc "$work/root/proc"
  mount --rbind /dev "$work/root/dev"
  mount --rbind /sys "$work/root/sys"
  mount -t tmpfs tmpfs "$work/root/run"
  chroot "$work/root" bash /tmp/qwpkg/check.sh
' packages "$work"
