#!/usr/bin/env bash
# Makes the carving corpus with real encoders and tools into the folder $1.
# Every file is named <name>.<expected extension>. A missing tool fails the
# whole run: a corpus with holes would hide formats from the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
scale=${2:-1}  # >1 makes bigger pictures and longer media (benchmarks)
mkdir -p "$out"
cd "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

need() { for t in "$@"; do command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 2; }; done; }
need /usr/bin/convert ffmpeg exiftool gs pandoc zip 7z msibuild makensis osslsigncode openssl \
  x86_64-w64-mingw32-g++ x86_64-w64-mingw32-windres tiffcp heif-enc sqlite3 apt-get dpkg-source
im=/usr/bin/convert  # the real ImageMagick, not a wrapper that may stand in front of it
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
w=$((320 * scale)); h=$((240 * scale)); secs=$((2 * scale))

# Pictures.
$im -size ${w}x${h} -seed 7 plasma:fractal photo-exif.jpg
exiftool -q -overwrite_original -ExifByteOrder=II -Make=Velmar -Model="Velmar Cam X1" \
  -ModifyDate="2019:01:02 03:04:05" -DateTimeOriginal="2021:07:04 13:22:10" photo-exif.jpg
$im -size ${w}x${h} -seed 8 plasma:fractal photo-mm.jpg
exiftool -q -overwrite_original -ExifByteOrder=MM -Model="Big Endian Cam" \
  -ModifyDate="2022:12:31 23:59:58" photo-mm.jpg
$im -size ${w}x${h} -seed 9 plasma:fractal -interlace JPEG photo-progressive.jpg
ff -f lavfi -i testsrc=size=${w}x${h} -frames:v 1 -q:v 3 frame-ffmpeg.jpg
$im -size ${w}x${h} -seed 10 plasma:fractal picture.png
$im -size ${w}x${h} -seed 11 plasma:fractal -colors 200 picture.gif
$im -delay 10 -size 64x64 xc:red xc:green xc:blue -loop 0 animation.gif
$im -size ${w}x${h} -seed 12 plasma:fractal picture.bmp
$im -size ${w}x${h} -seed 13 plasma:fractal -quality 80 picture.webp

# TIFF: striped and compressed, big-endian and tiled, several pages.
$im -size ${w}x${h} -seed 14 plasma:fractal -compress lzw picture.tif
exiftool -q -overwrite_original -Make=Velmar -Model="Velmar Scan T2" \
  -DateTimeOriginal="2020:02:29 08:15:00" picture.tif
$im -size ${w}x${h} -seed 15 plasma:fractal -endian MSB -compress none "$work/mm.tif"
tiffcp -t -w 64 -l 64 "$work/mm.tif" tiled.tif
$im -size ${w}x${h} -seed 16 plasma:fractal -size ${w}x${h} -seed 17 plasma:fractal -compress zip pages.tif
# HEIC and AVIF from the same photo, with EXIF dates.
$im -size ${w}x${h} -seed 18 plasma:fractal "$work/still.jpg"
heif-enc -q 60 "$work/still.jpg" -o photo.heic >/dev/null
heif-enc -A -q 60 "$work/still.jpg" -o photo.avif >/dev/null
exiftool -q -overwrite_original -Model="Phone Cam 12" -DateTimeOriginal="2023:05:06 07:08:09" photo.heic
exiftool -q -overwrite_original -Model="Phone Cam 13" -DateTimeOriginal="2024:06:07 08:09:10" photo.avif
# Photoshop: the merged image packed (the default) and raw, and the large format.
$im -size ${w}x${h} -seed 19 plasma:fractal -compress RLE picture.psd
$im -size ${w}x${h} -seed 20 plasma:fractal -compress none raw.psd
$im -size ${w}x${h} -seed 21 plasma:fractal PSB:large.psb
# A database of the kind phones keep.
sqlite3 "$work/messages.sqlite" <<'SQL'
CREATE TABLE contacts(id INTEGER PRIMARY KEY, name TEXT, phone TEXT);
CREATE TABLE messages(id INTEGER PRIMARY KEY, contact INTEGER, sent INTEGER, body TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
  INSERT INTO contacts SELECT i, 'Person ' || i, '+41 79 555 ' || i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 900)
  INSERT INTO messages SELECT i, i % 40 + 1, 1700000000 + i * 60, 'Message number ' || i || ' ' || hex(randomblob(40)) FROM n;
