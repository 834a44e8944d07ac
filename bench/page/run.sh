#!/usr/bin/env bash
# bash bench/page/run.sh BUILD_DIR: builds the page server (with -DVM_BENCH=ON)
# and times the page over a million files in Chromium.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-bench}
cmake -S "$here/../.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_BENCH=ON >/dev/null
ninja -C "$build" bench_page_server
[ -d "$here/../../tests/page/node_modules/playwright-core" ] || npm ci --prefix "$here/../../tests/page" --no-audit --no-fund
node "$here/page_bench.mjs" "$build/bench/page/bench_page_server"
