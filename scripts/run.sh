#!/usr/bin/env bash
# Builds the program and starts it. Extra arguments go to the program,
# for example: scripts/run.sh --image disk.img
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j"$(nproc)" velmarine-recovery
exec build/src/cmd/recovery/velmarine-recovery "$@"
