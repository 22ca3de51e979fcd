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
# A package whose line ends in "# no-recommends" comes without the packages
# it recommends.
mapfile -t pkgs < <(grep -hv 'no-recommends' "${lists[@]}" | sed -e 's/#.*//' -e '/^[[:space:]]*$/d' | tr -d ' \t' | sort -u)
mapfile -t bare < <(grep -h '#[[:space:]]*no-recommends' "${lists[@]}" | sed -e 's/#.*//' | tr -d ' \t' | sort -u)
missing=()
missing_bare=()
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in "${pkgs[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${bare[@]}"; do installed "$p" || missing_bare+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_bare[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
[ ${#missing[@]} -eq 0 ] || $sudo apt-get install -y -qq "${missing[@]}"
[ ${#missing_bare[@]} -eq 0 ] || $sudo apt-get install -y -qq --no-install-recommends "${missing_bare[@]}"
