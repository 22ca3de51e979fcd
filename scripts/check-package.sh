#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Debian package (dpkg-buildpackage, warnings as errors), checks it
# with lintian (no error, no warning) and hardening-check, installs it with
# apt, checks that `cvn` and its manual page are there, purges it and checks
# that none of its files stay.  Then installs with scripts/install.sh into a
# temporary prefix (under a private X server, so the daemon starts), checks
# its programs' hardening, runs the uninstaller and checks that the prefix is
# as it was.  A package `corvane` installed before is put back as it was (by
# dpkg-repack), and an install under /usr/local is not touched.  Needs root or
# sudo.
#   check-package.sh [extra cmake arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
fail() { echo "check-package: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt=($sudo apt-get -y -qq -o DPkg::Lock::Timeout=600)

# Control-flow protection marks a program only when every object linked into
# it has the mark, the C library's start files too: Debian 12's have not (no
# program of Debian 12 has it), so it is checked where they have.
hardening_options=()
readelf -n "$(gcc -print-file-name=Scrt1.o)" | grep -q 'x86 feature: IBT, SHSTK' || hardening_options=(--nocfprotection)
hardened() { hardening-check "${hardening_options[@]}" "$@" >/dev/null || { hardening-check "${hardening_options[@]}" "$@" >&2; fail "not hardened: $*"; }; }

bash scripts/package.sh -DCVN_WERROR=ON "$@" >/dev/null
version=$(dpkg-parsechangelog -S Version)
deb=$(ls build/package/corvane_"$version"_*.deb)
lintian --fail-on error,warning build/package/corvane_"$version"_*.changes 2>/dev/null || {
  lintian build/package/corvane_"$version"_*.changes >&2 || true
  fail "lintian: errors or warnings"
}

tmp=$(mktemp -d)
# A package installed before the check: repacked, purged, and put back (and
# marked automatic again) however the check ends.
restore() {
  if [ -n "${kept:-}" ]; then
    dpkg-query -W corvane >/dev/null 2>&1 && "${apt[@]}" purge corvane >/dev/null
    "${apt[@]}" install "$kept" >/dev/null || echo "check-package: could not put corvane back: $kept" >&2
    [ "$was_auto" = yes ] && $sudo apt-mark auto corvane >/dev/null
  fi
  rm -rf "$tmp"
}
trap restore EXIT
kept=""
was_auto=no
case $(dpkg-query -W -f='${db:Status-Abbrev}' corvane 2>/dev/null || true) in
  "" | "un ") ;;
  "ii ")
    mkdir "$tmp/kept"
    (cd "$tmp/kept" && $sudo dpkg-repack corvane >/dev/null) || fail "dpkg-repack corvane failed"
    apt-mark showauto corvane | grep -qx corvane && was_auto=yes
    kept=$(ls "$tmp"/kept/corvane_*.deb)
    "${apt[@]}" purge corvane >/dev/null
    ;;
  *) fail "the package corvane is in a broken state ($(dpkg-query -W -f='${db:Status-Abbrev}' corvane)): fix it with dpkg first" ;;
esac

"${apt[@]}" install "./$deb" >/dev/null
mapfile -t listed < <(dpkg-query -L corvane)
[ -x /usr/bin/cvn ] || fail "no /usr/bin/cvn"
/usr/bin/cvn --version
man -aw cvn | grep -qx /usr/share/man/man1/cvn.1.gz || fail "man finds no /usr/share/man/man1/cvn.1.gz"
hardened /usr/bin/cvn /usr/libexec/corvane/cvn-daemon
"${apt[@]}" purge corvane >/dev/null
for f in "${listed[@]}"; do
  [ -e "$f" ] || [ -L "$f" ] || continue
  # A directory stays when another package owns it or it holds other files.
  if [ -d "$f" ] && [ ! -L "$f" ]; then
    dpkg-query -S "$f" >/dev/null 2>&1 && continue
    [ -n "$(ls -A "$f")" ] && continue
  fi
  fail "left behind by apt-get purge corvane: $f"
done

# install.sh's build (the package's flags), warnings as errors.
build=build/check-install
cmake -S . -B "$build" -DCVN_TESTS=OFF -DCVN_WERROR=ON "$@" >/dev/null
prefix=$tmp/prefix
mkdir -p "$prefix/bin" "$prefix/share/applications"
echo "[Desktop Entry]" >"$prefix/share/applications/other.desktop"
before=$(cd "$tmp" && find . -path ./kept -prune -o -print | sort)
mkdir -m 0700 "$tmp/home" "$tmp/run"
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
unset XDG_CONFIG_HOME XDG_CACHE_HOME
scripts/with-x.sh -- bash -c '
  set -e
  PREFIX=$1 CVN_BUILD_DIR=$2 bash scripts/install.sh >/dev/null
  "$1/bin/cvn" --probe
  hardening-check --quiet $3 "$1/bin/cvn" "$1/libexec/corvane/cvn-daemon" >&2 || { echo "not hardened"; exit 1; }
  entry=$HOME/.config/autostart/corvane.desktop
  mkdir -p "${entry%/*}"
  printf "[Desktop Entry]\nExec=%s\nTryExec=%s\n" "$1/libexec/corvane/cvn-daemon" "$1/libexec/corvane/cvn-daemon" >"$entry"
  sh "$1/share/corvane/uninstall.sh"
  if "$2/src/cvn" --probe; then echo "the daemon still runs"; exit 1; fi
  [ ! -e "$entry" ]
  [ -f "$HOME/.config/corvane/config.toml" ]
' _ "$prefix" "$build" "${hardening_options[*]}" || fail "install.sh or the uninstaller failed"
rm -rf "$tmp/home" "$tmp/run"
after=$(cd "$tmp" && find . -path ./kept -prune -o -print | sort)
[ "$before" = "$after" ] || fail "the prefix changed: $(diff <(echo "$before") <(echo "$after") || true)"
echo "check-package: the package and the PREFIX install come and go cleanly"
