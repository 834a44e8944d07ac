// GIF through giflib: the logical screen's size for the dimensions, and the
// first frame drawn on that screen for the picture (later frames are never
// read; what the frame leaves uncovered stays transparent).
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "preview/picture.h"

namespace preview {

namespace {

// The reader state that giflib calls back into through UserData: pos advances through data, and
// ranOut records that some read wanted more bytes than were left, so a later failure can be
// reported as an unexpected end of the data instead of the library's own code.
struct GifInput {
  base::ByteSpan data;
  size_t pos = 0;
  bool ranOut = false;
};

// Copies min(n, bytes left) and returns that count, with a negative n reading nothing; for
// example, 10 bytes left and n = 16 copies 10 and sets ranOut.
int gifRead(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  size_t want = n > 0 ? size_t(n) : 0;
  size_t got = std::min(want, in->data.size() - in->pos);
  std::memcpy(out, in->data.data() + in->pos, got);
  in->pos += got;
  if (got < want) in->ranOut = true;
  return int(got);
}

// Lets the unique_ptr close the handle through giflib; the close's error code is discarded.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

// A short read takes precedence over the library's error code, because any failure that follows
// one is reported as the data ending early.
base::Error gifError(const GifInput& in, int code) {
  if (in.ranOut) return base::Error("gif: unexpected EOF", base::ErrKind::UnexpectedEof);
  const char* s = GifErrorString(code);
  return base::Error(std::string("gif: ") + (s ? s : "error"));
}

// DGifOpen reads the header and logical screen through gifRead, and UserData points at in, so in
// must outlive the returned handle.
base::Result<Gif> open(GifInput& in) {
  int err = 0;
  Gif gif(DGifOpen(&in, gifRead, &err));
  if (!gif) return gifError(in, err);
  return gif;
}

}  // namespace

// Only the header is read: the size is that of the logical screen, not of any frame.
base::Result<Dimensions> gifDimensions(base::ByteSpan data) {
  GifInput in{data};
  base::Result<Gif> gif = open(in);
  if (!gif) return gif.error();
  return Dimensions{(*gif)->SWidth, (*gif)->SHeight};
}

// The wanted size is not used: the picture always has the logical screen's full size.
base::Result<Picture> gifDecode(base::ByteSpan data, Dimensions) {
  GifInput in{data};
  base::Result<Gif> opened = open(in);
  if (!opened) return opened.error();
  GifFileType* gif = opened->get();
  int transparent = -1;
  // Records before the first image: extensions (of which only the graphics
  // control block matters) are skipped; the walk is bounded by the data.
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gifError(in, gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return base::Error("gif: no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return gifError(in, gif->Error);
      // ext[0] is the sub-block's length, and a graphics control block needs 4 bytes of data.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
          transparent = gcb.TransparentColor;
      }
      // Drains the extension's remaining sub-blocks so that the next record type is read from the
      // right place.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return gifError(in, gif->Error);
      }
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return gifError(in, gif->Error);
  const GifImageDesc& d = gif->Image;
  // Keeps the frame inside the screen so that pic.at below stays in bounds; for example, Left 90
  // with Width 20 on a 100-wide screen is rejected.
  if (d.Width < 1 || d.Height < 1 || d.Left < 0 || d.Top < 0 || d.Left + d.Width > gif->SWidth ||
      d.Top + d.Height > gif->SHeight)
    return base::Error("gif: frame bounds larger than image bounds");
  // The frame's local color table wins over the global one.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return base::Error("gif: no color table");

  Picture pic(gif->SWidth, gif->SHeight);
  std::vector<GifPixelType> line(size_t(d.Width));
  // Interlaced rows arrive in four passes, and y follows them; for a height of 10 the rows come as
  // 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  int passes = d.Interlace ? 4 : 1;
  for (int p = 0; p < passes; p++) {
    int y0 = d.Interlace ? start[p] : 0, dy = d.Interlace ? step[p] : 1;
    for (int y = y0; y < d.Height; y += dy) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return gifError(in, gif->Error);
      for (int x = 0; x < d.Width; x++) {
        int idx = line[size_t(x)];
        uint8_t* px = pic.at(d.Left + x, d.Top + y);
        if (idx == transparent) continue;  // stays transparent black
        // Checked before indexing, since an index byte can exceed a smaller color table.
        if (idx >= map->ColorCount) return base::Error("gif: invalid pixel value");
        const GifColorType& c = map->Colors[idx];
        px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
      }
    }
  }
  return pic;
}

}  // namespace preview
