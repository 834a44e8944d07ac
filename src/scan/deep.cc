// The deep scan: carves raw space and turns each hit into a found file with
// a made-up name, a folder by kind and a rating from the allocation maps.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "found/file.h"
#include "found/kinds.h"
#include "scan/pipeline.h"
#include "scan/stream.h"

namespace scan {

namespace {

// Files are listed in batches at most this often (plus once at the end).
constexpr auto kFlushEvery = std::chrono::milliseconds(700);

const char* kindName(found::Kind kind) {
  switch (kind) {
    case found::Kind::Photo: return "Photo";
    case found::Kind::Document: return "Document";
    case found::Kind::Video: return "Video";
    case found::Kind::Audio: return "Audio";
    case found::Kind::Archive: return "Archive";
    case found::Kind::Program: return "Program";
    default: return "File";
  }
}

const char* kindDir(found::Kind kind) {
  switch (kind) {
    case found::Kind::Photo: return "Photos";
    case found::Kind::Document: return "Documents";
    case found::Kind::Video: return "Videos";
    case found::Kind::Audio: return "Audio";
    case found::Kind::Archive: return "Archives";
    case found::Kind::Program: return "Programs";
    default: return "Other";
  }
}

std::string madeUpName(const carve::Hit& hit, found::Kind kind, int64_t count) {
  char buf[96];
  if (!hit.Taken.IsZero()) {
    // The capture time as the camera wrote it (no time zone), so UTC fields.
    base::Civil c = base::ToCivil(hit.Taken);
    std::snprintf(buf, sizeof buf, "%s %04lld-%02d-%02d %02d-%02d-%02d.", kindName(kind),
                  static_cast<long long>(c.year), c.month, c.day, c.hour, c.min, c.sec);
  } else {
    std::snprintf(buf, sizeof buf, "%s %06lld.", kindName(kind), static_cast<long long>(count));
  }
  return buf + hit.Ext;
}

// Rates the file by the clusters its pieces cover in the maps of the areas
// that hold them: "unknown" when a piece lies outside every mapped area.
void rate(found::File& f, const std::vector<Area>& maps) {
  int64_t used = 0, n = 0;
  for (const found::Extent& e : f.Extents) {
    const Area* area = areaOf(maps, e.Off);
    if (!area || !area->bm || area->bm->ClusterSize <= 0) {
      f.Chance = found::Chance::Unknown;
      return;
    }
    const vol::Bitmap& bm = *area->bm;
    int64_t cs = bm.ClusterSize;
    int64_t rel = e.Off - area->off - bm.Base;
    int64_t first = rel / cs;
    int64_t count = (rel + e.Len + cs - 1) / cs - first;
    if (count <= 0) continue;
    used += bm.UsedIn(first + bm.First, count);
    n += count;
  }
  if (n <= 0) {
    f.Chance = found::Chance::Unknown;
  } else if (used == 0) {
    f.Chance = found::Chance::Good;
  } else if (used < n) {
    f.Chance = found::Chance::Partial;
    f.Note = "Part of it lies in space used by other files.";
  } else {
    f.Chance = found::Chance::Lost;
  }
}

// Splits the regions into streams that keep the candidate grid: a region
// starts a new stream when its device start is off the grid the stream's
// length so far puts it on.
std::vector<std::vector<carve::Region>> streamsOf(const std::vector<carve::Region>& regions,
                                                  const carve::Options& co) {
  const int64_t align = co.Align < 1 ? 512 : co.Align;
  std::vector<std::vector<carve::Region>> out;
  int64_t devAt = 0, len = 0;  // where the current stream's grid is anchored
  for (const carve::Region& r : regions) {
    if (r.Len <= 0) continue;
    bool onGrid = !out.empty() && (r.Off - devAt - len) % align == 0 &&
                  r.Off >= out.back().back().Off + out.back().back().Len;
    if (!onGrid) {
      out.emplace_back();
      devAt = r.Off;
      len = 0;
    }
    out.back().push_back(r);
    len += r.Len;
  }
  return out;
}

}  // namespace

const Area* areaOf(const std::vector<Area>& maps, int64_t off) {
  for (const Area& a : maps)
    if (a.off <= off && off < a.end) return &a;
  return nullptr;
}

Spans knownExtents(const std::vector<found::File>& files) {
  Spans spans;
  for (const found::File& f : files) {
    if (f.Chance == found::Chance::Lost) continue;
    for (const found::Extent& e : f.Extents)
      if (e.Off >= 0 && e.Len > 0) spans.push_back({e.Off, e.Off + e.Len});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.off < b.off; });
  Spans merged;
  for (const Span& s : spans) {
    if (!merged.empty() && s.off <= merged.back().end)
      merged.back().end = std::max(merged.back().end, s.end);
    else
      merged.push_back(s);
  }
  return merged;
}

