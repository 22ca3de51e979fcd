#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the benchmarks against a daemon and the anchor programs beside it, on
# a private X server with each window manager in turn.
#   bench/run.sh [BUILD_DIR] [openbox|muffin]...   (default build/, both managers)
# The build needs -DCVN_BENCH=ON.  Method and recorded results: docs/benchmarks.md.
# CVN_BENCH_SMOKE=1: every part once with few rounds (CI runs that: the
# figures are written, not judged).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shift || true

if [ -z "${CVN_BENCH_INNER:-}" ]; then
  for f in src/cvn src/cvn-daemon bench/cvn_bench bench/cvn_bench_bare_client bench/cvn_bench_load \
           bench/cvn_bench_anchor_menu bench/cvn_bench_anchor_tray tests/wm_ready; do
    [ -x "$build/$f" ] || { echo "bench/run.sh: $build/$f missing (configure with -DCVN_BENCH=ON and build)" >&2; exit 2; }
  done
  wms=("$@")
  [ ${#wms[@]} -gt 0 ] || wms=(openbox muffin)
  export CVN_BENCH_INNER=1
  rc=0
  for wm in "${wms[@]}"; do
    "$here/scripts/with-x.sh" --wm "$wm" --ready "$build/tests/wm_ready" -- "$0" "$build" || rc=1
  done
  exit $rc
fi

bench="$build/bench/cvn_bench"
if [ -n "${CVN_BENCH_SMOKE:-}" ]; then
  rounds=5 placements=3 burst=100 starts=1 sizes="0 500 500f 5000 5000f 50000f"
else
  rounds=100 placements=40 burst=1000 starts=3 sizes="0 500 500f 5000 5000f 50000 50000f"
fi
tmp="$CVN_TEST_TMP/bench"
mkdir -p "$tmp/config/corvane" "$tmp/cache"
export XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
# Twenty presets in one menu, like the anchor's twenty items.
{
  cat <<'TOML'
[general]
tray_enabled = true
start_on_login = false
confirm_before_exit = false
status_badge_color = "#0068c4"
TOML
  while IFS='|' read -r id name key w h anchor; do
    printf '\n[[presets]]\nid = "%s"\nname = "%s"\nmnemonic = "%s"\nsize = { w = "%s", h = "%s" }\npos = { anchor = "%s" }\n' \
      "$id" "$name" "$key" "$w" "$h" "$anchor"
  done <<'LIST'
left|Left Half|l|50%|100%|top-left
right|Right Half|r|50%|100%|top-right
top|Top Half|t|100%|50%|top-center
bottom|Bottom Half|b|100%|50%|bottom-center
third-left|Left Third|1|33.3333%|100%|center-left
third-center|Center Third|2|33.3333%|100%|center
third-right|Right Third|3|33.3333%|100%|center-right
q-top-left|Top Left|7|50%|50%|top-left
q-top-right|Top Right|9|50%|50%|top-right
q-bottom-left|Bottom Left|4|50%|50%|bottom-left
q-bottom-right|Bottom Right|6|50%|50%|bottom-right
center|Center|c|keep|keep|center
center-50|Center 50%|5|50%|50%|center
center-70|Center 70%|0|70%|70%|center
s-top-left|Sixth Top Left|a|33.3333%|50%|top-left
s-top-center|Sixth Top Center|d|33.3333%|50%|top-center
s-top-right|Sixth Top Right|e|33.3333%|50%|top-right
s-bottom-left|Sixth Bottom Left|f|33.3333%|50%|bottom-left
s-bottom-center|Sixth Bottom Center|g|33.3333%|50%|bottom-center
s-bottom-right|Sixth Bottom Right|i|33.3333%|50%|bottom-right
LIST
} >"$XDG_CONFIG_HOME/corvane/config.toml"

# The anchors run as the daemon does: GTK's OpenGL probe off (the daemon
# switches it off for itself).
export GDK_GL=disable
case "${XDG_CURRENT_DESKTOP:-}" in *Cinnamon*) tray_kind=xapp ;; *) tray_kind=appindicator ;; esac
convert -size 22x22 xc:'#0068c4' "$tmp/icon.png" 2>/dev/null || cp "$here/assets/cvn-logo.png" "$tmp/icon.png"

show_errors() {
  for f in daemon anchor tray; do
    [ -s "$tmp/$f.err" ] && { echo "-- $f stderr:"; cat "$tmp/$f.err"; }
  done
  return 0
}
trap show_errors EXIT

sock="$XDG_RUNTIME_DIR/corvane/cvn.sock"
anchor_sock="$tmp/anchor.sock"
"$build/src/cvn-daemon" 2>"$tmp/daemon.err" &
daemon=$!
"$build/bench/cvn_bench_anchor_menu" "$anchor_sock" 2>"$tmp/anchor.err" &
anchor=$!
"$build/bench/cvn_bench_anchor_tray" "$tray_kind" "$tmp/icon.png" 2>"$tmp/tray.err" &
tray=$!
for _ in $(seq 1 200); do [ -S "$sock" ] && [ -S "$anchor_sock" ] && break; sleep 0.05; done
[ -S "$sock" ] || { echo "bench/run.sh: the daemon did not start" >&2; cat "$tmp/daemon.err" >&2; exit 1; }
[ -S "$anchor_sock" ] || { echo "bench/run.sh: the menu anchor did not start" >&2; cat "$tmp/anchor.err" >&2; exit 1; }

