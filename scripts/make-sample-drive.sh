#!/usr/bin/env bash
# Makes the sample drive of --demo with the real tools: a small FAT16 volume
# holding photos, documents and a folder, some of them deleted (one partly
# overwritten by a later file), kept compressed in the repository as
# src/cmd/recovery/sample/sample-drive.img.gz. Run again only to change it.
# Needs dosfstools, mtools, ImageMagick, pandoc and ghostscript.
set -euo pipefail
cd "$(dirname "$0")/.."
out=src/cmd/recovery/sample/sample-drive.img.gz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

photo() {  # photo NAME.jpg|png COLOUR1 COLOUR2 CAPTION
  convert -size 480x320 "gradient:$2-$3" -swirl 60 -fill white -pointsize 28 -gravity south \
    -annotate +0+16 "$4" -quality 72 "$1"
}
photo beach.jpg '#2f80ed' '#f2c94c' 'Beach, morning'
photo sunset.jpg '#eb5757' '#2d2a5e' 'Sunset'
photo garden.jpg '#27ae60' '#f2f2a0' 'Garden'
photo IMG_0001.jpg '#56ccf2' '#ffffff' 'Lake'
photo IMG_0002.jpg '#9b51e0' '#f2994a' 'Old town'
convert -size 240x160 'plasma:#f2c94c-#2f80ed' -seed 7 cat.png 2>/dev/null || photo cat.png '#333333' '#bbbbbb' 'Cat'

printf '# Letter to the landlord\n\nDear Ms Adams,\n\nthe heating in flat 3 has failed again. Could you send someone this week?\n\nKind regards,\nSam\n' > letter.md
pandoc letter.md -o letter.docx
printf 'Shopping list\n- bread\n- apples\n- coffee\n' > notes.txt
printf 'Day 1: train to the coast\nDay 2: boat trip\nDay 3: old town and museum\n' > itinerary.txt
cat > report.ps <<'PS'
%!PS
/Helvetica findfont 20 scalefont setfont
72 720 moveto (Quarterly report) show
/Helvetica findfont 12 scalefont setfont
72 690 moveto (Sales rose by four per cent over the quarter.) show
showpage
PS
ps2pdf report.ps report.pdf

img=sample-drive.img
mkfs.vfat -C -n SAMPLE -i 5a4d0e01 "$img" 8192 >/dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i "$img" ::/Photos ::/Documents "::/Holiday 2024"
mcopy -i "$img" beach.jpg sunset.jpg garden.jpg cat.png ::/Photos/
mcopy -i "$img" letter.docx notes.txt report.pdf ::/Documents/
mcopy -i "$img" IMG_0001.jpg IMG_0002.jpg itinerary.txt "::/Holiday 2024/"
# Deleted files, a later file that takes the clusters of one of them, then
# a deleted folder with its contents (after the later file, which would
# otherwise take the folder's own cluster).
mdel -i "$img" ::/Photos/sunset.jpg ::/Photos/cat.png ::/Documents/letter.docx ::/Documents/report.pdf
printf 'Written after the deletions: it reuses freed space.\n%.0s' $(seq 1 100) > later.txt
mcopy -i "$img" later.txt ::/Documents/
mdeltree -i "$img" "::/Holiday 2024"
gzip -9 -n -c "$img" > "$OLDPWD/$out"
ls -l "$OLDPWD/$out"
