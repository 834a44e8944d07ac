// Boot sectors of FAT12/16/32 and exFAT volumes, as Microsoft's published
// FAT32 (version 1.03) and exFAT format documents lay them out. All fields
// little-endian.
//
// FAT (the BIOS parameter block):
//   off  width  field                      rule
//     0    1    jump instruction           0xEB or 0xE9
//    11    2    bytes per sector           512, 1024, 2048, 4096
//    13    1    sectors per cluster        non-zero power of two
//    14    2    reserved sectors           non-zero
//    16    1    number of FATs             non-zero
//    17    2    root folder entries        0 on FAT32
//    19    2    total sectors (16-bit)     0: use offset 32
//    22    2    sectors per FAT (16-bit)   0: use offset 36, and the volume is FAT32
//    32    4    total sectors (32-bit)
//    36    4    sectors per FAT (32-bit)
//    44    4    root folder cluster        FAT32, 2 .. clusters + 1
//   510    2    signature                  0x55 0xAA
//
// Every FAT copy starts with the media entry: a first byte of 0xF0 or more,
// then 0xFF bytes (Volume::Open checks the copies it can read).
//
// exFAT:
//     3    8    OEM identifier             "EXFAT   "
//    72    8    volume length, sectors     holds the cluster heap
//    80    4    FAT offset, sectors        at least 1
//    84    4    FAT length, sectors        holds (clusters + 2) * 4 bytes
//    88    4    cluster heap offset, sectors  after the FATs
//    92    4    cluster count              1 .. 0xFFFFFFF5
//    96    4    root folder cluster        2 .. clusters + 1
//   108    1    bytes-per-sector shift     9..12
//   109    1    sectors-per-cluster shift  both shifts together at most 25
//   110    1    number of FATs             1, or 2 (a second FAT follows the first)
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "vol/boot_probe.h"

namespace fatfs {

// Where a volume's structures lie, in bytes from the boot sector.
struct Geometry {
  vol::FsKind kind = vol::FsKind::None;  // FAT12, FAT16, FAT32 or ExFAT
  int64_t ClusterSize = 0;  // bytes per cluster
  int64_t clusters = 0;     // data clusters; valid numbers are 2 .. clusters + 1
  int64_t dataStart = 0;    // cluster 2
  int64_t fatStart = 0;     // the first FAT
  int64_t fatBytes = 0;     // one FAT
  int64_t rootStart = 0;    // fixed root folder (FAT12/16)
  int64_t rootBytes = 0;    // fixed root folder (FAT12/16)
  int64_t rootCluster = 0;  // root folder (FAT32, exFAT)
  int64_t sectorSize = 512;  // bytes per sector
  int64_t fatCopies = 1;     // FATs kept one after the other from fatStart

  // Bits per FAT entry: 12, 16 or 32.
  int entryBits() const;
};

// The sector rule of the FAT and exFAT probe. exFAT is named by "EXFAT" and three blanks at 3,
// its size by the volume length at 72 times the sector size (shift 9..12).
// FAT needs the jump, the 0x55 0xAA signature, a sector size of 512, 1024,
// 2048 or 4096, a power-of-two cluster, reserved sectors, a FAT, and total
// and FAT sizes; a zero 16-bit FAT size makes FAT32, else fewer than 4,085
// data clusters make FAT12 (then a data area must fit in the volume). The
// size is the total sectors times the sector size. The readers (openFAT,
// openExFAT) check the rest.
vol::Probed ProbeSector(base::ByteSpan boot);

// The FAT and exFAT probe (vol::BootProbe): the sector rule, or with dev
// the backup that Volume::Open would turn to (a FAT32 backup boot sector,
// or an exFAT backup boot region whose checksum holds).
vol::Probed Probe(base::ByteSpan boot, vol::ReaderAt* dev, int64_t size);

// The geometry of a FAT12/16/32 boot sector. Errors: "not a FAT volume",
// "damaged FAT boot sector", "damaged FAT32 boot sector", "the FAT is too
// small for the volume".
base::Result<Geometry> openFAT(base::ByteSpan boot);

// The geometry of an exFAT boot sector. Error: "damaged exFAT boot sector".
base::Result<Geometry> openExFAT(base::ByteSpan boot);

}  // namespace fatfs