echo "=================== $CVN_TEST_WM"
echo "== cvn $("$build/src/cvn" --version | head -1 | cut -d' ' -f2) ($(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo '?')), $(nproc) cores, $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
sleep 2
echo "== private memory, idle 2 s after start (tray: $tray_kind)"
"$bench" memory "cvn-daemon" "$daemon" "anchor: tray (C)" "$tray" "anchor: menu (C)" "$anchor"
echo "== round trip: process start to reply ($rounds rounds, interleaved)"
"$bench" roundtrip $rounds "$sock" "$build/src/cvn" "$build/bench/cvn_bench_bare_client" "$here/bench/py_client.py"
echo "== the hotkey: client start to exit and to the menu drawn ($rounds rounds, interleaved)"
"$bench" hotkey $rounds "$build/src/cvn" "$sock" "$build/bench/cvn_bench_bare_client" "$anchor_sock"
echo "== menu request to menu mapped and drawn ($rounds requests each, interleaved with the anchor's)"
"$bench" menu $rounds "$sock" "$anchor_sock"
echo "== mnemonic key to the window's last new geometry ($placements placements each, interleaved)"
"$bench" activation $placements term "$sock" "$anchor_sock"
"$bench" activation $placements plain "$sock" "$anchor_sock"
echo "== placement request to its reply, at the window manager's answer ($placements each)"
"$bench" placement $placements plain "$sock"
"$bench" placement $placements term "$sock"
"$bench" placement $placements aspect "$sock"
echo "== a menu request as soon as a placement's key closed the menu ($placements each, interleaved)"
"$bench" afterplace $placements "$sock" "$anchor_sock"
echo "== private memory, idle after the menus"
"$bench" memory "cvn-daemon" "$daemon" "anchor: tray (C)" "$tray" "anchor: menu (C)" "$anchor"
echo "== burst: $burst back-to-back menu requests, a probe client every 10 ms during and after"
# The anchor's first: what a burst leaves pending must not run into the other's.
echo "-- anchor: menu (C)"
"$bench" burst $burst "$anchor_sock" "$anchor"
echo "-- cvn-daemon"
"$bench" burst $burst "$sock" "$daemon"
echo "== requests while five silent clients hold connections and a slow one writes a byte every 10 ms"
"$bench" clients $rounds "$sock" "$anchor_sock"
"$build/src/cvn" --quit || { echo "bench/run.sh: cvn --quit failed; ending the daemon" >&2; kill "$daemon"; }
wait "$daemon" || true
kill "$anchor" "$tray" 2>/dev/null || true
wait "$anchor" "$tray" 2>/dev/null || true

echo "== the first menu of a daemon idle 1 s since its start, beside later ones ($starts starts each)"
echo "-- cvn-daemon (twenty presets)"
"$bench" firstmenu $starts 1000 "$sock" "$build/src/cvn-daemon"
echo "-- anchor: menu (C)"
"$bench" firstmenu $starts 1000 "$tmp/anchor2.sock" "$build/bench/cvn_bench_anchor_menu" "$tmp/anchor2.sock"

echo "== libraries: load time (load_config; beside it the bare TOML parse of the same file)"
libs=()
for size in $sizes; do
  n=${size%f}
  if [ "$n" = 0 ]; then name=starter; elif [ "$n" != "$size" ]; then name=flat-$n; else name=presets-$n; fi
  mkdir -p "$tmp/$name/corvane"
  "$build/bench/cvn_bench_load" write "$n" "$tmp/$name/corvane/config.toml" $([ "$n" != "$size" ] && echo flat)
  libs+=("$tmp/$name/corvane/config.toml")
done
"$build/bench/cvn_bench_load" time "${libs[@]}"
echo "== daemon start to first menu drawn, per library ($starts starts each; a probe request every 10 ms meanwhile)"
for lib in "${libs[@]}"; do
  dir=$(dirname "$(dirname "$lib")")
  echo "-- $(basename "$dir")"
  XDG_CONFIG_HOME="$dir" "$bench" libstart $starts "$sock" "$build/src/cvn-daemon"
done
echo "-- the starter library, started by \`cvn --menu\` itself"
XDG_CONFIG_HOME="$tmp/starter" "$bench" coldmenu $starts "$sock" "$build/src/cvn"
echo "-- anchor: menu (C)"
"$bench" startup $starts "$tmp/anchor2.sock" "$build/bench/cvn_bench_anchor_menu" "$tmp/anchor2.sock"
echo "-- anchor: menu (C), 500 items in one level (beside flat-500)"
"$bench" startup $starts "$tmp/anchor3.sock" "$build/bench/cvn_bench_anchor_menu" "$tmp/anchor3.sock" 500
