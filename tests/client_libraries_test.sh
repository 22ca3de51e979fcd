#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# The client loads only the C and C++ runtimes: a hotkey starts it, and every
# other shared library is start time the user waits for.
#   client_libraries_test.sh PATH_TO_CVN
set -euo pipefail
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "readelf found no NEEDED entries in $1" >&2; exit 1; }
bad=$(grep -Ev '^(libc|libm|libstdc\+\+|libgcc_s)\.so\.[0-9]+$|^ld-linux-x86-64\.so\.2$' <<<"$needed" || true)
if [ -n "$bad" ]; then
  echo "cvn needs more than the C and C++ runtimes:" $bad >&2
  exit 1
fi
