// Recognising boot sectors and opening volumes: the kind a sector names and
// the errors a damaged one gives.
#include <gtest/gtest.h>

#include <functional>

#include "mini.h"

namespace {

using mini::Put16;
using mini::Put32;

std::vector<uint8_t> Boot(const std::string& kind, int64_t clusters) {
  mini::Fat f(kind, clusters);
  // Keeps only the 512-byte boot sector of a mini image.
  return std::vector<uint8_t>(f.img.begin(), f.img.begin() + 512);
}

TEST(ProbeSector, ClusterCountDecidesBetweenFat12AndFat16) {
  // 4084 clusters is the largest FAT12 count; at 4085 the count gives FAT16.
  EXPECT_EQ(vol::TextOf(fatfs::ProbeSector(Boot("FAT12", 4084)).kind), "FAT12");
  // One more cluster makes FAT16.
  EXPECT_EQ(vol::TextOf(fatfs::ProbeSector(Boot("FAT16", 4085)).kind), "FAT16");
  // A zero 16-bit FAT size makes FAT32 whatever the count.
  EXPECT_EQ(vol::TextOf(fatfs::ProbeSector(Boot("FAT32", 100)).kind), "FAT32");
  std::vector<uint8_t> ex(512, 0);
  // Only the "EXFAT   " name at offset 3 is set, and it is enough for ProbeSector to answer exFAT.
  std::memcpy(ex.data() + 3, "EXFAT   ", 8);
  EXPECT_EQ(vol::TextOf(fatfs::ProbeSector(ex).kind), "exFAT");
}

TEST(ProbeSector, RejectsSectorsThatAreNotFat) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  // BPB offsets: 11 bytes per sector, 13 sectors per cluster, 14 reserved sectors, 16 FAT count,
  // 19 the 16-bit total; a total of 10 sectors ends before the data area.
  const Case cases[] = {
      {"no signature", [](auto& b) { b[511] = 0; }},
      {"no jump", [](auto& b) { b[0] = 0x90; }},
      {"odd sector size", [](auto& b) { Put16(&b[11], 520); }},
      {"cluster not a power of two", [](auto& b) { b[13] = 3; }},
      {"zero clusters per sector", [](auto& b) { b[13] = 0; }},
      {"no FATs", [](auto& b) { b[16] = 0; }},
      {"no reserved sectors", [](auto& b) { Put16(&b[14], 0); }},
      {"data area past the end", [](auto& b) { Put16(&b[19], 10); }},
  };
  for (const Case& c : cases) {
    auto b = Boot("FAT16", 5000);
    c.spoil(b);
    EXPECT_EQ(vol::TextOf(fatfs::ProbeSector(b).kind), "") << c.what;
  }
  // 511 bytes is one short of a boot sector.
  EXPECT_EQ(vol::TextOf(fatfs::ProbeSector(std::vector<uint8_t>(511, 0)).kind), "");
  // A FAT too small for the volume still names FAT16; opening it tells the damage.
  auto small = Boot("FAT16", 5000);
  // Offset 22 is the 16-bit FAT size; 1 sector is too few for 5000 clusters, yet the probe still
  // names the kind.
  Put16(&small[22], 1);
  EXPECT_EQ(fatfs::ProbeSector(small).kind, vol::FsKind::FAT16);
}

TEST(OpenFAT, NamesWhatIsWrongWithTheBootSector) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    std::string text;
  };
  // FAT32 fields: 36 FAT size, 32 total sectors, 17 root entries (must be 0), 44 root cluster
  // (first data cluster is 2). Zeroed fields read as "not a FAT volume"; fields that disagree read
  // as damage.
  const Case cases[] = {
      {"zero sector size", [](auto& b) { Put16(&b[11], 0); }, "not a FAT volume"},
      {"no FAT size", [](auto& b) { Put32(&b[36], 0); }, "not a FAT volume"},
      {"no total", [](auto& b) { Put32(&b[32], 0); }, "not a FAT volume"},
      {"data area past the end", [](auto& b) { Put32(&b[32], 5); }, "damaged FAT boot sector"},
      {"root entries", [](auto& b) { Put16(&b[17], 16); }, "damaged FAT32 boot sector"},
      {"root cluster 1", [](auto& b) { Put32(&b[44], 1); }, "damaged FAT32 boot sector"},
      {"FAT too small", [](auto& b) { Put32(&b[36], 1); }, "the FAT is too small for the volume"},
  };
  for (const Case& c : cases) {
    auto b = Boot("FAT32", 1000);
    c.spoil(b);
    auto g = fatfs::openFAT(b);
    ASSERT_FALSE(g) << c.what;
    EXPECT_EQ(g.error().text(), c.text) << c.what;
  }
}

