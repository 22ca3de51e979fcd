#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the packages Corvane needs, builds it, installs it (under
# /usr/local, or PREFIX) with an uninstaller, $PREFIX/share/corvane/uninstall.sh,
# and starts the daemon in this desktop session.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
prefix=${PREFIX:-/usr/local}
case $prefix in
  /*) ;;
  *) echo "install.sh: PREFIX must be an absolute path: $prefix" >&2; exit 2 ;;
esac
prefix=${prefix%/}
build=${CVN_BUILD_DIR:-build/release}
bash scripts/install-deps.sh
# The hardening flags the Debian package is built with (debian/rules): every
# feature dpkg-buildflags knows, and stack clash and control-flow protection,
# which the dpkg-buildflags of Debian 12 does not add yet.
case $(dpkg --print-architecture) in
  amd64 | i386) hardening="-fstack-clash-protection -fcf-protection" ;;
  arm64) hardening="-fstack-clash-protection -mbranch-protection=standard" ;;
  *) hardening="" ;;
esac
flags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_APPEND=$hardening \
        DEB_CXXFLAGS_MAINT_APPEND=$hardening dpkg-buildflags --export=sh)
eval "$flags"
# The build type adds none of its own, as in the package; CMake reads no
# CPPFLAGS (debhelper adds them to the compiler flags too).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCVN_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" -j "$(nproc)"
sudo=""
probe=$prefix
while [ ! -e "$probe" ]; do probe=$(dirname "$probe"); done
[ "$(id -u)" -eq 0 ] || [ -w "$probe" ] || sudo="sudo"

uninstaller=$prefix/share/corvane/uninstall.sh
daemon=$prefix/libexec/corvane/cvn-daemon

# The directories this install creates, so that the uninstaller can take them
# away again: what a staged install holds that is not there yet (and what an
# earlier install here created).
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >/dev/null
created=$(cd "$stage" && find . -mindepth 1 -type d -printf '/%P\n' | while IFS= read -r d; do
  [ -e "$d" ] || printf '%s\n' "$d"
done)
if [ -f "$uninstaller" ]; then
  created+=$'\n'$(sed -n "/<<'DIRS'/,/^DIRS\$/p" "$uninstaller" | sed '1d;$d')
fi
created=$(printf '%s\n' "$created" | sed '/^$/d' | sort -u)

# Stripped: the flags carry -g, as the package's do (its debug symbols go to
# a -dbgsym package).
$sudo cmake --install "$build" --strip >/dev/null
files=$(sort -u "$build/install_manifest.txt")
if printf '%s\n%s\n%s\n' "$prefix" "$files" "$created" | grep -q "'"; then
  echo "install.sh: paths with a ' cannot be recorded for the uninstaller" >&2
  exit 1
fi

# The uninstaller: stops this session's daemon, removes the autostart entry
# that starts this install's daemon, then exactly the files and the
# directories the install made.  The configuration stays.
{
  cat <<EOF
#!/bin/sh
# Removes Corvane as scripts/install.sh installed it under $prefix.
# Run it as yourself: it stops your daemon and removes your autostart entry,
# and asks sudo for the files when $prefix is not yours.
# Your presets and settings (~/.config/corvane) stay.
set -u
prefix='$prefix'
daemon='$daemon'
EOF
  cat <<'EOF'
cvn=$prefix/bin/cvn
if [ -x "$cvn" ] && "$cvn" --probe; then
  "$cvn" --quit >/dev/null 2>&1
  n=0
  while "$cvn" --probe && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
fi
config_home=${XDG_CONFIG_HOME:-}
case $config_home in /*) ;; *) config_home=$HOME/.config ;; esac
entry=$config_home/autostart/corvane.desktop
if [ -f "$entry" ] && grep -qxF -e "TryExec=$daemon" -e "Exec=$daemon" "$entry"; then
  rm -f "$entry"
fi
sudo=""
[ "$(id -u)" -eq 0 ] || [ -w "$prefix/bin" ] || sudo="sudo"
$sudo sh -s <<'REMOVE'
while IFS= read -r f; do
  [ -z "$f" ] || [ -d "$f" ] || rm -f "$f"
done <<'FILES'
EOF
  printf '%s\n' "$files" "$uninstaller"
  cat <<'EOF'
FILES
# Deepest first; a directory that holds something else stays.
sort -r <<'DIRS' | while IFS= read -r d; do [ -z "$d" ] || rmdir "$d" 2>/dev/null; done
EOF
  printf '%s\n' "$created"
  cat <<'EOF'
DIRS
exit 0
REMOVE
EOF
} >"$stage/uninstall.sh"
$sudo install -m 0755 "$stage/uninstall.sh" "$uninstaller"

cvn="$prefix/bin/cvn"
"$cvn" --version
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "Note: $prefix/bin is not on your PATH; add it (for example in ~/.profile) so that 'cvn' and the hotkey's 'cvn --menu' are found." ;;
esac
echo "To remove Corvane: sh $uninstaller"
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display here: start the daemon from your desktop session with: cvn"
  exit 0
fi

# A daemon already running in this session is replaced by the one just
# installed: wait until it no longer answers on this session's socket.
"$cvn" --quit >/dev/null 2>&1 || true
for _ in $(seq 1 50); do
  "$cvn" --probe || break
  sleep 0.1
done
if "$cvn" --probe; then
  echo "install.sh: the running Corvane did not stop; Corvane is installed but not restarted" >&2
  exit 1
fi
log=$stage/daemon.log
setsid "$cvn" </dev/null >/dev/null 2>"$log" &
pid=$!
for _ in $(seq 1 100); do
  "$cvn" --probe && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! "$cvn" --probe; then
  echo "install.sh: Corvane is installed, but its daemon did not start:" >&2
  cat "$log" >&2
  exit 1
fi
echo "Corvane is running. Bind the command 'cvn --menu' to a key in your desktop's keyboard settings."
