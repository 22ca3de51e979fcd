#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Debian package of Corvane: build/package/corvane_VERSION_ARCH.deb.
# Install it with: sudo apt install ./build/package/corvane_*.deb
#   package.sh [extra cmake arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh --package
dir=build/package
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCVN_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/corvane_*.deb
