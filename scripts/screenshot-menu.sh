#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Captures the hotkey menu, popped up on a private X server, as docs/menu.png.
#   screenshot-menu.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/docs/menu.png}
cmake --build "$build" --target menu_screenshot >/dev/null
mkdir -p "$(dirname "$out")"
"$here/scripts/with-x.sh" --size 480x360 -- "$build/tests/menu_screenshot" "$out"
echo "wrote $out"
