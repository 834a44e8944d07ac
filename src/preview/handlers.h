// The previews behind Make, one per kind of file. Each reads the file's
// content through a positioned reader and answers a Preview; none fails.
// `first` is what Make read at the start of the file (up to 64 KiB).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/time.h"
#include "preview/preview.h"

namespace preview {

// Dispatcher pieces.
std::string sniff(base::ByteSpan first);
Preview mismatch(const std::string& ext, const std::string& sniffed);
Preview info(std::string status, std::string message, std::vector<Fact> facts = {});

// Pictures.
Preview photo(vol::ReaderAt& r, int64_t size, const std::string& ext);
struct ExifFacts {
  base::Time taken;   // zero when unknown
  std::string model;  // empty when unknown
};
ExifFacts exif(base::ByteSpan file);
ExifFacts parseExif(base::ByteSpan tiff);
struct Picture;
struct Decoder;
struct Dimensions;
// The image preview of a decoded picture of the given full size: "Size"
// and the thumbnail.
Preview shown(const Picture& pic, Dimensions full);
// Decodes a picture held in memory and shows it; jpegChecks adds the
// grey-tail check.
Preview decoded(base::ByteSpan data, const Decoder& dec, bool jpegChecks);
// Adds "Taken" and "Camera" after the first fact ("Size" or "Format").
void addExif(Preview& p, const ExifFacts& ex);
// Camera raw files, TIFF, Photoshop pictures, HEIC and AVIF, SQLite.
Preview rawPhoto(vol::ReaderAt& r, int64_t size, const std::string& ext);
Preview psdPhoto(vol::ReaderAt& r, int64_t size);
Preview heifPhoto(vol::ReaderAt& r, int64_t size);
Preview sqliteTables(vol::ReaderAt& r, int64_t size);

// Documents, archives, media and programs.
Preview office(vol::ReaderAt& r, int64_t size, const std::string& ext);
struct XmlText {
  std::string text;
  base::Error err;
};
// Reads the text of an office XML part: at most `limit` bytes, then " …".
XmlText xmlText(std::string_view xml, int64_t limit);
Preview archive(vol::ReaderAt& r, int64_t size);
Preview pdf(vol::ReaderAt& r, int64_t size);
Preview video(vol::ReaderAt& r, int64_t size);
std::string clock(double seconds);
Preview wav(vol::ReaderAt& r, int64_t size, base::ByteSpan first);
Preview mp3(vol::ReaderAt& r, int64_t size, base::ByteSpan first);
std::vector<Fact> id3(base::ByteSpan tag, int version);
std::string id3Text(base::ByteSpan data);
Preview program(vol::ReaderAt& r, int64_t size);

// Text and bytes.
bool isText(base::ByteSpan first);
Preview text(base::ByteSpan first);
Preview hexView(base::ByteSpan first);

// Shared helpers.
// Reads up to n bytes at off; the result holds only the bytes obtained.
std::vector<uint8_t> readSome(vol::ReaderAt& r, int64_t off, size_t n);
// The longest prefix of s of at most n bytes that is valid UTF-8.
std::string_view utf8Prefix(std::string_view s, size_t n);
bool validUtf8(std::string_view s);
// s with every invalid UTF-8 sequence replaced by U+FFFD (or dropped).
std::string fixUtf8(std::string_view s, bool dropInvalid);

}  // namespace preview
