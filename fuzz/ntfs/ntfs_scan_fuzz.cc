// Open plus Scan of a small NTFS volume whose MFT (and, in one mode, boot
// sector) come from the fuzzer. Input: one mode byte, then (mode bit 0 set)
// 512 bytes laid over the boot sector, then bytes laid over the MFT from
// record 0 on. The rest is a hand-made volume with folders, deleted files,
// extension records and an emptied Recycle Bin, so mutations start deep.
//
// VM_NTFS_WRITE_SEED=<file> writes that volume's MFT as a seed input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "found/content.h"
#include "ntfs/volume.h"
#include "ntfs/synth.h"

namespace {

using ntfs_test::Image;
using ntfs_test::kDir;
using ntfs_test::kInUse;
using ntfs_test::Rec;

std::vector<uint8_t> RecycleIndex(const std::string& path) {
  std::vector<uint8_t> p = ntfs_test::U16(path);
  std::vector<uint8_t> b(28 + p.size() + 2);
  ntfs_test::Put64(b, 0, 2);
  ntfs_test::Put64(b, 16, 132000000000000000ULL);
  ntfs_test::Put32(b, 24, p.size() / 2 + 1);
  std::copy(p.begin(), p.end(), b.begin() + 28);
  return b;
}

std::vector<uint8_t> Template() {
  Image im;
  im.Write(1000, std::vector<uint8_t>(4096, 'd'));
  im.Set(24, Rec(kInUse | kDir).Name(5, 5, "Docs"));
  im.Set(25, Rec(kDir, 3).Name(24, 1, "Old"));
  im.Set(26, Rec(0, 2).Times(132000000000000000ULL, 132100000000000000ULL).Name(25, 2, "a.bin")
                 .Name(25, 2, "A~1.BIN", 2).Data({{0, 1000, 4}, {4, -1, 2}}, 3000));
  im.Set(27, Rec(0).Name(24, 1, "tiny.txt").Inline({'h', 'i'}));
  im.Set(28, Rec(0).List({{0x80, 28}, {0x80, 29}}).Name(24, 1, "split.bin").Data({{0, 1004, 2}}, 2048, 0, 0, 1));
  im.Set(29, Rec(0, 1, 28).Data({{2, 1006, 2}}, 0, 0, 2, 3));
  im.Set(30, Rec(0).Name(24, 1, "packed.txt").Data({{0, 1010, 2}}, 9000, 0x0001));
  im.Set(31, Rec(kInUse | kDir).Name(5, 5, "$Recycle.Bin"));
  im.Set(32, Rec(0).Name(31, 1, "$IAB12CD.docx").Inline(RecycleIndex("C:\\Users\\x\\Report.docx")));
  im.Set(33, Rec(0).Name(31, 1, "$RAB12CD.docx").Data({{0, 1020, 1}}, 400));
  im.Set(34, Rec(0).Name(31, 1, "$IXY99ZZ").Inline(RecycleIndex("D:\\Projects\\Old")));
  im.Set(35, Rec(kDir, 2).Name(31, 1, "$RXY99ZZ"));
  im.Set(36, Rec(0).Name(35, 1, "in-folder.txt").Inline({'x'}));
  im.Set(37, Rec(kDir).Name(38, 1, "loopA"));
  im.Set(38, Rec(kDir).Name(37, 1, "loopB"));
  im.Set(39, Rec(0).Name(37, 1, "looped.txt").Inline({}));
  im.Set(40, Rec(kInUse).Name(5, 5, "live.txt").Data({{0, 1030, 1}}, 100));
  return im.Build();
}

const std::vector<uint8_t>& Base() {
  static const std::vector<uint8_t> img = Template();
  return img;
}

// Reads from one buffer reused by every run (a fresh megabyte per run would
// dominate the time under coverage instrumentation).
class BufferReader : public vol::ReaderAt {
 public:
  explicit BufferReader(const std::vector<uint8_t>& b) : b_(b) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    if (off < 0 || uint64_t(off) >= b_.size()) {
      std::memset(buf.data(), 0, buf.size());
      return {0, base::Eof()};
    }
    size_t n = std::min(buf.size(), b_.size() - size_t(off));
    std::memcpy(buf.data(), b_.data() + off, n);
    std::memset(buf.data() + n, 0, buf.size() - n);
    return {n, n < buf.size() ? base::Eof() : base::Error()};
  }

 private:
  const std::vector<uint8_t>& b_;
};

constexpr size_t kMftOffset = Image::kMftCluster * Image::kClusterSize;
constexpr size_t kMftBytes = Image::kMftRecords * Image::kRecordSize;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* out = std::getenv("VM_NTFS_WRITE_SEED")) {
    std::ofstream f(out, std::ios::binary);
    f.put(0);
    f.write(reinterpret_cast<const char*>(Base().data() + kMftOffset), kMftBytes);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static std::vector<uint8_t> img(Base().size());
  std::memcpy(img.data(), Base().data(), img.size());
  uint8_t mode = data[0];
  data++, size--;
  if (mode & 1) {
    size_t n = std::min<size_t>(size, 512);
    std::memcpy(img.data(), data, n);
    data += n, size -= n;
  }
  std::memcpy(img.data() + kMftOffset, data, std::min(size, kMftBytes));

  auto dev = std::make_shared<BufferReader>(img);
  (void)ntfs::Probe(base::ByteSpan(img).first(512), nullptr, 0);
  (void)ntfs::Probe(base::ByteSpan(img).first(512), dev.get(), int64_t(img.size()));
  auto v = ntfs::Volume::Open(dev, (mode & 2) ? 0 : int64_t(img.size()));
  if (!v) return 0;
  (*v)->Live = mode & 4;
  (*v)->NoData = mode & 8;
  std::vector<uint8_t> buf(4096);
  (void)(*v)->Scan({}, [](int64_t, int64_t) {}, [&](found::File&& f) {
    // Read the start of every listed file, as a preview would.
    auto r = found::Content(dev.get(), f);
    if (r) (*r)->ReadAt(buf, 0);
  });
  return 0;
}
