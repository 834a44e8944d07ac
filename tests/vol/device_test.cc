/*
 * Checks the volume layer's readers against known bytes. A Section is a window onto a shared
 * device whose reads are clipped at the window's end. ReadFull turns a reader's count and error
 * into a single error. FileDevice opens an image file and reports its size, its reads and where
 * its data lies. Test data counts upward, so the byte at device offset k is k % 256 and a read's
 * position can be checked from its first byte.
 */
#include "vol/device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "fixtures/tools.h"

namespace vol {
namespace {

// Yields 0, 1, 2, … and wraps at 256 because iota increments a uint8_t, so counting(3000)[2950] is
// 2950 % 256.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> b(n);
  std::iota(b.begin(), b.end(), uint8_t(0));
  return b;
}

TEST(Section, ReadsInsideTheWindowOnly) {
  auto dev = std::make_shared<MemDevice>(counting(1000));
  // The window covers device bytes 200 to 299, so window offset 10 reads device byte 210.
  Section s(dev, 200, 100);
  struct Case {
    const char* name;
    int64_t off;
    size_t len;
    size_t wantN;
    bool eof;
    uint8_t first;  // the byte expected at buf[0] when something was read
  };
  // In the cut case, offset 90 with length 20 stops at the window end 100, so 10 bytes come back
  // with end-of-data and buf[10..19] must be zero.
  const Case cases[] = {
      {"inside", 10, 20, 20, false, uint8_t(210)},
      {"up to the end exactly", 80, 20, 20, false, uint8_t(280)},
      {"past the end is cut", 90, 20, 10, true, uint8_t(290)},
      {"at the end", 100, 4, 0, true, 0},
      {"beyond the end", 5000, 4, 0, true, 0},
      {"negative offset", -1, 4, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is pre-filled with 0xEE so that the zero check below proves ReadAt clears every
    // byte it did not read.
    std::vector<uint8_t> buf(c.len, 0xEE);
    base::ReadResult r = s.ReadAt(buf, c.off);
    EXPECT_EQ(r.n, c.wantN);
    EXPECT_EQ(base::IsEof(r.err), c.eof);
    if (c.wantN) {
      EXPECT_EQ(buf[0], c.first);
    }
    // This check covers the whole buffer when nothing was read, such as at a negative offset or
    // one past the end.
    for (size_t i = c.wantN; i < buf.size(); i++) ASSERT_EQ(buf[i], 0) << "byte " << i;
  }
  EXPECT_EQ(s.Size(), 100);
  EXPECT_EQ(s.SectorSize(), 512);
  EXPECT_FALSE(s.Close());
}

TEST(Section, KeepsTheDeviceErrorOfAShortRead) {
  // The window reaches past the device: the device's own end-of-data comes back.
  auto dev = std::make_shared<MemDevice>(counting(100));
  // The window spans device bytes 50 to 149 on a 100-byte device. Reading 80 bytes from window
  // offset 0 gets device bytes 50 to 99, which is 50 bytes, and the device's end-of-data comes
  // back with them.
  Section s(dev, 50, 100);
  std::vector<uint8_t> buf(80);
  base::ReadResult r = s.ReadAt(buf, 0);
  EXPECT_EQ(r.n, 50u);
  EXPECT_TRUE(base::IsEof(r.err));
}

// A reader that answers what it is told.
class Scripted : public ReaderAt {
 public:
  Scripted(size_t n, base::Error err) : n_(n), err_(std::move(err)) {}
  // Ignores the offset: it fills the first min(n_, buf.size()) bytes with 1 and zeroes the rest,
  // and returns err_ every time.
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t) override {
    size_t n = std::min(n_, buf.size());
    std::fill(buf.begin(), buf.begin() + n, 1);
    std::fill(buf.begin() + n, buf.end(), 0);
    return {n, err_};
  }

 private:
  size_t n_;
  base::Error err_;
};

TEST(ReadFull, FullCountWinsOverAnyError) {
  base::Error io("read error at offset 0: Input/output error");
  struct Case {
    const char* name;
    size_t n;
    base::Error err;
    std::string want;  // empty: success
  };
  // A full 16-byte count means success whatever error comes with it. A short count with no error
  // or with end-of-data becomes unexpected EOF. Any other error is passed on with its own text.
  const Case cases[] = {
      {"full, no error", 16, {}, ""},
      {"full with an error", 16, io, ""},
      {"full with end-of-data", 16, base::Eof(), ""},
      {"short with end-of-data", 5, base::Eof(), "unexpected EOF"},
      {"short without error", 5, {}, "unexpected EOF"},
      {"short with an error", 5, io, io.text()},
      {"nothing", 0, base::Eof(), "unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted r(c.n, c.err);
    std::vector<uint8_t> buf(16);
    base::Error e = ReadFull(r, buf, 0);
    EXPECT_EQ(e.text(), c.want);
  }
}

TEST(FileDevice, ReadsAnImageReadOnly) {
  fixtures::TempDir dir;
  std::string path = dir / "img";
  fixtures::WriteFile(path, counting(3000));
  auto dev = FileDevice::Open(path);
  ASSERT_TRUE(dev) << dev.error().text();
  EXPECT_EQ((*dev)->Size(), 3000);
  std::vector<uint8_t> buf(100);
  // Reading 100 bytes at 2950 of a 3000-byte image returns the last 50 bytes with end-of-data.
  // buf[50] is still zero.
  base::ReadResult r = (*dev)->ReadAt(buf, 2950);
  EXPECT_EQ(r.n, 50u);
  EXPECT_TRUE(base::IsEof(r.err));
  EXPECT_EQ(buf[0], uint8_t(2950 % 256));
  EXPECT_EQ(buf[50], 0);

  // rfind(…, 0) == 0 checks only that the error text begins with this prefix.
  EXPECT_EQ(FileDevice::Open(dir / "missing").error().text().rfind("the drive could not be opened for reading: ", 0), 0u);
  // An empty image is refused for reporting no size, rather than opened with size 0.
  fixtures::WriteFile(dir / "empty", {});
  EXPECT_EQ(FileDevice::Open(dir / "empty").error().text(),
            "the drive did not report its size (is a card in the reader?)");
}

// A sparse file: a hole up to 1 MiB, 4 KiB of data, a hole to 3 MiB.
TEST(FileDevice, PassesOverTheHolesOfASparseFile) {
  fixtures::TempDir dir;
  std::string path = dir / "sparse";
  const int64_t MiB = int64_t(1) << 20;
  {
    std::ofstream f(path, std::ios::binary);
    // Seeking to 1 MiB before writing leaves the first MiB as a hole. resize_file then extends the
    // file to 3 MiB, which leaves a second hole after the 4 KiB of data.
    f.seekp(MiB);
    f.write(std::string(4096, char(0xAB)).data(), 4096);
    ASSERT_TRUE(f.good());
  }
  std::filesystem::resize_file(path, 3 * MiB);
  auto dev = FileDevice::Open(path);
  ASSERT_TRUE(dev) << dev.error().text();
  // If data is reported at offset 0, the file system filled the holes, so none of the hole cases
  // below can hold.
  if ((*dev)->DataFrom(0) == 0) GTEST_SKIP() << "this file system keeps no holes";
  // The window starts in the first hole and ends in the second.
  auto section = std::make_shared<Section>(*dev, MiB / 2, 2 * MiB);
  // DataFrom(off) gives the first data offset at or after off. Inside the data that is off itself.
  // Well past the 4 KiB written, it is the end of the device or window.
  struct {
    Device* d;
    int64_t off, want;
  } cases[] = {
      {dev->get(), 0, MiB},                 {dev->get(), MiB + 10, MiB + 10},
      {dev->get(), MiB + 64 * 1024, 3 * MiB}, {dev->get(), 3 * MiB, 3 * MiB},
      {section.get(), 0, MiB / 2},          {section.get(), MiB / 2 + 100, MiB / 2 + 100},
      {section.get(), MiB, 2 * MiB},
  };
  for (const auto& c : cases) EXPECT_EQ(c.d->DataFrom(c.off), c.want) << c.off;
  MemDevice mem(std::vector<uint8_t>(100));
  // A memory device has no holes, so every offset is its own data start.
  EXPECT_EQ(mem.DataFrom(40), 40);
}

}  // namespace
}  // namespace vol
