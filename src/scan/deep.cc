// The deep scan: carves raw space and turns each hit into a found file with
// a made-up name, a folder by kind and a rating from the allocation maps.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "found/file.h"
#include "found/kinds.h"
#include "scan/pipeline.h"

namespace scan {

namespace {

// Files are listed in batches at most this often (plus once at the end).
constexpr auto kFlushEvery = std::chrono::milliseconds(700);

const char* kindName(const std::string& kind) {
  if (kind == "photo") return "Photo";
  if (kind == "document") return "Document";
  if (kind == "video") return "Video";
  if (kind == "audio") return "Audio";
  if (kind == "archive") return "Archive";
  if (kind == "program") return "Program";
  return "File";
}

const char* kindDir(const std::string& kind) {
  if (kind == "photo") return "Photos";
  if (kind == "document") return "Documents";
  if (kind == "video") return "Videos";
  if (kind == "audio") return "Audio";
  if (kind == "archive") return "Archives";
  if (kind == "program") return "Programs";
  return "Other";
}

std::string madeUpName(const carve::Hit& hit, const std::string& kind, int64_t count) {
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

void rate(found::File& f, const carve::Hit& hit, const std::vector<Area>& maps) {
  const Area* area = areaOf(maps, hit.Off);
  if (!area || !area->bm || area->bm->ClusterSize <= 0) {
    f.Chance = "unknown";
    return;
  }
  const vol::Bitmap& bm = *area->bm;
  int64_t cs = bm.ClusterSize;
  int64_t rel = hit.Off - area->off - bm.Base;
  int64_t first = rel / cs;
  int64_t end = (rel + hit.Size + cs - 1) / cs;
  int64_t n = end - first;
  if (n <= 0) {
    f.Chance = "unknown";
    return;
  }
  int64_t used = bm.UsedIn(first + bm.First, n);
  if (used == 0) {
    f.Chance = "good";
  } else if (used < n) {
    f.Chance = "partial";
    f.Note = "Part of it lies in space used by other files.";
  } else {
    f.Chance = "lost";
  }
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
    if (f.Chance == "lost") continue;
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

found::File fromHit(const carve::Hit& hit, KindCounter& counter, const std::vector<Area>& maps) {
  std::string kind = found::KindOf(hit.Ext);
  int64_t count = ++counter[kind];
  found::File f;
  f.Name = hit.Name.empty() ? madeUpName(hit, kind, count) : hit.Name;
  f.Dir = std::string("Deep scan\\") + kindDir(kind);
  f.Size = hit.Size;
  f.Modified = hit.Taken;
  f.Source = "deep";
  f.Kind = kind;
  f.Extents = {found::Extent{hit.Off, hit.Size}};
  f.Record = hit.Off;
  if (!hit.Model.empty()) f.Note = "Taken with " + hit.Model + ".";
  if (!hit.Note.empty()) f.Note = hit.Note;
  rate(f, hit, maps);
  f.Finish();
  return f;
}

base::Status deep(Scan& s, const base::Context& ctx, const std::vector<carve::Region>& regions,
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
  // Known space is skipped by a binary search; with none, no test is needed.
  if (!known.empty()) co.Skip = [&known](int64_t off) { return spanEnd(known, off); };
  base::Status st = carve::Scan(
      ctx, *s.Dev, s.Dev->Size(), regions, co,
      [&](int64_t done) {
        s.setProg([&](Progress& p) { p.Done = done; });
        auto now = std::chrono::steady_clock::now();
        if (now - lastFlush > kFlushEvery) {
          flush();
          lastFlush = now;
        }
      },
      [&](carve::Hit hit) { batch.push_back(fromHit(hit, counter, s.maps)); });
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
