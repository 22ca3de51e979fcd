#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Captures the configuration window's Presets and General pages, on a private
# X server, as docs/prefs-presets.png and docs/prefs-general.png.
#   screenshot-prefs.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/docs}
cmake --build "$build" --target prefs_screenshot >/dev/null
mkdir -p "$out"
# A `cvn` on the search path, so the trigger command reads "cvn --menu".
bin=$(mktemp -d "${TMPDIR:-/tmp}/cvn-shot.XXXXXX")
trap 'rm -rf "$bin"' EXIT
printf '#!/bin/sh\nexit 0\n' >"$bin/cvn"
chmod +x "$bin/cvn"
PATH="$bin:$PATH" "$here/scripts/with-x.sh" -- "$build/tests/prefs_screenshot" "$out/prefs-presets.png" "$out/prefs-general.png"
echo "wrote $out/prefs-presets.png $out/prefs-general.png"
