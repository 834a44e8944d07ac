// The signature table: which header leads to which validator. The rows are
// tried in order and the first header test that passes decides, even when
// its validator then finds nothing.
#include "base/bytes.h"
#include "carve/validators.h"

namespace carve {

namespace {

bool startsWith(base::ByteSpan w, std::initializer_list<uint8_t> sig) {
  size_t i = 0;
  for (uint8_t b : sig)
    if (w[i++] != b) return false;
  return true;
}

// TIFF and the raw files that change its magic: Olympus ("RO", "RS") and
// Panasonic (55).
bool isTIFF(base::ByteSpan w) {
  return startsWith(w, {'I', 'I', '*', 0}) || startsWith(w, {'M', 'M', 0, '*'}) ||
         base::HasAt(w, 0, "IIRO") || base::HasAt(w, 0, "IIRS") || base::HasAt(w, 0, "MMOR") ||
         startsWith(w, {'I', 'I', 'U', 0});
}

}  // namespace

bool match(reader& rd, base::ByteSpan w, int64_t off, Hit& hit, bool* known, int64_t* optional) {
  if (known) *known = false;
  if (w.size() < 16) return false;
  Sized s;
  if (startsWith(w, {0xFF, 0xD8, 0xFF}) && w[3] >= 0xC0) {
    s = {jpeg(rd, off, hit), "jpg"};
  } else if (startsWith(w, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    s = {png(rd, off), "png"};
  } else if (base::HasAt(w, 0, "GIF89a") || base::HasAt(w, 0, "GIF87a")) {
    s = {gif(rd, off), "gif"};
  } else if (base::HasAt(w, 0, "BM")) {
    s = {bmp(w), "bmp"};
  } else if (base::HasAt(w, 0, "%PDF-") && (w[5] == '1' || w[5] == '2') && w[6] == '.') {
    s = {pdf(rd, off), "pdf"};
  } else if (startsWith(w, {'P', 'K', 3, 4})) {
    s = zip(rd, off);
  } else if (startsWith(w, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) {
    s = ole(rd, off);
  } else if (base::HasAt(w, 0, "RIFF")) {
    s = riff(w);
  } else if (startsWith(w, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C})) {
    s = {sevenZip(rd, off), "7z"};
  } else if (base::HasAt(w, 4, "ftyp")) {
    s = isobmff(rd, off, w, hit);
  } else if (base::HasAt(w, 0, "ID3") && w[3] >= 2 && w[3] <= 4 && w[4] != 0xFF) {
    s = {mp3(rd, off, w), "mp3"};
  } else if (startsWith(w, {0x1A, 0x45, 0xDF, 0xA3})) {
    s = matroska(rd, off);
  } else if (isTIFF(w)) {
    s = tiff(rd, off, hit);
  } else if (base::HasAt(w, 0, "FUJIFILMCCD-RAW ")) {
    s = {raf(rd, off, hit), "raf"};
  } else if (base::HasAt(w, 0, "8BPS")) {
    s = psd(rd, off);
  } else if (base::HasAt(w, 0, std::string_view("SQLite format 3\0", 16))) {
    s = {sqlite(rd, off), "sqlite"};
  } else if (base::HasAt(w, 0, "MZ")) {
    s = {program(rd, off, hit), "exe"};
  } else {
    return false;
  }
  if (known) *known = true;
  hit.Ext = std::string(s.ext);  // named even when the validator then finds nothing
  // A file must end on the device.
  if (s.size <= 0 || s.size > rd.size() - off) return false;
  hit.Off = off;
  hit.Size = s.size;
  if (optional) *optional = s.optional;
  return true;
}

}  // namespace carve
