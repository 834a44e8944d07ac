// Kinds by content: a file whose extension is unknown, missing or at odds
// with its first bytes ("file7.hmm" holding a JPEG) is shown with the kind
// its content has, by the carving table's signatures and validators. Its
// name stays as it is. The first bytes are read as a preview reads them; a
// file whose header names another kind is then validated whole. The step
// stops when its time is up, so a volume with millions of files is not read
// file by file.
#include <algorithm>
#include <chrono>

#include "carve/carve.h"
#include "found/content.h"
#include "found/kinds.h"
#include "scan/pipeline.h"

namespace scan {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kHead = 65536;  // the preview's first read
constexpr size_t kCheckEvery = 256;

// Reads that fail once the step's time is up, so that validating one large
// file cannot run past it.
class untilReader : public vol::ReaderAt {
 public:
  untilReader(vol::ReaderAt& r, Clock::time_point end) : r_(r), end_(end) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    if (Clock::now() >= end_) {
      std::fill(buf.begin(), buf.end(), 0);
      return {0, base::Error("out of time")};
    }
    return r_.ReadAt(buf, off);
  }

 private:
  vol::ReaderAt& r_;
  Clock::time_point end_;
};

// Formats that wrap many others (a ZIP may be a .pages or a .vsdx file): a
// known extension is kept against them.
bool container(std::string_view ext) { return ext == "zip" || ext == "ole"; }

// Whether the first bytes can be had with one cheap read: kept in the
// record, or on the device at a known place, and not known to be taken over
// by another file.
bool cheap(const found::File& f) {
  if (f.Source == found::Source::Deep || f.Damaged || f.System || f.Size < 16) return false;
  if (f.Chance != found::Chance::Good) return false;
  return f.Resident || (!f.Extents.empty() && f.Extents[0].Off >= 0);
}

}  // namespace

found::Kind kindByContent(vol::ReaderAt* dev, const found::File& f, Clock::time_point end) {
  auto content = found::Content(dev, f);
  if (!content) return found::Kind::None;
  std::vector<uint8_t> head(size_t(std::min<int64_t>(f.Size, int64_t(kHead))));
  base::ReadResult r = (*content)->ReadAt(head, 0);
  head.resize(std::min(r.n, head.size()));
  found::ResidentReader first(std::move(head));
  carve::Identified id = carve::Identify(first, f.Size);
  if (!id.known) return found::Kind::None;
  const found::Kind byName = found::KindOf(f.Ext);
  const bool nameKnown = byName != found::Kind::Other;
  if (nameKnown && (id.ext.empty() || container(id.ext) || found::KindOf(id.ext) == byName))
    return found::Kind::None;
  if (!id.valid && f.Size > int64_t(kHead)) {
    untilReader whole(**content, end);
    id = carve::Identify(whole, f.Size);
  }
  if (!id.valid || id.ext.empty()) return found::Kind::None;
  found::Kind byContent = found::KindOf(id.ext);
  if (byContent == found::Kind::Other || byContent == byName) return found::Kind::None;
  return byContent;
}

base::Status contentKinds(Sink& s, const base::Context& ctx, std::vector<found::File>& files,
                          std::chrono::milliseconds budget) {
  const Clock::time_point end = Clock::now() + budget;
  // Files without a known extension first: they gain the most.
  std::vector<size_t> order;
  for (size_t i = 0; i < files.size(); i++)
    if (cheap(files[i])) order.push_back(i);
  std::stable_partition(order.begin(), order.end(),
                        [&](size_t i) { return found::KindOf(files[i].Ext) == found::Kind::Other; });
  size_t checked = 0;
  int64_t changed = 0;
  for (; checked < order.size(); checked++) {
    if (checked % kCheckEvery == 0 && base::Done(ctx)) return base::Cancelled();
    if (Clock::now() >= end) break;
    found::File& f = files[order[checked]];
    if (found::Kind k = kindByContent(s.Dev.get(), f, end); k != found::Kind::None) {
      f.Kind = k;
      changed++;
    }
  }
  s.logf("Kinds by content: %d of %d files checked%s, %d kind(s) taken from the content", checked, order.size(),
         checked < order.size() ? " (out of time)" : "", changed);
  return {};
}

}  // namespace scan