TEST(Open, RefusesWhatIsNotFatAndDamagedExFAT) {
  struct Case {
    const char* what;
    std::string kind;
    std::function<void(std::vector<uint8_t>&)> spoil;
    std::string text;
  };
  // exFAT fields: 108 bytes-per-sector shift, 109 sectors-per-cluster shift (17 on 512-byte
  // sectors gives 2^26 = 64 MiB), 92 cluster count, 96 root cluster, 84 FAT length.
  const Case cases[] = {
      {"no signature", "FAT16", [](auto& b) { b[510] = 0; }, "not a FAT volume"},
      {"FAT32 with root entries", "FAT32", [](auto& b) { Put16(&b[17], 16); }, "damaged FAT32 boot sector"},
      {"exFAT sector shift 13", "exFAT", [](auto& b) { b[108] = 13; },
       "damaged exFAT boot sector"},
      {"exFAT clusters of 64 MiB", "exFAT", [](auto& b) { b[109] = 17; },
       "damaged exFAT boot sector"},
      {"exFAT no clusters", "exFAT", [](auto& b) { Put32(&b[92], 0); },
       "damaged exFAT boot sector"},
      {"exFAT root cluster 1", "exFAT", [](auto& b) { Put32(&b[96], 1); },
       "damaged exFAT boot sector"},
      {"exFAT FAT too short", "exFAT", [](auto& b) { Put32(&b[84], 0); },
       "damaged exFAT boot sector"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> img = c.kind == "exFAT" ? mini::ExFat(64).img : mini::Fat(c.kind, 5000).img;
    c.spoil(img);
    auto v = fatfs::Volume::Open(std::make_shared<vol::MemDevice>(img), int64_t(img.size()));
    ASSERT_FALSE(v) << c.what;
    EXPECT_EQ(v.error().text(), c.text) << c.what;
  }
}

TEST(Open, ShortDeviceKeepsTheReadErrorAsCause) {
  // 100 bytes cannot hold the 512-byte boot sector, and the read error stays as the cause, so
  // Is(UnexpectedEof) holds through the wrapped text.
  auto v = fatfs::Volume::Open(std::make_shared<vol::MemDevice>(std::vector<uint8_t>(100)), 100);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), "the boot sector could not be read: unexpected EOF");
  EXPECT_TRUE(v.error().Is(base::ErrKind::UnexpectedEof));
}

TEST(Open, FillsTheGeometry) {
  mini::Fat f("FAT12", 300);
  auto v = fatfs::Volume::Open(f.Device(), 0);
  ASSERT_TRUE(v) << v.error().text();
  const fatfs::Geometry& g = (*v)->Geo();
  EXPECT_EQ((*v)->FS(), vol::FsKind::FAT12);
  EXPECT_EQ((*v)->ClusterSize, 512);
  EXPECT_EQ(g.clusters, 300);
  EXPECT_EQ(g.fatStart, f.fatStart());
  EXPECT_EQ(g.rootStart, f.rootStart());
  // 64 root entries of 32 bytes each.
  EXPECT_EQ(g.rootBytes, 64 * 32);
  EXPECT_EQ(g.dataStart, f.dataStart());
  // Data clusters are numbered from 2, so the bitmap starts there at the data area's offset.
  EXPECT_EQ((*v)->Bitmap.First, 2);
  EXPECT_EQ((*v)->Bitmap.Base, f.dataStart());
  EXPECT_EQ((*v)->Bitmap.Clusters, 300);
}

}  // namespace
