#!/usr/bin/env bash
# Builds and runs every test: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, a short run of each fuzz target, and the
# Windows build's tests and end-to-end check under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
JOBS=$(nproc)

# Three builds of the same sources: through ccache, a machine that built
# them before (in any folder) compiles only what changed since.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
CACHE=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${CACHE[@]}" >/dev/null
ninja -C build -j"$JOBS"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVM_SANITIZE=ON "${CACHE[@]}" >/dev/null
ninja -C build-asan -j"$JOBS"

# The page tests' npm packages, exactly as the lock file names them; without
# the registry the page test reports itself skipped.
npm ci --prefix tests/page --no-audit --no-fund --loglevel=error || echo "npm ci failed: the page tests will be skipped"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
(cd build && ctest --output-on-failure -j"$JOBS") || status=1
(cd build-asan && ctest --output-on-failure -j"$JOBS") || status=1

# Each fuzz target runs briefly over its seed corpus.
if [ -d fuzz ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_FUZZ=ON "${CACHE[@]}" >/dev/null
  if ninja -C build-fuzz -t targets all | grep -q '^fuzzers:'; then
    ninja -C build-fuzz -j"$JOBS" fuzzers
  fi
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-10}" || status=1
fi

# The Windows build under wine: the portable tests, then the executable end to
# end on NTFS and FAT32 images (its libraries are built once into a cache
# outside the clone).
bash scripts/win-cross.sh || status=1
exit $status
