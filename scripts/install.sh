#!/usr/bin/env bash
# Installs the packages Corvane needs, builds it, installs it (under
# /usr/local, or PREFIX) and starts the daemon in this desktop session.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
prefix=${PREFIX:-/usr/local}
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCVN_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build/release -j "$(nproc)"
sudo=""
[ "$(id -u)" -eq 0 ] || [ -w "$prefix" ] || sudo="sudo"
$sudo cmake --install build/release >/dev/null
cvn="$prefix/bin/cvn"
"$cvn" --version
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display here: start the daemon from your desktop session with: cvn"
  exit 0
fi
# A daemon already running is replaced by the one just installed.
"$cvn" --quit >/dev/null 2>&1 || true
for _ in $(seq 1 50); do
  pgrep -u "$(id -u)" -x cvn-daemon >/dev/null 2>&1 || break
  sleep 0.1
done
setsid "$cvn" </dev/null >/dev/null 2>&1 &
echo "Corvane is running. Bind the command 'cvn --menu' to a key in your desktop's keyboard settings."
