#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again; does nothing when everything is there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

BUILD=(cmake ninja-build g++ clang-14 libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev nlohmann-json3-dev libfmt-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev libstb-dev
  libzip-dev libxml2-dev libre2-dev zlib1g-dev libblkid-dev)
# Real tools that make the file systems and files the tests read, and the oracle.
TOOLS=(ntfs-3g dosfstools mtools exfatprogs exfat-fuse fuse3 sleuthkit fdisk gdisk util-linux
  imagemagick ffmpeg libimage-exiftool-perl ghostscript pandoc zip p7zip-full msitools
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 xxd python3
  nsis osslsigncode testdisk time)

missing=()
for p in "${BUILD[@]}" "${TOOLS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
