#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Debian package (Release, warnings as errors), installs it with
# apt, checks that `cvn` and its manual page are there, removes it and checks
# that none of its files stay.  Then installs with scripts/install.sh into a
# temporary prefix (under a private X server, so the daemon starts), runs the
# uninstaller and checks that the prefix is as it was.  Run as root (CI).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
fail() { echo "check-package: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive

bash scripts/package.sh -DCVN_WERROR=ON "$@" >/dev/null
deb=$(ls build/package/corvane_*.deb)
dpkg-query -W corvane >/dev/null 2>&1 && fail "corvane is installed already"
apt-get install -y -qq "./$deb" >/dev/null
mapfile -t listed < <(dpkg-query -L corvane)
[ "$(command -v cvn)" = /usr/bin/cvn ] || fail "cvn is not /usr/bin/cvn"
cvn --version
man -w cvn
apt-get purge -y -qq corvane >/dev/null
for f in "${listed[@]}"; do
  [ -e "$f" ] || [ -L "$f" ] || continue
  # A directory stays when another package owns it or it holds other files.
  if [ -d "$f" ] && [ ! -L "$f" ]; then
    dpkg-query -S "$f" >/dev/null 2>&1 && continue
    [ -n "$(ls -A "$f")" ] && continue
  fi
  fail "left behind by apt-get purge corvane: $f"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
mkdir -p "$prefix/bin" "$prefix/share/applications"
echo "[Desktop Entry]" >"$prefix/share/applications/other.desktop"
before=$(cd "$tmp" && find . | sort)
mkdir -m 0700 "$tmp/home" "$tmp/run"
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
unset XDG_CONFIG_HOME XDG_CACHE_HOME
scripts/with-x.sh -- bash -c '
  set -e
  PREFIX=$1 CVN_BUILD_DIR=build/package bash scripts/install.sh >/dev/null
  "$1/bin/cvn" --probe
  entry=$HOME/.config/autostart/corvane.desktop
  mkdir -p "${entry%/*}"
  printf "[Desktop Entry]\nExec=%s\nTryExec=%s\n" "$1/libexec/corvane/cvn-daemon" "$1/libexec/corvane/cvn-daemon" >"$entry"
  sh "$1/share/corvane/uninstall.sh"
  if build/package/src/cvn --probe; then echo "the daemon still runs"; exit 1; fi
  [ ! -e "$entry" ]
  [ -f "$HOME/.config/corvane/config.toml" ]
' _ "$prefix" || fail "install.sh or the uninstaller failed"
rm -rf "$tmp/home" "$tmp/run"
after=$(cd "$tmp" && find . | sort)
[ "$before" = "$after" ] || fail "the prefix changed: $(diff <(echo "$before") <(echo "$after") || true)"
echo "check-package: the package and the PREFIX install come and go cleanly"
