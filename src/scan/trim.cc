// The TRIM check: an SSD erases the clusters of deleted files soon after
// Windows reports them, so a deleted file whose space looks free may have no
// data left. Samples of each "good" file that read back as zeros lower its
// rating; a file is never downgraded without zeros actually read.
#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "found/content.h"
#include "found/kinds.h"
#include "scan/pipeline.h"

namespace scan {

namespace {

constexpr int64_t kBlock = 4096;
constexpr int64_t kMinSize = 64;
constexpr int64_t kDenseMin = 65536;
constexpr size_t kCheckEvery = 256;

// Files that may well begin with a block of zeros.
bool zeroStart(std::string_view ext) {
  static const std::set<std::string_view> exts = {"iso", "img", "vhd", "vhdx", "vmdk", "bin", "dmg"};
  return exts.contains(ext);
}

bool allZero(base::ByteSpan b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

std::string extOf(const found::File& f) { return f.Ext.empty() ? found::ExtOf(f.Name) : f.Ext.str(); }

// The first 4 KiB block of the content sampled in the middle or at the end
// that is all zeros; false when none is, or the content cannot be read.
bool zeroInside(vol::ReaderAt& dev, const found::File& f) {
  auto content = found::Content(&dev, f);
  if (!content) return false;
  std::array<uint8_t, kBlock> buf;
  for (int64_t at : {f.Size / 2 / kBlock * kBlock, (f.Size - kBlock) / kBlock * kBlock}) {
    base::ReadResult r = (*content)->ReadAt(buf, at);
    if (r.n != buf.size()) continue;
    if (allZero(buf)) return true;
  }
  return false;
}

}  // namespace

bool dense(const found::File& f) {
  static const std::set<std::string_view> mayHoldZeros = {
      "ts",  "arw", "avi", "bmp", "cr2", "dng", "iso",  "mpg",  "mts",  "nef",  "orf", "psd",
      "raf", "raw", "rw2", "tar", "tif", "vob", "wav",  "aiff", "tiff", "m2ts", "mpeg"};
  static const std::set<std::string_view> denseDocs = {"odp", "ods",  "odt",  "pdf",
                                                       "docx", "epub", "pptx", "xlsx"};
  std::string ext = extOf(f);
  if (mayHoldZeros.contains(ext)) return false;
  using enum found::Kind;
  if (f.Kind == Audio || f.Kind == Photo || f.Kind == Video || f.Kind == Archive) return true;
  return denseDocs.contains(ext);
}

base::Status checkTrim(Sink& s, const base::Context& ctx, std::vector<found::File>& files) {
  int64_t erased = 0, partly = 0;
  std::array<uint8_t, kBlock> buf;
  for (size_t i = 0; i < files.size(); i++) {
    if (i % kCheckEvery == 0) {
      if (base::Done(ctx)) return base::Cancelled();
      s.setProg([i](Progress& p) { p.Done = int64_t(i); });
    }
    found::File& f = files[i];
    if (f.Chance != found::Chance::Good || f.Extents.empty() || f.Extents[0].Off < 0 || f.Size < kMinSize ||
        zeroStart(extOf(f)))
      continue;
    int64_t n = std::min({f.Size, kBlock, f.Extents[0].Len});
    if (n <= 0) continue;
    base::MutableByteSpan first(buf.data(), size_t(n));
    base::ReadResult r = s.Dev->ReadAt(first, f.Extents[0].Off);
    if (r.err || r.n != first.size()) continue;
    if (allZero(first)) {
      f.Chance = found::Chance::Lost;
      f.Note = "Already erased by the SSD (TRIM): its data is gone.";
      erased++;
      continue;
    }
    if (f.Size >= kDenseMin && dense(f) && zeroInside(*s.Dev, f)) {
      f.Chance = found::Chance::Partial;
      f.Note = "Part of it was already erased by the SSD (TRIM): it will probably not open.";
      partly++;
    }
  }
  s.logf("TRIM check: %d of %d files already erased by the SSD, %d partly", erased, files.size(),
         partly);
  return {};
}

base::Status trimPhase(Sink& s, const base::Context& ctx, std::vector<found::File>& quick) {
  if (s.Drive.Media != "SSD" && !s.Drive.Trim) return {};
  s.setProg([&](Progress& p) {
    p.Phase = "trim";
    p.Done = 0;
    p.Total = int64_t(quick.size());
  });
  return checkTrim(s, ctx, quick);
}

}  // namespace scan
