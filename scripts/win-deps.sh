#!/usr/bin/env bash
# Builds the libraries of the Windows build that Debian has no mingw package
# for, from their Debian source packages, into a cache outside the clone
# (VM_WIN_CACHE, by default ~/.cache/velmarine-win), in a folder named after
# this script's content and the toolchain file: a second run skips them and a
# change rebuilds them. Prints the folder (the prefix) on its last line.
# The deb-src lists are made from the machine's own apt sources and kept in
# that cache; the system's apt configuration is not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)

CACHE=${VM_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmarine-win}
KEY=$(cat scripts/win-deps.sh cmake/mingw-w64.cmake | sha256sum | cut -c1-16)
export VM_WIN_PREFIX=$CACHE/$KEY/prefix
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
mkdir -p "$CACHE"

# Source packages: the newest the archive has, else the version known to build
# (the newest security update is sometimes published without its source).
SOURCES=(
  "libjpeg-turbo 1:2.1.5-2"
  "libpng1.6 1.6.39-2+deb12u5"
  "giflib 5.2.1-2.5+deb12u1"
  "libwebp 1.2.4-0.2+deb12u1"
  "libzip 1.7.3-1"
  "libxml2 2.9.14+dfsg-1.3~deb12u6"
  "fmtlib 9.1.0+ds1-2"
  "re2 20220601+dfsg-1"
  "googletest 1.12.1-0.2"
  "cpp-httplib 0.11.4+ds-1+deb12u1"
  "nlohmann-json3 3.11.2-2"
  "nettle 3.8.1-2"
)

apt_src() {
  local a=$CACHE/apt
  mkdir -p "$a/sources.list.d" "$a/lists/partial" "$a/cache/archives/partial"
  APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$a/sources.list.d"
    -o "Dir::State::Lists=$a/lists" -o "Dir::Cache=$a/cache" -o APT::Sandbox::User=root -qq)
  # Every Debian stanza of the machine's sources, as source packages.
  local out=$a/sources.list.d/debian-src.sources
  : >"$out"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /Types:[^\n]*deb/ && /URIs:[^\n]*debian/ { gsub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$out"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list >"$a/sources.list.d/debian-src.list"
  fi
  apt-get "${APT_OPTS[@]}" update
}

# fetch PKG VERSION: unpacks the source into $SRC/PKG.
fetch() {
  local pkg=$1 known=$2 dl=$CACHE/$KEY/dl/$1
  rm -rf "$dl" "$SRC/$pkg"
  mkdir -p "$dl"
  (cd "$dl" && { apt-get "${APT_OPTS[@]}" source --download-only "$pkg" >/dev/null 2>&1 ||
    apt-get "${APT_OPTS[@]}" source --download-only "$pkg=$known" >/dev/null; })
  dpkg-source --no-check -x "$(ls "$dl"/*.dsc | head -1)" "$SRC/$pkg" >/dev/null
}

cmake_dep() {
  local dir=$1; shift
  cmake -S "$dir" -B "$dir/build-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$VM_WIN_PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >/dev/null
  nice ninja -C "$dir/build-win" -j"$JOBS" install >/dev/null
}

# pc NAME VERSION LIBS [CFLAGS]: a pkg-config file for a library that has none.
pc() {
  mkdir -p "$VM_WIN_PREFIX/lib/pkgconfig"
  cat >"$VM_WIN_PREFIX/lib/pkgconfig/$1.pc" <<EOF
prefix=$VM_WIN_PREFIX
Name: $1
Description: $1
Version: $2
Libs: -L\${prefix}/lib $3
Cflags: -I\${prefix}/include ${4:-}
EOF
}

