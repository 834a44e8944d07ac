// The filter flags as the file list's query parameters, with the choices
// checked (the page only ever sends valid ones; a typo on a command line
// must not silently match everything).
#include <algorithm>
#include <array>
#include <string_view>

#include "cli/session.h"

namespace cli {

namespace {

constexpr std::array<std::string_view, 13> kViews = {
    "all", "deleted", "recycle", "restore", "partition", "deep", "photo",
    "document", "video", "audio", "archive", "program", "other"};
constexpr std::array<std::string_view, 3> kSizes = {"s", "m", "l"};
constexpr std::array<std::string_view, 5> kAges = {"1d", "7d", "30d", "1y", "old"};

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& choices, const std::string& v) {
  return std::find(choices.begin(), choices.end(), v) != choices.end();
}

// A folder as found files name it: parts joined by backslashes, no
// separator at either end. "/" is taken too, as shells make it easier.
std::string folderParam(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  size_t a = p.find_first_not_of('\\');
  if (a == std::string::npos) return "";
  size_t b = p.find_last_not_of('\\');
  return p.substr(a, b - a + 1);
}

}  // namespace

base::Result<Params> FilterParams(const Args& a) {
  Params p;
  if (a.Has("--view")) {
    std::string v = a.Get("--view");
    if (!oneOf(kViews, v)) return base::Error("--view must be one of all, deleted, recycle, restore, partition, deep, photo, document, video, audio, archive, program, other");
    p.emplace("view", v);
  }
  if (a.Has("--good")) p.emplace("good", "1");
  if (a.Has("--system")) p.emplace("system", "1");
  if (a.Has("--search")) p.emplace("q", a.Get("--search"));
  if (a.Has("--folder")) p.emplace("folder", folderParam(a.Get("--folder")));
  if (a.Has("--size")) {
    if (!oneOf(kSizes, a.Get("--size"))) return base::Error("--size must be s, m or l");
    p.emplace("size", a.Get("--size"));
  }
  if (a.Has("--age")) {
    if (!oneOf(kAges, a.Get("--age"))) return base::Error("--age must be 1d, 7d, 30d, 1y or old");
    p.emplace("age", a.Get("--age"));
  }
  return p;
}

}  // namespace cli
