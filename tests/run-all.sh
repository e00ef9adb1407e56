#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, then builds and runs every test:
#   1. the normal build with warnings as errors, all tests (windows offscreen), then the
#      window, widget and application tests again on a real X server (Xvfb, xcb) and on a
#      headless Wayland compositor (weston, wayland), then the ward page in Debian's Chromium
#      against a real Mosquitto (node --test, playwright-core);
#   2. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the engine and its threads under ThreadSanitizer (no Qt there);
#   4. the fuzz targets built with clang and run for a short bounded pass;
#   5. the Debian package: built, checked with lintian, installed, checked, removed.
# Set VEMORA_QUICK=1 to run step 1 only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
# ccache (installed with the test packages) takes rebuilds of unchanged files from its cache.
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

step() { printf '\n==== %s\n' "$*"; }

step "build (warnings as errors)"
# The ward page's npm packages (the mqtt bundle, playwright-core), as package-lock.json pins them.
npm ci --prefix ward --no-audit --no-fund
cmake -S . -B build/ci -G Ninja "${launcher[@]}" -DVEMORA_WERROR=ON -DVEMORA_BENCH=ON -DVEMORA_WARD=ON >/dev/null
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci -j "$jobs" --timeout 600 -LE 'desktop|wayland'

step "real desktop (Xvfb, xcb): window, widget and application tests"
bash tests/with-xvfb.sh ctest --test-dir build/ci -j "$jobs" --timeout 600 -L desktop

step "Wayland (headless weston): window, widget and application tests"
bash tests/with-weston.sh ctest --test-dir build/ci -j "$jobs" --timeout 600 -L wayland

step "ward page: Debian's Chromium, a real Mosquitto, the real vemora --headless"
# Bounded as a safety net (the kit bounds every ending of its own); a hung or failed run is
# tried once more, and a second failure fails the stage.
ward_tests() { VEMORA_BUILD_DIR=build/ci timeout -k 10 300 node --test tests/ward/ward.test.mjs; }
ward_tests || { echo "ward page tests: trying once more" >&2; ward_tests; }

[ "${VEMORA_QUICK:-0}" = 1 ] && exit 0

step "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja "${launcher[@]}" -DVEMORA_WERROR=ON -DVEMORA_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DVEMORA_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan -j "$jobs" --timeout 900 -LE 'desktop|wayland'

step "ThreadSanitizer (engine and its threads)"
cmake -S . -B build/tsan -G Ninja "${launcher[@]}" -DVEMORA_WERROR=ON -DVEMORA_BENCH=OFF -DVEMORA_WITH_QT=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DVEMORA_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan -j "$jobs" --timeout 900

step "fuzz targets (clang, libFuzzer), short smoke pass"
cmake -S . -B build/fuzz -G Ninja "${launcher[@]}" -DCMAKE_CXX_COMPILER=clang++ -DVEMORA_WERROR=ON \
    -DVEMORA_WITH_QT=OFF -DVEMORA_TESTS=OFF -DVEMORA_BENCH=OFF -DVEMORA_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
for f in build/fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    echo "$f"
    "$f" -runs=200000 -max_len=4096 -max_total_time=60 -print_final_stats=0 2>&1 | tail -n 2
done

step "Debian package: build, lintian, install, check the installed files, remove"
bash scripts/check-package.sh

echo "all test stages passed"
