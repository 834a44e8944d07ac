// Previews: what the user sees of a found file before recovering it — a
// small watermarked picture, a piece of text, a list of facts or a hex view,
// with a one-word verdict and a sentence on whether the file looks whole.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vol/device.h"

namespace preview {

using Fact = std::pair<std::string, std::string>;

struct Preview {
  std::string Type;            // "image", "text" or "info"
  std::vector<uint8_t> Image;  // JPEG of the watermarked thumbnail; never in the JSON
  std::string Text;            // the text or hex view to show
  std::string Status;          // "ok", "damaged", "erased" or "unknown"
  std::string Message;         // always set
  std::vector<Fact> Facts;     // label and value, in the order shown
};

// {"type", "text" (when set), "status", "message", "facts" (when set)}.
void to_json(nlohmann::json& j, const Preview& p);

inline constexpr int MaxSide = 420;        // longer side of a thumbnail
inline constexpr size_t FirstPage = 1800;  // most bytes of text shown
inline constexpr size_t SniffBytes = 65536;
inline constexpr int64_t MaxPictureBytes = 83886080;   // 80 MiB
inline constexpr int64_t MaxPicturePixels = 50000000;
inline constexpr int ThumbQuality = 62;

// Builds the preview of a file from its content (size bytes served from
// offset 0) and its lower-case extension without the dot. Never fails:
// every problem becomes a verdict and a message. Keeps no state, so it may
// run for several files at once.
Preview Make(vol::ReaderAt& r, int64_t size, const std::string& ext);

}  // namespace preview
