#!/usr/bin/env bash
# Remakes the seed corpora (root: loop mounts). extfs_volume: small ext2 and
# ext4 volumes made by mke2fs from a folder, one file deleted by debugfs.
# extfs_journal: the first 48 blocks of the journals of two kernel-written
# 1 KiB-block ext4 volumes (checksum v3 / 64-bit, and neither), their
# length field cut to match.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'umount "$work/m" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/root/docs/sub" "$work/m"
head -c 3000 /dev/urandom >"$work/root/docs/a.txt"
head -c 40 /dev/urandom >"$work/root/tiny"
head -c 20000 /dev/urandom >"$work/root/docs/sub/b.bin"
vol=$here/corpus/extfs_volume jn=$here/corpus/extfs_journal
mkdir -p "$vol" "$jn"
truncate -s 160K "$vol/e2.img"
mkfs.ext2 -q -F -b 1024 -N 32 -d "$work/root" "$vol/e2.img"
debugfs -w -R 'rm /docs/a.txt' "$vol/e2.img"
truncate -s 256K "$vol/e4.img"
mkfs.ext4 -q -F -b 1024 -N 32 -O ^has_journal,inline_data,^resize_inode -d "$work/root" "$vol/e4.img"
for v in "csum3:" "plain:-O ^metadata_csum,^64bit"; do
  name=${v%%:*} opts=${v#*:}
  rm -f "$work/j.img"; truncate -s 8M "$work/j.img"
  mkfs.ext4 -q -F -b 1024 $opts "$work/j.img"
  mount -o loop "$work/j.img" "$work/m"
  mkdir -p "$work/m/d"
  for i in 1 2 3; do head -c 5000 /dev/urandom >"$work/m/d/f$i"; done
  sync; rm "$work/m/d/f2"; sync; rm -rf "$work/m/d"; sync
  umount "$work/m"
  debugfs -R "dump <8> $work/journal" "$work/j.img"
  head -c $((48 * 1024)) "$work/journal" >"$jn/j-$name.img"
  printf '\x00\x00\x00\x30' | dd of="$jn/j-$name.img" bs=1 seek=16 conv=notrunc status=none
done
