// MP3: an ID3v2 tag, optional zero padding, then a chain of Layer III
// frames that keep one version and sample rate, and an optional ID3v1 tag.
#include "carve/mp3.h"

#include "carve/validators.h"

namespace carve {

namespace {

// Layer III bit rates in kbit/s by bit-rate index 0 ... 14.
constexpr int mp3Rates1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int mp3Rates2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Sample rates in Hz by version code (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and index.
constexpr int mp3Freqs[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

constexpr int kMinFrames = 8;

}  // namespace

Frame MP3Frame(base::ByteSpan b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] < 0xE0) return {};
  const int version = (b[1] >> 3) & 3;
  const int layer = (b[1] >> 1) & 3;
  if (version == 1 || layer != 1) return {};
  const int rateIndex = b[2] >> 4;
  const int freqIndex = (b[2] >> 2) & 3;
  if (rateIndex < 1 || rateIndex > 14 || freqIndex == 3) return {};
  const int padding = (b[2] >> 1) & 1;
  Frame f;
  f.version = version;
  f.rate = mp3Freqs[version][freqIndex];
  if (version == 3) {
    f.kbps = mp3Rates1[rateIndex];
    f.length = 144000 * f.kbps / f.rate + padding;
    f.samples = 1152;
  } else {
    f.kbps = mp3Rates2[rateIndex];
    f.length = 72000 * f.kbps / f.rate + padding;
    f.samples = 576;
  }
  return f;
}

int64_t Synchsafe(base::ByteSpan b) {
  if (b.size() < 4) return -1;
  int64_t v = 0;
  for (size_t i = 0; i < 4; i++) {
    if (b[i] >= 0x80) return -1;
    v = v << 7 | b[i];
  }
  return v;
}

int64_t mp3(reader& rd, int64_t off, base::ByteSpan w) {
  // ID3v2 header: "ID3", version, revision, flags, synchsafe size at 6 ... 9.
  if (w.size() < 10) return 0;
  const int64_t tag = Synchsafe(w.subspan(6));
  if (tag < 0) return 0;
  int64_t pos = off + 10 + tag + ((w[5] & 0x10) ? 10 : 0);

  // Zero padding may follow the tag; anything else before the first sync is
  // not an MP3 we can follow.
  Bytes pad = rd.at(pos, 4096);
  if (pad.size() > 4) {
    size_t k = 0;
    for (; k + 4 <= pad.size(); k++) {
      if (pad[k] == 0xFF && (pad[k + 1] & 0xE0) == 0xE0) break;
      if (pad[k] != 0) return 0;
    }
    pos += int64_t(k);
  }

  int frames = 0;
  Frame first;
  while (pos - off < maxOLE) {
    Frame f = MP3Frame(rd.at(pos, 4));
    if (f.length < 24) break;
    if (frames > 0 && (f.version != first.version || f.rate != first.rate)) break;
    if (frames == 0) first = f;
    pos += f.length;
    frames++;
  }
  if (frames < kMinFrames) return 0;
  if (base::HasAt(rd.at(pos, 3), 0, "TAG")) pos += 128;
  return pos - off;
}

}  // namespace carve
