#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs a command on a private X server (Xvfb, display number picked by the
# server itself) inside a private D-Bus session, optionally with a window
# manager.  Everything started here is torn down when the command ends.
#   with-x.sh [--wm NAME [--ready PROBE]] [--size WxH] [--monitors WxH+X+Y,...]
#             [--a11y] [--at READER] [--tray HOST] -- command args...
# NAME: openbox, muffin, xfwm4, kwin-x11, marco, metacity, fluxbox, fvwm3,
# icewm or i3, each in its default configuration (i3: tests/wm/i3.config, a
# bar and floating windows) with its files in a private home.
# PROBE is a program that prints "ready" once the window manager really
# manages windows and then stays until it is killed.  --monitors splits the
# screen into these RandR monitors before the window manager starts.
# --a11y starts the accessibility bus (at-spi-bus-launcher and the registry
# daemon) in the private session, so that GTK programs export their
# accessible objects over AT-SPI as on a desktop; without it GTK's bridge is
# off (NO_AT_BRIDGE=1).  AT_SPI_BUS_ADDRESS names that bus to the command.
# --at READER (implies --a11y) runs READER on that bus as a screen reader
# would run: a program that prints "ready" once it listens to the programs'
# events and then stays until it is killed (tests/at_listener.cpp).
# --tray HOST runs a system tray (HOST: trayer) that embeds tray icons, and
# waits until it owns the tray selection (CVN_TEST_TRAY names it to the
# command).
set -euo pipefail
wm=""
ready=""
size="1920x1080"
monitors=""
a11y=""
at=""
tray=""
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm="$2"; shift 2 ;;
    --ready) ready="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --monitors) monitors="$2"; shift 2 ;;
    --a11y) a11y=1; shift ;;
    --at) at="$2"; a11y=1; shift 2 ;;
    --tray) tray="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "with-x.sh: no command" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/cvn-x.XXXXXX")
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 3>"$tmp/display" &
pids+=($!)
for _ in $(seq 1 200); do
  [ -s "$tmp/display" ] && break
  sleep 0.05
done
[ -s "$tmp/display" ] || { echo "with-x.sh: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display" | tr -d '[:space:]')"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11
if [ -n "$a11y" ]; then unset NO_AT_BRIDGE; else export NO_AT_BRIDGE=1; fi
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export CVN_TEST_TMP="$tmp"
export CVN_TEST_SOURCE_DIR
CVN_TEST_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)

