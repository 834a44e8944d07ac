// The scan task's pipeline: the steps that run on the scan's own task. Each
// step reads the drive through its Sink and reports there (add, setProg,
// logf), and returns the context's cancellation when it is stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "carve/carve.h"
#include "found/file.h"
#include "found/filesystem.h"
#include "scan/sink.h"
#include "vol/bitmap.h"

namespace scan {

// The body of the scan task: the whole-disk scan for a disk, else the
// volume pipeline.
base::Status runVolume(Sink& s, const base::Context& ctx);
base::Status runDisk(Sink& s, const base::Context& ctx);

// Adds a sentence to the scan's notice (once, after those already there).
void addNotice(Progress& p, const std::string& text);
// Logs the reader's troubles from number told on, adds their sentences to
// the notice, and advances told.
void tellTroubles(Sink& s, const found::FileSystem& fs, size_t& told, const char* indent = "");

// Appends the bitmap's free runs as device byte ranges to regions (base is
// the volume's device offset), lengthening the last region when a range
// starts where it ends. Returns the bytes added.
int64_t freeRegions(std::vector<carve::Region>& regions, int64_t base, const vol::Bitmap& bm);

// Orders the quick scan's files newest first (by Modified); files with equal
// times keep the reader's order.
void sortNewestFirst(std::vector<found::File>& files);

// ---- Deep scan ----

// A device range [off, end).
struct Span {
  int64_t off = 0;
  int64_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};
// Sorted, neither overlapping nor touching.
using Spans = std::vector<Span>;

// The space of the files not rated "lost", merged.
Spans knownExtents(const std::vector<found::File>& files);
// The end of the span holding off, or 0 when none does.
int64_t spanEnd(const Spans& spans, int64_t off);
// Found files made from hits, counted per kind for the made-up names.
using KindCounter = std::map<found::Kind, int64_t>;
// The first area with off <= offset < end, or null.
const Area* areaOf(const std::vector<Area>& maps, int64_t offset);
// The found file for a hit, rated against the areas that hold its pieces.
// extents: the device pieces of a hit carved from a stream of free space;
// empty for one piece at the hit's offset.
found::File fromHit(const carve::Hit& hit, KindCounter& counter, const std::vector<Area>& maps,
                    std::vector<found::Extent> extents = {});
// Carves the regions, skipping the known spans, and lists the finds in
// batches. Regions on one candidate grid are read as one stream, so a file
// whose pieces lie around space in use is found whole. A cancellation after
// SkipDeep ends it without error.
base::Status deep(Sink& s, const base::Context& ctx, const std::vector<carve::Region>& regions,
                  int64_t total, carve::Options co, const Spans& known, bool all);

// ---- Kinds by content ----

// The kind a file's content names when its extension is unknown, missing or
// names another kind; None when the content tells nothing or agrees, or the
// file cannot be read. Reads stop at end.
found::Kind kindByContent(vol::ReaderAt* dev, const found::File& f, std::chrono::steady_clock::time_point end);
// Gives the quick scan's files whose first bytes are read cheaply the kinds
// their content names, until budget is spent.
inline constexpr std::chrono::milliseconds kContentKindsBudget{5000};
base::Status contentKinds(Sink& s, const base::Context& ctx, std::vector<found::File>& files,
                          std::chrono::milliseconds budget = kContentKindsBudget);

// ---- TRIM check and restore points ----

// Whether a block of zeros inside the file is a sign of erasure.
bool dense(const found::File& f);
// Downgrades good files whose sampled data reads back as zeros.
base::Status checkTrim(Sink& s, const base::Context& ctx, std::vector<found::File>& files);
// On an SSD or a drive with TRIM: the "trim" phase over the quick finds.
base::Status trimPhase(Sink& s, const base::Context& ctx, std::vector<found::File>& quick);
// Lists the files of the newest three restore points that are gone from the
// drive.
base::Status restorePoints(Sink& s, const base::Context& ctx);

}  // namespace scan
