// HEIC and AVIF through libheif: the primary image, decoded when the
// library has a decoder for its codec (HEVC or AV1), with the EXIF facts of
// its "Exif" item.
#include <algorithm>

#include "base/bytes.h"
#include "base/format.h"
#include "preview/handlers.h"
#include "preview/picture.h"

#ifdef VM_HAVE_HEIF
#include <libheif/heif.h>

#include <memory>
#endif

namespace preview {

#ifdef VM_HAVE_HEIF

namespace {

// Deleters so that unique_ptr releases each libheif object through the library's own free or
// release call.
struct contextCloser {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct handleCloser {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct imageCloser {
  void operator()(heif_image* i) const { heif_image_release(i); }
};

// AV1 when a brand of the ftyp box names AVIF, else HEVC.
bool isAV1(base::ByteSpan f) {
  // n is the first box's 32-bit length, capped at the data size, and brands are read from offset 8
  // in 4-byte steps; a length of 24 checks offsets 8, 12, 16 and 20.
  const size_t n = std::min<size_t>(base::U32be(f, 0), f.size());
  for (size_t i = 8; i + 4 <= n; i += 4)
    if (base::HasAt(f, i, "avif") || base::HasAt(f, i, "avis")) return true;
  return false;
}

// Takes the first "Exif" metadata block; empty facts come back when there is none, when its size
// is under 8 bytes or over 1 MiB, or when it cannot be read.
ExifFacts exifOf(heif_image_handle* h) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(h, "Exif", &id, 1) < 1) return {};
  const size_t n = heif_image_handle_get_metadata_size(h, id);
  if (n < 8 || n > (1 << 20)) return {};
  std::vector<uint8_t> b(n);
  if (heif_image_handle_get_metadata(h, id, b.data()).code != heif_error_Ok) return {};
  // The block begins with a 4-byte big-endian offset to the TIFF header, so parsing starts at 4 +
  // skip; because n is at least 8, n - 4 cannot wrap, and the check keeps the subspan in range.
  const uint32_t skip = base::U32be(b, 0);
  if (skip > n - 4) return {};
  return parseExif(base::ByteSpan(b).subspan(4 + skip));
}

}  // namespace

Preview heifPhoto(vol::ReaderAt& r, int64_t size) {
  if (size > MaxPictureBytes) return info("unknown", "This picture is too large to preview.");
  // The context reads this buffer without copying it, so data is declared before ctx and is
  // destroyed after it.
  const std::vector<uint8_t> data = readSome(r, 0, size_t(size));
  const bool av1 = isAV1(data);
  // Checked before parsing, so a missing codec gets its own message rather than being taken for
  // damage.
  if (!heif_have_decoder_for_format(av1 ? heif_compression_AV1 : heif_compression_HEVC))
    return info("unknown", av1 ? "This picture cannot be previewed: the AV1 decoder is missing."
                               : "This picture cannot be previewed: the HEVC decoder is missing.");
  std::unique_ptr<heif_context, contextCloser> ctx(heif_context_alloc());
  if (!ctx || heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr).code !=
                  heif_error_Ok)
    return info("damaged", "The picture is damaged: its header could not be read.");
  heif_image_handle* raw = nullptr;
  if (heif_context_get_primary_image_handle(ctx.get(), &raw).code != heif_error_Ok)
    return info("damaged", "The picture is damaged: its header could not be read.");
  std::unique_ptr<heif_image_handle, handleCloser> handle(raw);
  const int w = heif_image_handle_get_width(raw), h = heif_image_handle_get_height(raw);
  // Multiplied in 64 bits: 50000 × 50000 is 2.5e9, past the range of int.
  if (w < 1 || h < 1 || int64_t(w) * h > MaxPicturePixels)
    return info("unknown", base::Sprintf("This picture is too large to preview (%d \u00d7 %d).", w, h));

  heif_image* decodedImage = nullptr;
  heif_error e = heif_decode_image(raw, &decodedImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
  std::unique_ptr<heif_image, imageCloser> img(decodedImage);
  if (e.code != heif_error_Ok || !img) {
    // End of data marks a truncated file, which gets its own message apart from other decode
    // failures.
    if (e.code == heif_error_Invalid_input && e.subcode == heif_suberror_End_of_data)
      return info("damaged", "The picture is incomplete: its end is missing or was overwritten.");
    return info("damaged", "The picture is damaged: it could not be opened.");
  }
  int stride = 0;
  const uint8_t* px = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
  const int iw = heif_image_get_width(img.get(), heif_channel_interleaved);
  const int ih = heif_image_get_height(img.get(), heif_channel_interleaved);
  if (!px || iw < 1 || ih < 1) return info("damaged", "The picture is damaged: it could not be opened.");
  Picture pic(iw, ih);
  for (int y = 0; y < ih; y++) {
    for (int x = 0; x < iw; x++) {
      // stride is the row length in bytes and can exceed iw × 4, so each row is addressed by
      // stride.
      const uint8_t* in = px + size_t(y) * size_t(stride) + size_t(x) * 4;
      uint8_t* out = pic.at(x, y);
      const int a = in[3];
      // Color is premultiplied by alpha: red 200 at alpha 128 becomes 200 × 128 / 255 = 100, and
      // fully transparent pixels become black.
      for (int c = 0; c < 3; c++) out[c] = uint8_t(in[c] * a / 255);
      out[3] = uint8_t(a);
    }
  }
  // The size shown is the decoded image's size, not the handle's w × h.
  Preview p = shown(pic, {iw, ih});
  addExif(p, exifOf(raw));
  return p;
}

#else

// Built without libheif: every HEIC or AVIF file gets this message.
Preview heifPhoto(vol::ReaderAt&, int64_t) {
  return info("unknown", "HEIC and AVIF pictures cannot be previewed on this system.");
}

#endif

}  // namespace preview
