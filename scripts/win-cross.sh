#!/usr/bin/env bash
# The Windows x86-64 build, cross-compiled here with mingw-w64.
#   win-cross.sh          builds the libraries (once, see win-deps.sh), the
#                         program and its tests in build-win, runs the tests
#                         under wine, then the end-to-end check of the
#                         executable on NTFS and FAT32 images the Linux tools made
#   win-cross.sh --build  builds only build-win/velmarine-recovery.exe
#   win-cross.sh --e2e    builds the executable and runs only the end-to-end
#                         check (what scripts/test.sh runs)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
mode=${1:-test}
JOBS=$(nproc)

bash scripts/install-deps.sh win
[ "$mode" = --build ] || bash scripts/install-deps.sh test
export VM_WIN_PREFIX
VM_WIN_PREFIX=$(bash scripts/win-deps.sh | tail -1)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
tests=ON
[ "$mode" = test ] || tests=OFF
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=$tests "${launcher[@]}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/scripts/wine-run.sh" >/dev/null
if [ "$mode" = --build ]; then
  nice ninja -C build-win -j"$JOBS" velmarine-recovery
  echo "built build-win/velmarine-recovery.exe"
  exit 0
fi
status=0
if [ "$mode" = --e2e ]; then
  nice ninja -C build-win -j"$JOBS" velmarine-recovery
else
  nice ninja -C build-win -j"$JOBS"
  (cd build-win && ctest --output-on-failure -j"$JOBS") || status=1
fi

# The program itself, on images made by the Linux tools.
images=build-win/images
rm -rf "$images"
g++ -std=c++23 -O1 -I tests tests/win/make_images.cc -o build-win/make_images
if build-win/make_images "$images"; then
  python3 tests/win/e2e.py scripts/wine-run.sh build-win/velmarine-recovery.exe "$images" || status=1
else
  echo "win-cross: the images could not be made" >&2
  status=1
fi
exit $status
