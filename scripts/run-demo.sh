#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds Vemora and runs it against the built-in sensor model.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
cmake -S . -B build -G Ninja -DVEMORA_TESTS=OFF -DVEMORA_BENCH=OFF >/dev/null
cmake --build build --target vemora
exec ./build/app/vemora --demo "$@"
