#!/usr/bin/env python3
"""Writes the seed volumes of the fatfs fuzz target: compact FAT12, FAT16,
FAT32 and exFAT images (a few KiB each) holding live and deleted files, long
names, a subfolder and a deleted folder. A FAT16 image claims more clusters
than it carries; the reader sees the missing tail as the end of the device.

    python3 fuzz/fatfs/make_seeds.py fuzz/fatfs/corpus/fatfs_volume
"""
import os
import struct
import sys


def short(name11, attr, first, size, deleted=False):
    e = bytearray(name11.ljust(11).encode("latin-1")[:11])
    e += bytes([attr, 0, 0]) + struct.pack("<HHHHHHHI", 0x6000, 0x5021, 0x5021, first >> 16,
                                           0x6000, 0x5021, first & 0xFFFF, size)
    if deleted:
        e[0] = 0xE5
    return bytes(e)


def checksum(e):
    s = 0
    for b in e[:11]:
        s = (((s & 1) << 7) + (s >> 1) + b) & 0xFF
    return s


def long_parts(name, csum, deleted=False):
    units = [ord(c) for c in name] + [0]
    units += [0xFFFF] * (-len(units) % 13)
    parts = []
    n = len(units) // 13
    for k in reversed(range(n)):
        u = units[k * 13:(k + 1) * 13]
        seq = (k + 1) | (0x40 if k + 1 == n else 0)
        e = bytes([0xE5 if deleted else seq]) + struct.pack("<5H", *u[:5]) + bytes([0x0F, 0, csum])
        e += struct.pack("<6H", *u[5:11]) + b"\0\0" + struct.pack("<2H", *u[11:13])
        parts.append(e)
    return parts


def named(name, s, deleted=False):
    return b"".join(long_parts(name, checksum(s), deleted)) + s


def dots(self_c, parent):
    return short(".", 0x10, self_c, 0) + short("..", 0x10, parent, 0)


