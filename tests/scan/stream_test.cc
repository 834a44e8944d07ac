// Free space read as one stream: reads across pieces (joined into one device
// read when close, apart when far), read errors, and the way back from
// stream offsets to device pieces.
#include <gtest/gtest.h>

#include "fixtures/tools.h"
#include "scan/fake_device.h"
#include "scan/stream.h"

namespace {

// Pieces: two close together (read in one go) and one far away.
const std::vector<carve::Region> kRegions = {{100, 100}, {300, 100}, {400, 50}, {3 << 20, 200}};

// Lays the pieces end to end in order, so want[k] is the byte at stream offset k. Offsets 0-99
// come from device 100, 100-199 from 300, 200-249 from 400 and 250-449 from 3 MiB.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& dev) {
  std::vector<uint8_t> out;
  for (const auto& r : kRegions) out.insert(out.end(), dev.begin() + r.Off, dev.begin() + r.Off + r.Len);
  return out;
}

TEST(Stream, ReadsThePiecesEndToEnd) {
  std::vector<uint8_t> data = fixtures::RandomBytes(4 << 20, 1);
  scantest::FakeDevice dev(data);
  scan::Stream st(dev, kRegions);
  ASSERT_EQ(st.Size(), 450);
  std::vector<uint8_t> want = Expected(data);
  struct Case {
    int64_t off;
    size_t len;
  };
  // {99, 2} crosses from the first piece into the second, {240, 20} from the close pieces into the
  // far one, and {400, 100} runs 50 bytes past the end.
  for (Case c : {Case{0, 450}, Case{0, 100}, Case{50, 100}, Case{99, 2}, Case{150, 300}, Case{240, 20},
                 Case{400, 100}}) {
    SCOPED_TRACE(c.off);
    std::vector<uint8_t> buf(c.len, 0xAA);
    base::ReadResult r = st.ReadAt(buf, c.off);
    size_t n = std::min<size_t>(c.len, size_t(450 - c.off));
    ASSERT_EQ(r.n, n);
    EXPECT_EQ(bool(r.err), n < c.len);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + long(n), want.begin() + c.off));
    // The buffer started as 0xAA, so this shows that bytes the stream could not fill are set to
    // zero.
    EXPECT_TRUE(std::all_of(buf.begin() + long(n), buf.end(), [](uint8_t b) { return b == 0; }));
  }
  std::vector<uint8_t> one(1);
  EXPECT_TRUE(base::IsEof(st.ReadAt(one, 450).err));
}

TEST(Stream, ADeviceErrorEndsTheReadWhereItStrikes) {
  std::vector<uint8_t> data = fixtures::RandomBytes(4 << 20, 2);
  scantest::FakeDevice dev(data);
  // Makes the start of the far piece fail, so the read stops at stream offset 250, after the three
  // close pieces.
  dev.bad = {{3 << 20, (3 << 20) + 10}};
  scan::Stream st(dev, kRegions);
  std::vector<uint8_t> buf(450);
  base::ReadResult r = st.ReadAt(buf, 0);
  EXPECT_EQ(r.n, 250u);
  EXPECT_EQ(r.err.text(), "input/output error");
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 250, Expected(data).begin()));
}

TEST(Stream, MapsBackToDevicePieces) {
  scantest::FakeDevice dev(std::vector<uint8_t>(4 << 20));
  scan::Stream st(dev, kRegions);
  // [300, 400) and [400, 450) touch on the device: one piece.
  EXPECT_EQ(st.Extents(50, 300), (std::vector<found::Extent>{{150, 50}, {300, 150}, {3 << 20, 100}}));
  // Stream offset 420 lies 170 bytes into the far piece, so only its last 30 bytes remain.
  EXPECT_EQ(st.Extents(420, 100), (std::vector<found::Extent>{{(3 << 20) + 170, 30}}));
  EXPECT_TRUE(st.Extents(450, 10).empty());
  EXPECT_EQ(st.DevOf(0), 100);
  EXPECT_EQ(st.DevOf(100), 300);
  EXPECT_EQ(st.DevOf(260), (3 << 20) + 10);
  struct Case {
    int64_t dev, stream;
  };
  // A device offset outside every piece maps to where the next piece starts in the stream. The
  // gaps at 200 and 450 give 100 and 250, and the far piece's end gives the size 450.
  for (Case c : {Case{0, 0}, Case{150, 50}, Case{200, 100}, Case{449, 249}, Case{450, 250},
                 Case{3 << 20, 250}, Case{(3 << 20) + 200, 450}}) {
    EXPECT_EQ(st.StreamOf(c.dev), c.stream) << c.dev;
  }
}

}  // namespace
