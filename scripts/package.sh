#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Debian package of Corvane with dpkg-buildpackage (debian/) from a
# copy of this tree: build/package/corvane_VERSION_ARCH.deb (and its -dbgsym
# package and .changes beside it).
# Install it with: sudo apt install ./build/package/corvane_*.deb
#   package.sh [extra cmake arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh --package
version=$(dpkg-parsechangelog -S Version)
out=build/package
src=$out/corvane-$version
rm -rf "$out"
mkdir -p "$src"
# The tree as it is (committed or not), without builds of it.
tar -c --exclude-vcs --exclude=./build --exclude='./build-*' --exclude='./obj-*' \
    --exclude=./debian/.debhelper --exclude=./debian/corvane --exclude=./debian/files \
    --exclude=./debian/debhelper-build-stamp --exclude='./debian/*.substvars' . | tar -x -C "$src"
(cd "$src" && CVN_CMAKE_ARGS="$*" dpkg-buildpackage -us -uc -b -J"$(nproc)" >../dpkg-buildpackage.log 2>&1) || {
  tail -n 40 "$out/dpkg-buildpackage.log" >&2
  echo "package.sh: dpkg-buildpackage failed; the whole log: $out/dpkg-buildpackage.log" >&2
  exit 1
}
ls "$out"/corvane_"$version"_*.deb
