#!/usr/bin/env bash
# Installs the Debian packages a group of work needs. Safe to run again;
# does nothing when everything is there.
#   install-deps.sh build   what building and running the program needs
#   install-deps.sh test    the above, plus the tools the tests use
#   install-deps.sh bench   the above, plus the benchmarks' points of comparison
#   install-deps.sh win     what the Windows cross build needs (scripts/win-cross.sh)
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
group=${1:-test}

# Building and running the program: WebKitGTK and GTK for its window,
# xdg-open for the browser and folders, zenity for the folder picker.
BUILD=(cmake ninja-build g++ pkg-config
  libcpp-httplib-dev nlohmann-json3-dev libfmt-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev libstb-dev
  libzip-dev libxml2-dev libre2-dev zlib1g-dev libblkid-dev nettle-dev libheif-dev libtiff-dev
  libwebkit2gtk-4.1-dev xdg-utils zenity)
# The compiler cache the test command builds through; test frameworks, the fuzz compiler, and the real tools that make the file
# systems and files the tests read, and the oracle; Chromium and node for
# the page tests (their npm packages: tests/page/package-lock.json).
TEST=(ccache clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libfuse3-dev
  ntfs-3g dosfstools mtools exfatprogs exfat-fuse fuse3 sleuthkit fdisk gdisk util-linux
  imagemagick ffmpeg libimage-exiftool-perl ghostscript pandoc zip p7zip-full msitools
  libtiff-tools libheif-examples sqlite3 dpkg-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 xxd python3 libxml2-utils gddrescue
  nsis osslsigncode time
  chromium nodejs npm fonts-noto-cjk fonts-noto-color-emoji
  xvfb xdotool x11-utils desktop-file-utils)
# The Windows build: the cross compiler, Debian's mingw zlib, nasm for
# libjpeg-turbo, dpkg-dev to unpack the other libraries' source packages,
# perl, python3 and unicode-data to make RE2's tables, and wine to run the
# tests.
WIN=(cmake ninja-build pkg-config dpkg-dev g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev nasm perl python3 unicode-data wine wine64 curl)
# Points of comparison for the benchmarks.
BENCH=(testdisk extundelete ext4magic)

case "$group" in
  build) want=("${BUILD[@]}") ;;
  test) want=("${BUILD[@]}" "${TEST[@]}") ;;
  bench) want=("${BUILD[@]}" "${TEST[@]}" "${BENCH[@]}") ;;
  win) want=("${WIN[@]}") ;;
  *) echo "usage: install-deps.sh build|test|bench|win" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  # A Node.js that brings its own npm (as NodeSource's does) conflicts with
  # Debian's npm package: take npm only where the command is missing.
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