CREATE INDEX messages_by_contact ON messages(contact);
SQL
cp "$work/messages.sqlite" messages.sqlite
sqlite3 "$work/big.sqlite" 'PRAGMA page_size = 65536; CREATE TABLE t(a); INSERT INTO t VALUES (1), (2);'
cp "$work/big.sqlite" big-pages.sqlite
# Camera raw files: the samples of exiftool's test suite.
t=$work/exiftool
bash "$here/../fixtures/exiftool_samples.sh" "$t"
# The suite appends a trailer of its own to its CR2 (no camera writes it).
if [ "$(tail -c 18 "$t/CanonRaw.cr2")" = "Non-TIFF data test" ]; then
  head -c -18 "$t/CanonRaw.cr2" >camera.cr2
else
  cp "$t/CanonRaw.cr2" camera.cr2
fi
cp "$t/CanonRaw.cr3" camera.cr3; cp "$t/Nikon.nef" camera.nef
cp "$t/DNG.dng" camera.dng; cp "$t/Panasonic.rw2" camera.rw2; cp "$t/FujiFilm.raf" camera.raf
cp "$t/ExifTool.tif" exiftool.tif; cp "$t/GeoTiff.tif" geo.tif

# Documents.
cat >"$work/doc.md" <<'MD'
# Quarterly notes

Some words for a document that the carver should find whole.

![a photo](photo.jpg)

| a | b |
|---|---|
| 1 | 2 |
MD
cp photo-exif.jpg "$work/photo.jpg"
(cd "$work" && pandoc doc.md -o doc.docx && pandoc doc.md -o doc.odt && pandoc doc.md -o doc.pptx &&
  pandoc doc.md --metadata title=Notes -o doc.epub)
cp "$work/doc.docx" document.docx; cp "$work/doc.odt" document.odt
cp "$work/doc.pptx" slides.pptx; cp "$work/doc.epub" book.epub
cat >"$work/page.ps" <<'PS'
/Helvetica findfont 24 scalefont setfont
72 700 moveto (A page that ghostscript wrote.) show
72 650 moveto (Second line of text.) show
showpage
72 700 moveto (Page two.) show
showpage
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=document.pdf "$work/page.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dFastWebView=true -sOutputFile=linearized.pdf \
  "$work/page.ps" >/dev/null 2>&1
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=small.pdf -c \
  "/Helvetica findfont 12 scalefont setfont 72 700 moveto (tiny) show showpage"

# Archives.
head -c $((40000 * scale)) /dev/urandom >"$work/random.bin"
seq 1 $((3000 * scale)) >"$work/numbers.txt"
(cd "$work" && zip -q -X archive.zip random.bin numbers.txt &&
  zip -q -X commented.zip numbers.txt && echo "an archive comment" | zip -q -z commented.zip &&
  7z a -bd -y archive.7z random.bin numbers.txt >/dev/null)
cp "$work/archive.zip" "$work/commented.zip" "$work/archive.7z" .
# Packages told apart by their central directory or their stored media type.
mkdir -p "$work/x/xl" "$work/a/META-INF" "$work/t"
echo '<Types/>' >"$work/x/[Content_Types].xml"; echo '<workbook/>' >"$work/x/xl/workbook.xml"
(cd "$work/x" && zip -q -X -nw ../sheet.xlsx '[Content_Types].xml' xl/workbook.xml)
echo 'Manifest-Version: 1.0' >"$work/a/META-INF/MANIFEST.MF"; head -c 3000 /dev/urandom >"$work/a/classes.dex"
echo '<manifest/>' >"$work/a/AndroidManifest.xml"
(cd "$work/a" && zip -q -X ../app.apk META-INF/MANIFEST.MF AndroidManifest.xml classes.dex)
printf 'application/vnd.oasis.opendocument.text-template' >"$work/t/mimetype"; echo '<office/>' >"$work/t/content.xml"
(cd "$work/t" && zip -q -X -0 ../template.odt mimetype && zip -q -X ../template.odt content.xml)
cp "$work/sheet.xlsx" "$work/app.apk" "$work/template.odt" .
msibuild package.msi -s "Example Package" "Velmar" "x64;1033" "{12345678-1234-1234-1234-123456789012}"
msibuild package.msi -a payload "$work/random.bin"

