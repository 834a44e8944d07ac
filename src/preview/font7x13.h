// A 7×13 pixel bitmap font (11 pixels above the baseline, 7 pixels of
// advance) with the glyphs the watermark needs.
#pragma once

#include <string_view>

namespace preview {

inline constexpr int GlyphWidth = 7;
inline constexpr int GlyphHeight = 13;
inline constexpr int GlyphAscent = 11;

// Whether the glyph of c has its pixel (x, y) set, y counted from the top of
// the glyph cell. Characters without a glyph draw nothing.
bool GlyphPixel(char c, int x, int y);
// Advance width of the text in pixels.
inline int TextWidth(std::string_view s) { return int(s.size()) * GlyphWidth; }

}  // namespace preview
