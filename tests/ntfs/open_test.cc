// Opening a volume: the boot sector's geometry checks and the MFT and
// bitmap that Open reads, on hand-made images.
#include <gtest/gtest.h>

#include "ntfs/boot.h"
#include "ntfs/record.h"
#include "ntfs/volume.h"
#include "synth.h"

namespace ntfs {
namespace {

using ntfs_test::Image;
using ntfs_test::kDir;
using ntfs_test::kInUse;
using ntfs_test::Put16;
using ntfs_test::Put64;
using ntfs_test::Rec;

// Checks that parseBoot derives cluster size, record size and cluster count from a boot sector and
// rejects bad geometry, and that Volume::Open reads the MFT and the cluster bitmap from images
// built by the synth helpers. Boot fills only the standard NTFS boot fields and leaves the rest
// zero: the OEM id at 3, bytes per sector at 11, sectors per cluster at 13, total sectors at 40,
// the MFT cluster at 48 and clusters per record at 64. OpenBytes wraps an image in a MemDevice and
// opens it at its full size; the Open, attribute-list and readRuns tests all go through it. An
// unusable bitmap is expected to open the volume with one trouble, while every other failure
// refuses the volume.
std::vector<uint8_t> Boot(uint16_t bps, uint8_t spc, int64_t sectors, int64_t mft, uint8_t perRec) {
  std::vector<uint8_t> b(512);
  std::copy_n("NTFS    ", 8, b.begin() + 3);
  Put16(b, 11, bps);
  b[13] = spc;
  Put64(b, 40, uint64_t(sectors));
  Put64(b, 48, uint64_t(mft));
  b[64] = perRec;
  return b;
}

// A size of 0 sets no device limit, so the totals come from the sector alone. Signed bytes are
// powers of two: 0xF8 is -8, so 2^8 = 256 sectors, giving 256 × 512 = 131072-byte clusters and
// 2^20 / 256 = 4096 clusters. As a record size, 0xF6 is -10, so 2^10 = 1024 bytes, while 2 means 2
// × 4096 = 8192 bytes.
TEST(BootSector, Geometry) {
  struct Case {
    const char* what;
    std::vector<uint8_t> boot;
    int64_t size;
    int64_t cluster, record, total;  // expected, or 0 with err
    const char* err;
  } cases[] = {
      {"0xF8 means 256 sectors", Boot(512, 0xF8, 1 << 20, 4, 0xF6), 0, 131072, 1024, 4096, nullptr},
      {"0x80 is taken literally", Boot(512, 0x80, 1 << 20, 4, 0xF6), 0, 65536, 1024, 8192, nullptr},
      {"0x81 is damage", Boot(512, 0x81, 1 << 20, 4, 0xF6), 0, 0, 0, 0, "the NTFS boot sector is damaged"},
      {"0xF3 is damage", Boot(512, 0xF3, 1 << 20, 4, 0xF6), 0, 0, 0, 0, "the NTFS boot sector is damaged"},
      {"0 sectors per cluster", Boot(512, 0, 1 << 20, 4, 0xF6), 0, 0, 0, 0, "the NTFS boot sector is damaged"},
      {"sector size not a power of two", Boot(768, 1, 1 << 20, 4, 0xF6), 0, 0, 0, 0, "the NTFS boot sector is damaged"},
      {"sector size 128", Boot(128, 8, 1 << 20, 4, 0xF6), 0, 0, 0, 0, "the NTFS boot sector is damaged"},
      {"sector size 8192", Boot(8192, 1, 1 << 20, 4, 0xF6), 0, 0, 0, 0, "the NTFS boot sector is damaged"},
      {"cluster of 4 MiB", Boot(4096, 0xF6, 1 << 20, 4, 0xF6), 0, 0, 0, 0, "the NTFS boot sector is damaged"},
      {"cluster of 2 MiB", Boot(4096, 0xF7, 1 << 20, 4, 0xF6), 0, 2 << 20, 1024, 2048, nullptr},
      {"record size from clusters", Boot(512, 8, 1 << 20, 4, 2), 0, 4096, 8192, 131072, nullptr},
      {"-64 gives size 0", Boot(512, 8, 1 << 20, 4, 0xC0), 0, 0, 0, 0, "the NTFS boot sector gives an unusual record size"},
      {"256-byte records", Boot(512, 1, 1 << 20, 4, 0xF8), 0, 0, 0, 0, "the NTFS boot sector gives an unusual record size"},
      {"128 KiB records", Boot(512, 1, 1 << 20, 4, 0xEF), 0, 0, 0, 0, "the NTFS boot sector gives an unusual record size"},
      {"MFT at cluster 0", Boot(512, 8, 1 << 20, 0, 0xF6), 0, 0, 0, 0, "the NTFS boot sector points outside the volume"},
      {"MFT past the end", Boot(512, 8, 800, 100, 0xF6), 0, 0, 0, 0, "the NTFS boot sector points outside the volume"},
      {"claims beyond the device: clamped", Boot(512, 8, 1 << 20, 4, 0xF6), 1 << 20, 4096, 1024, 256, nullptr},
      {"one cluster of slack is tolerated", Boot(512, 8, 2056, 4, 0xF6), 1 << 20, 4096, 1024, 257, nullptr},
      {"MFT beyond the clamped end", Boot(512, 8, 1 << 20, 300, 0xF6), 1 << 20, 0, 0, 0, "the NTFS boot sector points outside the volume"},
      {"negative total", Boot(512, 8, -4096, 4, 0xF6), 0, 0, 0, 0, "the NTFS boot sector points outside the volume"},
  };
  for (const Case& c : cases) {
    // With a 1 MiB device and 4096-byte clusters the device holds 256 clusters. A claim of 131072
    // is cut to 256, 2056 sectors (257 clusters) pass as one cluster of slack, and an MFT at
    // cluster 300 fails.
    auto b = parseBoot(c.boot, c.size);
    if (c.err) {
      ASSERT_FALSE(b) << c.what;
      EXPECT_EQ(b.error().text(), c.err) << c.what;
      continue;
    }
    ASSERT_TRUE(b) << c.what << ": " << b.error().text();
    EXPECT_EQ(b->clusterSize, c.cluster) << c.what;
    EXPECT_EQ(b->recordSize, c.record) << c.what;
    EXPECT_EQ(b->totalClusters, c.total) << c.what;
  }
  // This sector has valid NTFS geometry but a FAT-style OEM id, so the probe finds no file system
  // and parseBoot refuses before any geometry check.
  std::vector<uint8_t> fat = Boot(512, 8, 1 << 20, 4, 0xF6);
  std::copy_n("MSDOS5.0", 8, fat.begin() + 3);
  EXPECT_EQ(ProbeSector(fat).kind, vol::FsKind::None);
  EXPECT_EQ(parseBoot(fat, 0).error().text(), "not an NTFS volume");
}

base::Result<std::unique_ptr<Volume>> OpenBytes(std::vector<uint8_t> img) {
  auto dev = std::make_shared<vol::MemDevice>(std::move(img));
  return Volume::Open(dev, dev->Size());
}

// Image uses 512-byte clusters and 1024-byte records. Clusters 1000 and 1001 are marked used and
// 1002 is left free as the edge.
TEST(Open, ReadsGeometryMftAndBitmap) {
  Image im;
  im.MarkUsed(1000).MarkUsed(1001);
  auto v = OpenBytes(im.Build());
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ((*v)->ClusterSize, 512);
  EXPECT_EQ((*v)->RecordSize, 1024);
  EXPECT_EQ((*v)->TotalClusters, Image::kClusters);
  EXPECT_EQ((*v)->Records(), Image::kMftRecords);
  const vol::Bitmap& bm = (*v)->Bitmap;
  EXPECT_EQ(bm.First, 0);
  EXPECT_EQ(bm.Clusters, Image::kClusters);
  EXPECT_EQ(bm.ClusterSize, 512);
  EXPECT_TRUE(bm.Used(1000));
  // The MFT's cluster is expected to be used even though this test never marks it.
  EXPECT_TRUE(bm.Used(Image::kMftCluster));
  EXPECT_FALSE(bm.Used(1002));
}

TEST(Open, Failures) {
  struct Case {
    const char* what;
    std::vector<uint8_t> img;
    const char* err;
    base::ErrKind cause;
  };
  std::vector<Case> cases;

  // 300 bytes cannot hold a 512-byte boot sector, so the read itself fails with the EOF kind.
  cases.push_back({"device shorter than a boot sector", std::vector<uint8_t>(300),
                   "the boot sector could not be read: unexpected EOF", base::ErrKind::UnexpectedEof});
  cases.push_back({"zeros", std::vector<uint8_t>(4096), "not an NTFS volume", base::ErrKind::Plain});

  std::vector<uint8_t> torn = Image().Build();
  torn[Image::kMftCluster * 512 + 1022] ^= 0xFF;  // second stripe of record 0
  cases.push_back({"torn $MFT record", torn, "the master file table is damaged: torn record",
                   base::ErrKind::Plain});

  std::vector<uint8_t> notRec = Image().Build();
  // Overwriting the first byte of record 0 breaks its FILE signature.
  notRec[Image::kMftCluster * 512] = 'X';
  cases.push_back({"no FILE signature", notRec, "the master file table is damaged: not a file record",
                   base::ErrKind::Plain});

  Image small;
  // A data size of 15 × 1024 bytes gives 15 records, which Open refuses.
  small.SetMft(Rec(kInUse).Data({{0, Image::kMftCluster, 15}}, 15 * 1024));
  cases.push_back({"15 records", small.Build(), "the master file table is too small", base::ErrKind::Plain});

  Image shortRuns;  // claims 64 records but its runs cover 8
  // 16 clusters of 512 bytes are 8192 bytes, which is 8 records of 1024 bytes, against a size of
  // 64 × 1024.
  shortRuns.SetMft(Rec(kInUse).Data({{0, Image::kMftCluster, 16}}, 64 * 1024));
  cases.push_back({"runs cover 8 records", shortRuns.Build(), "the master file table is too small",
                   base::ErrKind::Plain});

  Image resident;
  // Record 6 becomes a $Bitmap that holds 256 inline bytes, and Open is expected to fail reading
  // it with EOF.
  resident.Set(6, Rec(kInUse).Name(5, 5, "$Bitmap").Inline(std::vector<uint8_t>(256, 0xFF)));
  cases.push_back({"resident bitmap", resident.Build(),
                   "the cluster bitmap could not be read: unexpected EOF", base::ErrKind::UnexpectedEof});

  Image tiny;
  // 255 bytes is one under the 256 that the other bitmap cases use.
  tiny.Set(6, Rec(kInUse).Name(5, 5, "$Bitmap").Data({{0, Image::kBitmapCluster, 1}}, 255));
  cases.push_back({"bitmap one byte short", tiny.Build(), "the cluster bitmap has an unexpected size",
                   base::ErrKind::Plain});

  Image huge;
  huge.Set(6, Rec(kInUse).Name(5, 5, "$Bitmap").Data({{0, Image::kBitmapCluster, 1}}, (1LL << 30) + 1));
  cases.push_back({"bitmap above 1 GiB", huge.Build(), "the cluster bitmap has an unexpected size",
                   base::ErrKind::Plain});

  Image offVolume;
  // Cluster 5000 lies past the image, so the read hits the end of the device.
  offVolume.Set(6, Rec(kInUse).Name(5, 5, "$Bitmap").Data({{0, 5000, 1}}, 256));
  cases.push_back({"bitmap runs off the volume", offVolume.Build(),
                   "the cluster bitmap could not be read: unexpected EOF", base::ErrKind::UnexpectedEof});

  std::vector<uint8_t> torn6 = Image().Build();
  // Offset 6 × 1024 + 510 is the check value at the end of the first stripe of record 6.
  torn6[Image::kMftCluster * 512 + 6 * 1024 + 510] ^= 0xFF;
  cases.push_back({"torn $Bitmap record", torn6, "the cluster bitmap could not be read: torn record",
                   base::ErrKind::Plain});

  for (const Case& c : cases) {
    auto v = OpenBytes(c.img);
    // A bitmap that cannot be used does not stop the volume: it is told
    // as a trouble, and the files are rated "unknown".
    if (std::string_view(c.err).starts_with("the cluster bitmap")) {
      ASSERT_TRUE(v) << c.what << ": " << v.error().text();
      EXPECT_FALSE((*v)->BitmapWhole()) << c.what;
      auto t = (*v)->Troubles();
      ASSERT_EQ(t.size(), 1u) << c.what;
      EXPECT_EQ(t[0].log, std::string("NTFS: ") + c.err + "; files are listed with an unknown chance") << c.what;
      continue;
    }
    // Every non-bitmap case must refuse the volume; the error kind is checked only where it is not
    // Plain.
    ASSERT_FALSE(v) << c.what;
    EXPECT_EQ(v.error().text(), c.err) << c.what;
    if (c.cause != base::ErrKind::Plain) {
      EXPECT_TRUE(v.error().Is(c.cause)) << c.what;
    }
  }
}

TEST(Open, MftExtendedThroughAnAttributeList) {
  // Record 0 holds the runs of the first half of the MFT and an attribute
  // list naming extension record 20, which holds the runs of the second
  // half (elsewhere on the volume). Record 20 can only be reached through
  // the base record's own runs; record 50 only through the extension's.
  Image im;
  const int64_t half = Image::kMftRecords * 1024 / 512 / 2;  // 64 clusters, 32 records
  const int64_t second = 1200;
  // The list names $FILE_NAME (0x30) and $DATA (0x80) in record 0 plus a second $DATA piece in
  // record 20. Record 0's own piece maps VCNs 0 to 63 at the MFT cluster.
  im.SetMft(Rec(kInUse)
                .Name(5, 5, "$MFT")
                .List({{0x30, 0}, {0x80, 0}, {0x80, 20}})
                .Data({{0, Image::kMftCluster, half}}, Image::kMftRecords * 1024, 0, 0, half - 1));
  // Record 20 is among the first 32 records, so the base runs reach it. Its piece maps VCNs 64 to
  // 127 to clusters 1200 to 1263.
  im.Set(20, Rec(kInUse).Data({{half, second, half}}, 0, 0, half, 2 * half - 1));
  for (int64_t c = second; c < second + half; c++) im.MarkUsed(c);
  std::vector<uint8_t> img = im.Build();
  std::vector<uint8_t> file = Rec(0, 2).Name(5, 5, "far.txt").Inline(std::vector<uint8_t>{'h', 'i'}).Bytes();
  // Record 50 is 18 records past the half boundary, so it sits 18 × 1024 bytes into cluster 1200.
  // Rec(0, 2) lacks the in-use flag, so the record is a deleted file.
  std::copy(file.begin(), file.end(), img.begin() + (second * 512 + (50 - 32) * 1024));

  auto v = OpenBytes(img);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ((*v)->Records(), 64);
  ASSERT_EQ((*v)->mftRuns().size(), 2u);
  // The second run must be exactly the piece taken from record 20.
  EXPECT_EQ((*v)->mftRuns()[1], (ntfs::Run{half, second, half}));

  std::vector<found::File> files;
  ASSERT_TRUE((*v)->Scan({}, nullptr, [&](found::File&& f) { files.push_back(std::move(f)); }));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Name, "far.txt");
  EXPECT_EQ(files[0].Record, 50);
}

TEST(ReadRuns, SparseGapsAndShortCover) {
  Image im;
  std::vector<uint8_t> pattern(1024);
  for (size_t i = 0; i < pattern.size(); i++) pattern[i] = uint8_t(i * 7);
  // The pattern fills clusters 1500 and 1501, that is 1024 bytes in two 512-byte clusters.
  im.Write(1500, pattern);
  auto v = OpenBytes(im.Build());
  ASSERT_TRUE(v);
  // VCN 0 maps to cluster 1500, VCN 1 is sparse (-1) and VCN 2 maps to 1501. The 1536-byte read
  // should give the pattern's first half, then 512 zeros, then its second half.
  std::vector<ntfs::Run> runs = {{0, 1500, 1}, {1, -1, 1}, {2, 1501, 1}};
  std::vector<uint8_t> buf(1536);
  base::ReadResult r = (*v)->readRuns(runs, buf, 0);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.n, 1536u);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, pattern.begin()));
  EXPECT_TRUE(std::all_of(buf.begin() + 512, buf.begin() + 1024, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(buf.begin() + 1024, buf.end(), pattern.begin() + 512));

  // From the middle of a run, and past the covered range.
  std::vector<uint8_t> part(600);
  // Offset 1100 is VCN 2 at byte 76, which is pattern byte 512 + 76 = 588. Only 1536 - 1100 = 436
  // of the 600 bytes asked remain, so the read stops short with EOF.
  r = (*v)->readRuns(runs, part, 1100);
  EXPECT_TRUE(r.err.Is(base::ErrKind::UnexpectedEof));
  EXPECT_EQ(r.n, 436u);
  EXPECT_TRUE(std::equal(part.begin(), part.begin() + 436, pattern.begin() + 588));

  // Runs out of VCN order are not reordered: the range no earlier run covers ends the read.
  std::vector<ntfs::Run> backwards = {{1, 1501, 1}, {0, 1500, 1}};
  r = (*v)->readRuns(backwards, buf, 0);
  EXPECT_EQ(r.n, 512u);
  EXPECT_TRUE(r.err.Is(base::ErrKind::UnexpectedEof));

  // Absurd cluster numbers fail cleanly.
  std::vector<ntfs::Run> wild = {{0, int64_t(1) << 61, 4}, {INT64_MAX - 1, 5, 4}};
  // Cluster 2^61 × 512 bytes is 2^70, beyond int64, and VCN INT64_MAX - 1 plus 4 clusters passes
  // INT64_MAX. Both must fail before any byte is copied.
  r = (*v)->readRuns(wild, buf, 0);
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.n, 0u);
}

}  // namespace
}  // namespace ntfs