def fat_image(kind, claimed, carried):
    bits = {"FAT12": 12, "FAT16": 16, "FAT32": 32}[kind]
    fat_sectors = ((claimed + 2) * bits // 8 + 2 + 511) // 512
    root_sectors = 0 if kind == "FAT32" else 1
    data = 1 + fat_sectors + root_sectors
    total = data + claimed
    img = bytearray((data + carried) * 512)
    b = bytearray(512)
    b[0:3] = b"\xEB\x3C\x90"
    b[3:11] = b"MSWIN4.1"
    struct.pack_into("<HBHBH", b, 11, 512, 1, 1, 1, 0 if kind == "FAT32" else 16)
    if kind == "FAT32":
        struct.pack_into("<I", b, 32, total)
        struct.pack_into("<II", b, 36, fat_sectors, 0)
        struct.pack_into("<I", b, 44, 2)
    else:
        struct.pack_into("<H", b, 19, total if total < 65536 else 0)
        struct.pack_into("<H", b, 22, fat_sectors)
        if total >= 65536:
            struct.pack_into("<I", b, 32, total)
    b[510:512] = b"\x55\xAA"
    img[0:512] = b

    def set_fat(c, v):
        at = 512
        if bits == 12:
            p = at + c * 3 // 2
            w = struct.unpack_from("<H", img, p)[0]
            w = (w & 0x000F) | (v << 4) if c % 2 else (w & 0xF000) | (v & 0xFFF)
            struct.pack_into("<H", img, p, w & 0xFFFF)
        elif bits == 16:
            struct.pack_into("<H", img, at + 2 * c, v & 0xFFFF)
        else:
            struct.pack_into("<I", img, at + 4 * c, v)

    eoc = {12: 0xFFF, 16: 0xFFFF, 32: 0x0FFFFFFF}[bits]

    def chain(cs):
        for i, c in enumerate(cs):
            set_fat(c, cs[i + 1] if i + 1 < len(cs) else eoc)

    def off(c):
        return (data + c - 2) * 512

    set_fat(0, 0x0FFFFFF8 & eoc)
    set_fat(1, eoc)
    root = off(2) if kind == "FAT32" else (1 + fat_sectors) * 512
    sub, gone = (3, 8) if kind == "FAT32" else (2, 8)
    if kind == "FAT32":
        chain([2])
    entries = short("SEED", 0x08, 0, 0)
    s_live = short("LIVEFI~1TXT", 0x20, 4, 700)
    entries += named("Live file.txt", s_live)
    s_del = short("ADELET~1BIN", 0x20, 6, 300)
    entries += named("A deleted file with a long name.bin", s_del, True)[:-32] + \
        short("ADELET~1BIN", 0x20, 6, 300, True)
    entries += short("SUB", 0x10, sub, 0) + short("OLD", 0x10, gone, 0, True)
    entries += short("EMPTY   DAT", 0x20, 0, 0, True)
    img[root:root + len(entries)] = entries
    chain([4, 5])
    chain([sub])
    img[off(sub):off(sub) + 128] = dots(sub, 0) + short("INNER   TXT", 0x20, 7, 10, True) + \
        short("LOOP", 0x10, sub, 0)
    img[off(gone):off(gone) + 96] = dots(gone, 0) + short("LOST    TXT", 0x20, 9, 20)
    for c in (4, 5, 6, 7, 9):
        img[off(c):off(c) + 8] = b"content%d" % (c % 10)
    return bytes(img)


def exfat_image():
    clusters = 24
    cs = 1024
    img = bytearray(2 * 512 + clusters * cs)
    b = bytearray(512)
    b[0:3] = b"\xEB\x76\x90"
    b[3:11] = b"EXFAT   "
    struct.pack_into("<QQIIIII", b, 64, 0, 2 + clusters, 1, 1, 2, clusters, 3)
    b[108], b[109], b[110] = 9, 1, 1
    b[510:512] = b"\x55\xAA"
    img[0:512] = b

    def set_fat(c, v):
        struct.pack_into("<I", img, 512 + 4 * c, v)

    def chain(cs):
        for i, c in enumerate(cs):
            set_fat(c, cs[i + 1] if i + 1 < len(cs) else 0xFFFFFFFF)

    def off(c):
        return 2 * 512 + (c - 2) * cs

    used = set()

    def use(*cs):
        used.update(cs)

    def entry_set(name, attr, first, length, no_chain=False, deleted=False):
        u = 0 if deleted else 0x80
        names = (len(name) + 14) // 15
        f = bytearray(32)
        f[0], f[1] = 0x05 | u, 1 + names
        struct.pack_into("<HHII", f, 4, attr, 0, 0x50216000, 0x50216000)
        s = bytearray(32)
        s[0], s[1], s[3] = 0x40 | u, 0x03 if no_chain else 0x01, len(name)
        struct.pack_into("<IQ", s, 20, first, length)
        out = bytes(f) + bytes(s)
        for k in range(names):
            n = bytearray(32)
            n[0] = 0x41 | u
            part = name[k * 15:(k + 1) * 15]
            struct.pack_into("<%dH" % len(part), n, 2, *[ord(c) for c in part])
            out += bytes(n)
        return out

    chain([2]); use(2)
    chain([3]); use(3)
    bitmap = bytearray(32)
    bitmap[0] = 0x81
    struct.pack_into("<IQ", bitmap, 20, 2, (clusters + 7) // 8)
    root = bytes(bitmap)
    root += entry_set("Live file.txt", 0x20, 4, 1500)
    chain([4, 5]); use(4, 5)
    root += entry_set("Deleted chained file name.bin", 0x20, 6, 1900, deleted=True)
    chain([6, 8])
    root += entry_set("nochain.dat", 0x20, 10, 600, no_chain=True, deleted=True)
    root += entry_set("Folder", 0x10, 12, 1024)
    chain([12]); use(12)
    root += entry_set("Gone", 0x10, 14, 1024, no_chain=True, deleted=True)
    img[off(3):off(3) + len(root)] = root
    folder = entry_set("inner.txt", 0x20, 13, 10, deleted=True) + entry_set("Up", 0x10, 12, 1024)
    img[off(12):off(12) + len(folder)] = folder
    gone = entry_set("lost.txt", 0x20, 15, 20)
    img[off(14):off(14) + len(gone)] = gone
    bits = bytearray((clusters + 7) // 8)
    for c in used:
        bits[(c - 2) // 8] |= 1 << ((c - 2) % 8)
    img[off(2):off(2) + len(bits)] = bits
    return bytes(img)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "fat12.img": fat_image("FAT12", 20, 10),
        "fat16.img": fat_image("FAT16", 4100, 10),
        "fat32.img": fat_image("FAT32", 20, 10),
        "exfat.img": exfat_image(),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
