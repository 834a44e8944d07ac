#!/usr/bin/env bash
# End-to-end carving benchmark: lays a corpus of real files (at least 200
# files, more than 1 GiB) into a raw image, then runs our carving scanner and
# PhotoRec on it and reports time, throughput, peak memory, recall per format
# and outputs that match no planted file. Usage: run.sh [WORKDIR]
# BEFORE=path/to/carve_image also times an earlier build on the same image.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-/tmp/carve-bench}
build=${BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_BENCH=ON -DVM_TESTS=OFF >/dev/null
ninja -C "$build" -j2 carve_image >/dev/null
command -v photorec >/dev/null || { echo "photorec is missing (Debian package testdisk)" >&2; exit 2; }
exec python3 "$root/bench/carve/compare.py" --work "$work" --carve "$build/bench/carve/carve_image" \
  --corpus-script "$root/tests/carve/make_corpus.sh" ${BEFORE:+--carve-before "$BEFORE"}