if [ -n "$monitors" ]; then
  # The first monitor takes over the server's one output, the others have none.
  n=0
  output="screen"
  IFS=, read -ra specs <<<"$monitors"
  for spec in "${specs[@]}"; do
    if ! [[ "$spec" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
      echo "with-x.sh: bad monitor $spec (want WxH+X+Y)" >&2; exit 2
    fi
    geometry="${BASH_REMATCH[1]}/300x${BASH_REMATCH[2]}/200+${BASH_REMATCH[3]}+${BASH_REMATCH[4]}"
    xrandr --setmonitor "CVN-$n" "$geometry" "$output" >/dev/null
    output="none"
    n=$((n + 1))
  done
fi

inner=$(cat <<'INNER'
set -euo pipefail
wm="$1"; ready="$2"; a11y="$3"; at="$4"; tray="$5"; shift 5
helpers=()
stop_helpers() {
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${helpers[@]}"; do wait "$pid" 2>/dev/null || true; done
}
if [ -n "$a11y" ]; then
  # The bus launcher owns org.a11y.Bus on the session bus and starts the
  # accessibility bus; the registry daemon is started on that bus when it is
  # first called.  Both end with the session.
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$CVN_TEST_TMP/at-spi.log" 2>&1 &
  helpers+=($!)
  # Asked only once it owns its name: a call before would start a second one.
  address=""
  for _ in $(seq 1 200); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
         --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true; then
      address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
                  --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\(.*\)',)$/\1/p") || true
      break
    fi
    sleep 0.05
  done
  [ -n "$address" ] || { echo "with-x.sh: the accessibility bus did not start" >&2; cat "$CVN_TEST_TMP/at-spi.log" >&2; exit 1; }
  if ! gdbus call --address "$address" --dest org.a11y.atspi.Registry --object-path /org/a11y/atspi/registry \
         --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>"$CVN_TEST_TMP/registry.err"; then
    echo "with-x.sh: the accessibility registry did not start" >&2; cat "$CVN_TEST_TMP/registry.err" >&2; exit 1
  fi
  export AT_SPI_BUS_ADDRESS="$address"
  if [ -n "$at" ]; then
    "$at" >"$CVN_TEST_TMP/at.out" 2>"$CVN_TEST_TMP/at.err" &
    helpers+=($!)
    for _ in $(seq 1 200); do
      grep -q ready "$CVN_TEST_TMP/at.out" 2>/dev/null && break
      kill -0 "${helpers[-1]}" 2>/dev/null || break
      sleep 0.05
    done
    grep -q ready "$CVN_TEST_TMP/at.out" 2>/dev/null ||
      { echo "with-x.sh: $at is not listening" >&2; cat "$CVN_TEST_TMP/at.err" >&2; exit 1; }
  fi
fi
start_tray() {
  case "$tray" in
    "") return 0 ;;
    trayer) trayer --edge top --align right --widthtype request --heighttype pixel --height 24 \
              >"$CVN_TEST_TMP/tray.log" 2>&1 & ;;
    *) echo "with-x.sh: unknown tray host $tray" >&2; exit 2 ;;
  esac
  helpers+=($!)
  export CVN_TEST_TRAY="$tray"
  # Ready once it owns the tray selection of screen 0.
  for _ in $(seq 1 200); do
    python3 -c '
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)
' && return 0
    sleep 0.05
  done
  echo "with-x.sh: $tray did not take the system tray" >&2; cat "$CVN_TEST_TMP/tray.log" >&2; exit 1
}
if [ -n "$wm" ]; then
  wmhome="$CVN_TEST_TMP/wm-home"
  mkdir -m 700 -p "$wmhome"
  case "$wm" in
    openbox) openbox --sm-disable >"$CVN_TEST_TMP/wm.log" 2>&1 & ;;
    # muffin, marco and metacity read their settings through GSettings: the
    # schema defaults only, never the desktop user's own database.
    muffin|marco|metacity) GSETTINGS_BACKEND=memory "$wm" --replace --sm-disable >"$CVN_TEST_TMP/wm.log" 2>&1 & ;;
    # The others keep their settings under $HOME: a private one, never
    # created by hand, so that each starts from its own defaults.
    xfwm4) HOME="$wmhome" xfwm4 --replace --sm-client-disable >"$CVN_TEST_TMP/wm.log" 2>&1 & ;;
    # kwin without compositing: Xvfb has no GPU to spare.
    kwin-x11) HOME="$wmhome" QT_QPA_PLATFORM=xcb KWIN_COMPOSE=N kwin_x11 --replace >"$CVN_TEST_TMP/wm.log" 2>&1 & ;;
    fluxbox) HOME="$wmhome" fluxbox >"$CVN_TEST_TMP/wm.log" 2>&1 & ;;
    fvwm3) HOME="$wmhome" FVWM_USERDIR="$wmhome/.fvwm" fvwm3 >"$CVN_TEST_TMP/wm.log" 2>&1 & ;;
    icewm) HOME="$wmhome" icewm >"$CVN_TEST_TMP/wm.log" 2>&1 & ;;
    i3) HOME="$wmhome" i3 -c "$CVN_TEST_SOURCE_DIR/tests/wm/i3.config" >"$CVN_TEST_TMP/wm.log" 2>&1 & ;;
    *) echo "with-x.sh: unknown window manager $wm" >&2; exit 2 ;;
  esac
  wmpid=$!
  # Wait until the manager has claimed the screen (_NET_SUPPORTING_WM_CHECK).
  for _ in $(seq 1 200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
    sleep 0.05
  done
  # A manager that has claimed the screen may still drop the windows mapped
  # while it starts up: the probe says when it really manages them.
  readypid=""
  if [ -n "$ready" ]; then
    "$ready" >"$CVN_TEST_TMP/ready.out" 2>"$CVN_TEST_TMP/ready.err" &
    readypid=$!
    for _ in $(seq 1 600); do
      grep -q ready "$CVN_TEST_TMP/ready.out" 2>/dev/null && break
      kill -0 "$readypid" 2>/dev/null || break
      sleep 0.05
    done
    if ! grep -q ready "$CVN_TEST_TMP/ready.out" 2>/dev/null; then
      echo "with-x.sh: $wm is not managing windows" >&2
      cat "$CVN_TEST_TMP/ready.err" "$CVN_TEST_TMP/wm.log" >&2
      exit 1
    fi
  fi
  start_tray
  export CVN_TEST_WM="$wm"
  set +e
  "$@"
  rc=$?
  stop_helpers
  [ -n "$readypid" ] && kill "$readypid" 2>/dev/null
  # A manager that does not end on SIGTERM within 2 s (fluxbox, now and
  # then) is killed.
  kill "$wmpid" 2>/dev/null
  for _ in $(seq 1 40); do kill -0 "$wmpid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$wmpid" 2>/dev/null && echo "with-x.sh: $wm did not end on SIGTERM" >&2
  wait "$wmpid" 2>/dev/null
  exit $rc
fi
start_tray
set +e
"$@"
rc=$?
stop_helpers
exit $rc
INNER
)
set +e
dbus-run-session -- bash -c "$inner" with-x "$wm" "$ready" "$a11y" "$at" "$tray" "$@"
rc=$?
exit $rc