int64_t spanEnd(const Spans& spans, int64_t off) {
  auto it = std::upper_bound(spans.begin(), spans.end(), off,
                             [](int64_t o, const Span& s) { return o < s.end; });
  if (it != spans.end() && it->off <= off) return it->end;
  return 0;
}

found::File fromHit(const carve::Hit& hit, KindCounter& counter, const std::vector<Area>& maps,
                    std::vector<found::Extent> extents) {
  found::Kind kind = found::KindOf(hit.Ext);
  int64_t count = ++counter[kind];
  found::File f;
  f.Name = hit.Name.empty() ? madeUpName(hit, kind, count) : hit.Name;
  f.Dir = std::string("Deep scan\\") + kindDir(kind);
  f.Size = hit.Size;
  f.Modified = hit.Taken;
  f.Source = found::Source::Deep;
  f.Kind = kind;
  f.Extents = extents.empty() ? std::vector<found::Extent>{{hit.Off, hit.Size}} : std::move(extents);
  if (!hit.Model.empty()) f.Note = "Taken with " + hit.Model + ".";
  if (!hit.Note.empty()) f.Note = hit.Note;
  rate(f, maps);
  f.Finish();
  return f;
}

base::Status deep(Sink& s, const base::Context& ctx, const std::vector<carve::Region>& regions,
                  int64_t total, carve::Options co, const Spans& known, bool all) {
  s.setProg([&](Progress& p) {
    p.Phase = "deep";
    p.Done = 0;
    p.Total = total;
    p.DeepAll = all;
  });
  s.logf("Deep scan: %d regions, %d bytes, align %d", regions.size(), total, co.Align);

  KindCounter counter;
  std::vector<found::File> batch;
  auto lastFlush = std::chrono::steady_clock::now();
  auto flush = [&] {
    if (batch.empty()) return;
    s.add(std::move(batch));
    batch = {};
  };
  // Each stream of free space is carved as one: hits are mapped back to the
  // device pieces they span. Known space is skipped by a binary search; with
  // none, no test is needed.
  base::Status st;
  int64_t before = 0;  // bytes of the streams already carved
  for (const std::vector<carve::Region>& group : streamsOf(regions, co)) {
    Stream stream(*s.Dev, group);
    carve::Options so;
    so.Align = co.Align < 1 ? 512 : co.Align;
    // Stream offset 0 is the group's first device offset; keep the grid.
    so.Base = ((co.Base - group.front().Off) % so.Align + so.Align) % so.Align;
    if (!known.empty()) {
      so.Skip = [&known, &stream](int64_t off) {
        int64_t d = stream.DevOf(off);
        int64_t e = spanEnd(known, d);
        return e > d ? stream.StreamOf(e) : 0;
      };
    }
    st = carve::Scan(
        ctx, stream, stream.Size(), std::vector<carve::Region>{{0, stream.Size()}}, so,
        [&](int64_t done) {
          s.setProg([&](Progress& p) { p.Done = before + done; });
          auto now = std::chrono::steady_clock::now();
          if (now - lastFlush > kFlushEvery) {
            flush();
            lastFlush = now;
          }
        },
        [&](carve::Hit hit) {
          std::vector<found::Extent> pieces = stream.Extents(hit.Off, hit.Size);
          hit.Off = pieces.front().Off;
          batch.push_back(fromHit(hit, counter, s.maps, std::move(pieces)));
        });
    if (!st) break;
    before += stream.Size();
  }
  flush();
  if (!st && base::IsCancelled(st.error()) && s.skipDeepAsked()) {
    s.setProg([](Progress& p) {
      p.Notice = "The deep scan was stopped: files it had not reached yet are not listed.";
    });
    return {};
  }
  return st;
}

}  // namespace scan
