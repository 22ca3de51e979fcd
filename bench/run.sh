#!/usr/bin/env bash
# Runs the benchmarks against a daemon on a private X server with openbox.
#   bench/run.sh [BUILD_DIR]     (the build needs -DCVN_BENCH=ON; default build/)
# Method and recorded results: docs/benchmarks.md.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
if [ -z "${CVN_BENCH_INNER:-}" ]; then
  export CVN_BENCH_INNER=1
  exec "$here/scripts/with-x.sh" --wm openbox -- "$0" "$build"
fi
for f in src/cvn src/cvn-daemon bench/cvn_bench bench/cvn_bench_bare_client; do
  [ -x "$build/$f" ] || { echo "bench/run.sh: $build/$f missing (configure with -DCVN_BENCH=ON and build)" >&2; exit 2; }
done

tmp="$CVN_TEST_TMP/bench"
mkdir -p "$tmp/config/corvane" "$tmp/cache"
export XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
cat >"$XDG_CONFIG_HOME/corvane/config.toml" <<'TOML'
[general]
tray_enabled = true
start_on_login = false
confirm_before_exit = false
status_badge_color = "#0068c4"

[[presets]]
id = "left"
name = "Left Half"
mnemonic = "l"
size = { w = "50%", h = "100%" }
pos = { anchor = "top-left" }

[[presets]]
id = "right"
name = "Right Half"
mnemonic = "r"
size = { w = "50%", h = "100%" }
pos = { anchor = "top-right" }
TOML

"$build/src/cvn-daemon" 2>"$tmp/daemon.err" &
daemon=$!
sock="$XDG_RUNTIME_DIR/corvane/cvn.sock"
for _ in $(seq 1 200); do [ -S "$sock" ] && break; sleep 0.05; done
[ -S "$sock" ] || { echo "bench/run.sh: the daemon did not start" >&2; cat "$tmp/daemon.err" >&2; exit 1; }
rss() { awk '/^VmRSS/ {printf "%.1f MB\n", $2 / 1024}' "/proc/$daemon/status"; }

echo "== cvn $("$build/src/cvn" --version | cut -d' ' -f2), $(nproc) cores, $(uname -r)"
sleep 1
echo "daemon resident memory, idle after start: $(rss)"
echo "== round trip: process start to reply (200 rounds, interleaved)"
"$build/bench/cvn_bench" roundtrip 200 "$sock" "$build/src/cvn" "$build/bench/cvn_bench_bare_client" "$here/bench/py_client.py"
echo "== menu request to menu mapped (100 requests)"
"$build/bench/cvn_bench" menu-map 100 "$sock"
echo "== activation: mnemonic key to the window's new geometry (40 presets)"
"$build/bench/cvn_bench" activation 40 "$sock"
sleep 1
echo "daemon resident memory, idle after the runs: $(rss)"
"$build/src/cvn" --quit
wait "$daemon"