# Audio and video.
ff -f lavfi -i testsrc=size=${w}x${h}:rate=25 -f lavfi -i sine=frequency=440 -t $secs \
  -c:v libx264 -pix_fmt yuv420p -c:a aac movie.mp4
ff -f lavfi -i testsrc=size=${w}x${h}:rate=25 -f lavfi -i sine=frequency=440 -t $secs \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -movflags +faststart faststart.mp4
ff -f lavfi -i testsrc=size=${w}x${h}:rate=25 -t $secs -c:v mpeg4 clip.mov
ff -f lavfi -i sine=frequency=330 -t $((3 * scale)) -c:a aac song.m4a
ff -f lavfi -i sine=frequency=550 -t $((3 * scale)) -c:a libmp3lame -b:a 128k -id3v2_version 3 \
  -metadata title="Carved tune" -metadata artist=Velmar song.mp3
ff -f lavfi -i sine=frequency=660 -t $((2 * scale)) -c:a libmp3lame -b:a 96k -id3v2_version 4 \
  -write_id3v1 1 -metadata title="Tagged twice" tagged.mp3
ff -f lavfi -i testsrc=size=${w}x${h}:rate=25 -f lavfi -i sine -t $secs -c:v libx264 \
  -pix_fmt yuv420p -c:a libopus movie.mkv
ff -f lavfi -i testsrc=size=${w}x${h}:rate=25 -f lavfi -i sine -t $secs -c:v libvpx -b:v 300k \
  -deadline realtime -cpu-used 8 -c:a libopus movie.webm
ff -f lavfi -i sine=frequency=220 -t $((2 * scale)) sound.wav
ff -f lavfi -i testsrc=size=${w}x${h}:rate=25 -t $secs -c:v mjpeg -q:v 5 clip.avi

# Windows programs with version resources.
cat >"$work/version.rc" <<'RC'
1 VERSIONINFO
FILEVERSION 2,1,0,5
PRODUCTVERSION 2,1,0,5
FILEOS 0x40004
FILETYPE 1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "CompanyName", "Velmar Labs"
      VALUE "FileDescription", "Example tool for carving"
      VALUE "ProductName", "Example Tool"
      VALUE "ProductVersion", "2, 1, 0, 5"
      VALUE "OriginalFilename", "extool.exe"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
cat >"$work/gui.cc" <<'CC'
#include <windows.h>
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  MessageBoxA(nullptr, "hello", "Example Tool", MB_OK);
  return 0;
}
CC
cat >"$work/console.cc" <<'CC'
#include <cstdio>
#include <string>
int main(int argc, char**) { std::string s(argc, 'x'); std::printf("%s\n", s.c_str()); return 0; }
CC
cat >"$work/lib.cc" <<'CC'
extern "C" __declspec(dllexport) int add(int a, int b) { return a + b; }
CC
mg=x86_64-w64-mingw32-g++
x86_64-w64-mingw32-windres "$work/version.rc" -O coff -o "$work/version.res"
$mg -O2 -s -mwindows "$work/gui.cc" "$work/version.res" -o gui.exe
$mg -O2 -s -static "$work/console.cc" -o console.exe
$mg -O2 -s -shared "$work/lib.cc" "$work/version.res" -o library.dll
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Velmar Test" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Example Tool" \
  -in gui.exe -out signed.exe >/dev/null
cp "$work/random.bin" "$work/payload.bin"
cat >"$work/setup.nsi" <<'NSI'
Name "Example Tool"
OutFile "setup.exe"
InstallDir "$TEMP\ExampleTool"
RequestExecutionLevel user
SetCompressor /SOLID lzma
VIProductVersion "2.1.0.5"
VIAddVersionKey "ProductName" "Example Tool"
VIAddVersionKey "ProductVersion" "2, 1, 0, 5"
VIAddVersionKey "CompanyName" "Velmar Labs"
VIAddVersionKey "FileDescription" "Example Tool installer"
VIAddVersionKey "FileVersion" "2.1.0.5"
Section
  SetOutPath $INSTDIR
  File payload.bin
SectionEnd
NSI
(cd "$work" && makensis -V1 setup.nsi >/dev/null)
cp "$work/setup.exe" setup.exe
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Example Tool" \
  -in setup.exe -out signed-setup.exe >/dev/null
