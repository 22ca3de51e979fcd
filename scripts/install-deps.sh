#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the Debian 12 packages needed to build (with --package, to build
# the Debian package; with --test, to test) Corvane.  Safe to run again; uses
# sudo when not root.
#   install-deps.sh [--test | --package]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lists=("$here/deps/build.txt")
if [ "${1:-}" = "--test" ]; then
  for f in "$here"/deps/*.txt; do
    [ "$f" = "$here/deps/build.txt" ] || lists+=("$f")
  done
elif [ "${1:-}" = "--package" ]; then
  lists+=("$here/deps/package.txt")
fi
mapfile -t pkgs < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "${lists[@]}" | tr -d ' \t' | sort -u)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