build_dep() {
  local pkg=$1 s=$SRC/$1
  case "$pkg" in
    libjpeg-turbo) cmake_dep "$s" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=ON -DCMAKE_ASM_NASM_COMPILER=nasm ;;
    libpng1.6) cmake_dep "$s" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF ;;
    giflib)
      # Its Makefile builds shared libraries and tools; the library is eight files.
      mkdir -p "$s/build-win" "$VM_WIN_PREFIX/include" "$VM_WIN_PREFIX/lib"
      local objs=()
      for c in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
        x86_64-w64-mingw32-gcc-posix -O2 -c "$s/$c.c" -o "$s/build-win/$c.o"
        objs+=("$s/build-win/$c.o")
      done
      rm -f "$VM_WIN_PREFIX/lib/libgif.a"
      x86_64-w64-mingw32-ar rcs "$VM_WIN_PREFIX/lib/libgif.a" "${objs[@]}"
      cp "$s/gif_lib.h" "$VM_WIN_PREFIX/include/"
      pc libgif 5.2.1 -lgif ;;
    libwebp)
      cmake_dep "$s" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
        -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
        -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF ;;
    libzip)
      cmake_dep "$s" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
        -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_DOC=OFF ;;
    libxml2)
      cmake_dep "$s" -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
        -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
        -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF
      pc libxml-2.0 2.9.14 "-lxml2 -lws2_32" "-I\${prefix}/include/libxml2 -DLIBXML_STATIC" ;;
    fmtlib) cmake_dep "$s" -DFMT_TEST=OFF -DFMT_DOC=OFF ;;
    re2)
      # Debian's source leaves out the generated tables: made again here
      # from the machine's Unicode data (the unicode-data package).
      perl "$s/re2/make_perl_groups.pl" >"$s/re2/perl_groups.cc"
      for t in casefold groups; do
        (cd "$s/re2" && python3 "make_unicode_$t.py" >"unicode_$t.cc")
      done
      cmake_dep "$s" -DRE2_BUILD_TESTING=OFF
      pc re2 20220601 -lre2 ;;
    googletest) cmake_dep "$s" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON ;;
    cpp-httplib)
      # Header-only; the system's own socket library.
      mkdir -p "$VM_WIN_PREFIX/include"
      cp "$s/httplib.h" "$VM_WIN_PREFIX/include/"
      pc cpp-httplib 0.11.4 -lws2_32 ;;
    nlohmann-json3) cmake_dep "$s" -DJSON_BuildTests=OFF -DJSON_Install=ON ;;
    nettle)
      # Only the hashes (no public-key half, which needs GMP); portable C.
      # The unpacked files' times must not send make to autoconf.
      local keep=(AUTOCONF=true AUTOHEADER=true)
      (cd "$s" && ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
        --prefix="$VM_WIN_PREFIX" --disable-shared --disable-public-key --disable-assembler \
        --disable-documentation --disable-openssl >/dev/null 2>&1 &&
        nice make -j"$JOBS" "${keep[@]}" libnettle.a >/dev/null 2>&1 &&
        make "${keep[@]}" install-headers install-static install-pkgconfig >/dev/null) ;;
  esac
}

if [ ! -f "$VM_WIN_PREFIX/.complete" ]; then
  # Only the current key's folder is kept.
  find "$CACHE" -mindepth 1 -maxdepth 1 -type d ! -name "$KEY" ! -name apt ! -name wine -exec rm -rf {} +
  SRC=$CACHE/$KEY/src
  mkdir -p "$SRC" "$VM_WIN_PREFIX"
  apt_src
  start=$(date +%s)
  for entry in "${SOURCES[@]}"; do
    read -r pkg known <<<"$entry"
    [ -f "$VM_WIN_PREFIX/.done-$pkg" ] && continue
    echo "win-cross: building $pkg"
    fetch "$pkg" "$known"
    build_dep "$pkg"
    touch "$VM_WIN_PREFIX/.done-$pkg"
  done
  rm -rf "$SRC" "$CACHE/$KEY/dl"
  touch "$VM_WIN_PREFIX/.complete"
  echo "win-cross: libraries built in $(($(date +%s) - start)) s"
fi
echo "$VM_WIN_PREFIX"
