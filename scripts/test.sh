#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what testing needs, builds everything with warnings as errors and
# runs every test, then the benchmarks once as a smoke run; builds the Debian
# package and the build install.sh makes (both with the package's flags)
# with warnings as errors too, and checks that the package and a PREFIX
# install come and go cleanly; then builds the display-free core with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs its tests and the
# fuzz targets.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh --test
jobs=$(nproc)

cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVN_WERROR=ON -DCVN_BENCH=ON >/dev/null
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci --output-on-failure -j "$jobs"
# The benchmarks once, few rounds of each part under one window manager: every
# part must run and write its figures; the figures themselves are not judged.
CVN_BENCH_SMOKE=1 bash bench/run.sh build/ci openbox

# The package's build (the optimiser and the fortified headers warn about
# other things than the tested build does), linted, installed and purged with
# apt; then a PREFIX install, its programs' hardening, and its uninstaller.
bash scripts/check-package.sh

CC=clang CXX=clang++ cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DCVN_WERROR=ON -DCVN_CORE_ONLY=ON -DCVN_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"
