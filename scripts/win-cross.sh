#!/usr/bin/env bash
# The Windows x86-64 build, cross-compiled here with mingw-w64.
#   win-cross.sh          builds the libraries (once, see win-deps.sh), the
#                         program and its tests in build-win-tests (-O1, no
#                         debug info: the tests' build is the costly part),
#                         makes the images and prepared sets of the tests with
#                         the Linux tools (tests/win/make_images), runs the
#                         tests under wine, then the end-to-end check
#                         of that executable on NTFS and FAT32 images the Linux
#                         tools made (what scripts/test.sh runs)
#   win-cross.sh --build  builds only build-win/velmarine-recovery.exe
#   win-cross.sh --e2e    builds that executable and runs only the end-to-end
#                         check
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
if [ "$mode" = test ]; then
  out=build-win-tests
  flags=(-DVM_TESTS=ON "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG")
else
  out=build-win
  flags=(-DVM_TESTS=OFF)
fi
cmake -S . -B $out -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "${flags[@]}" "${launcher[@]}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/scripts/wine-run.sh" >/dev/null
if [ "$mode" = --build ]; then
  nice ninja -C $out -j"$JOBS" velmarine-recovery
  echo "built $out/velmarine-recovery.exe"
  exit 0
fi

# Wine runs without a display (console programs only; a window or message
# box would wait for nobody) in the project's own prefix (wine-run.sh).
unset DISPLAY WAYLAND_DISPLAY
status=0

# The images and files made by the Linux tools: the e2e images, the prepared
# sets of the tests' *_prepare.cc makers and the carving corpus, which the
# Windows tests read from VM_PREPARED (wine shows the Linux root as drive Z:).
images=$out/images
rm -rf "$images"
g++ -std=c++23 -O1 -I tests tests/win/make_images.cc tests/*/*_prepare.cc -o $out/make_images
made=true
if ! $out/make_images "$images"; then
  echo "win-cross: the images could not be made" >&2
  made=false
  status=1
fi
if [ "$mode" = test ] && ! bash tests/carve/make_corpus.sh "$images/prepared/carve-corpus" >/dev/null; then
  echo "win-cross: the carving corpus could not be made" >&2
  status=1
fi
export VM_PREPARED="Z:$(realpath -m "$images/prepared" | tr / '\\')"

if [ "$mode" = --e2e ]; then
  nice ninja -C $out -j"$JOBS" velmarine-recovery
else
  nice ninja -C $out -j"$JOBS"
  (cd $out && nice ctest --output-on-failure -j"$JOBS") || status=1
fi

# The program itself, on images made by the Linux tools.
if $made; then
  python3 tests/win/e2e.py scripts/wine-run.sh $out/velmarine-recovery.exe "$images" || status=1
fi
exit $status
