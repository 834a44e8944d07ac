#!/usr/bin/env bash
# run.sh EXE PAGE_IMAGES OUTDIR: makes the images, then runs every page test
# in Chromium. Screenshots land in OUTDIR/shots.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1 images=$2 out=$3
if ! command -v node >/dev/null || ! command -v chromium >/dev/null || [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "page tests skipped: node, chromium or tests/page/node_modules missing (npm ci --prefix tests/page)"
  exit 77
fi
mkdir -p "$out"
code=0
"$images" "$out/images" || code=$?
[ "$code" -eq 0 ] || exit "$code"
export VM_EXE=$exe VM_IMAGES=$out/images VM_OUT=$out
cd "$here"
exec node --test --test-concurrency=1 --test-reporter=spec ./*.test.mjs
