/*
 * Reads ZIP archives through libzip from a vol::ReaderAt instead of a file. A Source holds the
 * reader, the archive size and a position, and sourceCallback answers libzip's open, read, seek,
 * tell, stat and error requests against it. Open builds the libzip source and the archive on top
 * of it; Count, Name, Size and Read then query entries by index. The archive reads through a
 * pointer to Source, so Source must outlive it, and the destructor keeps that order. Read streams
 * an entry in 64 KiB pieces, keeps a prefix and checks the length against the directory's size.
 */
#include "preview/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <vector>

namespace preview {

// The byte source libzip reads the archive from.
struct ZipReader::Source {
  // Not owned: the reader must outlive the ZipReader.
  vol::ReaderAt* r;
  int64_t size;
  int64_t pos = 0;
  // Holds the last error, which libzip fetches through ZIP_SOURCE_ERROR.
  zip_error_t err;
};

namespace {

zip_int64_t sourceCallback(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<ZipReader::Source*>(ud);
  switch (cmd) {
    // Each open rewinds to the start.
    case ZIP_SOURCE_OPEN: s->pos = 0; return 0;
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_READ: {
      // At or past the end a read returns 0, which libzip takes as end of data.
      if (s->pos >= s->size) return 0;
      size_t want = size_t(std::min<zip_uint64_t>(len, zip_uint64_t(s->size - s->pos)));
      base::ReadResult rr = s->r->ReadAt({static_cast<uint8_t*>(data), want}, s->pos);
      // Only a read that returns nothing while bytes remain counts as an I/O error; a partial read
      // is passed on as it is.
      if (rr.n == 0 && want > 0) {
        zip_error_set(&s->err, ZIP_ER_READ, 5 /* EIO */);
        return -1;
      }
      s->pos += int64_t(rr.n);
      return zip_int64_t(rr.n);
    }
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->err);
      if (!st) return -1;
      zip_stat_init(st);
      st->size = zip_uint64_t(s->size);
      st->valid |= ZIP_STAT_SIZE;
      // Only the size is reported; zip_stat_init leaves every other field marked invalid.
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->err, data, len);
    case ZIP_SOURCE_SEEK: {
      // libzip derives the new position from the offset and whence in data and refuses one that
      // falls outside the source.
      zip_int64_t p = zip_source_seek_compute_offset(zip_uint64_t(s->pos), zip_uint64_t(s->size),
                                                     data, len, &s->err);
      if (p < 0) return -1;
      s->pos = p;
      return 0;
    }
    case ZIP_SOURCE_TELL: return s->pos;
    // No write commands are listed, so the source can only be read.
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                            -1);
    // Any other command is refused as unsupported.
    default: zip_error_set(&s->err, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

// Source lives on the heap, so its address, which the libzip source holds, stays valid after a
// move.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
// The archive goes first: libzip frees the source, which still reads from
// Source, before Source itself goes.
ZipReader::~ZipReader() { zip_.reset(); }

// zip_discard closes the archive without writing anything back.
void ZipReader::Closer::operator()(zip_t* z) const { zip_discard(z); }

base::Result<ZipReader> ZipReader::Open(vol::ReaderAt& r, int64_t size) {
  ZipReader z;
  // A negative size counts as an empty source.
  z.src_ = std::make_unique<Source>(Source{&r, std::max<int64_t>(size, 0), 0, {}});
  zip_error_init(&z.src_->err);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(sourceCallback, z.src_.get(), &err);
  if (!src) return base::Error("zip: no source");
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!za) {
    std::string text = std::string("zip: ") + zip_error_strerror(&err);
    zip_error_fini(&err);
    // When opening fails the source still belongs to us and must be freed; on success the archive
    // owns it.
    zip_source_free(src);
    return base::Error(text);
  }
  zip_error_fini(&err);
  z.zip_.reset(za);
  return z;
}

// Counts every entry in the directory.
int64_t ZipReader::Count() const { return zip_get_num_entries(zip_.get(), 0); }

std::string ZipReader::Name(int64_t i) const {
  // Names are converted to UTF-8 with a guessed encoding. A failed lookup gives an empty name.
  const char* n = zip_get_name(zip_.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
  return n ? n : "";
}

// Gives -1 when the stat fails, the size is not known or it exceeds INT64_MAX.
int64_t ZipReader::Size(int64_t i) const {
  zip_stat_t st;
  if (zip_stat_index(zip_.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return -1;
  return st.size > zip_uint64_t(INT64_MAX) ? -1 : int64_t(st.size);
}

// Appends to out, when given, until out holds keep bytes in total, and reads on to the end so the
// length can be checked. With stopAfterKeep it returns as soon as out is full, and the length
// check never runs.
base::Error ZipReader::Read(int64_t i, size_t keep, std::string* out, bool stopAfterKeep) const {
  int64_t declared = Size(i);
  std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(zip_.get(), zip_uint64_t(i), 0));
  if (!f) return base::Error(std::string("zip: ") + zip_strerror(zip_.get()));
  std::vector<char> buf(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    // Checked before each read, so a caller that is already full costs no inflating.
    if (stopAfterKeep && out && out->size() >= keep) return {};
    zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0) return base::Error(std::string("zip: ") + zip_file_strerror(f.get()));
    if (n == 0) break;
    total += uint64_t(n);
    // Data beyond the declared size is a lie of the directory: stop there
    // rather than inflate without end.
    if (declared >= 0 && total > uint64_t(declared)) return base::Error("zip: entry longer than declared");
    // Bytes beyond keep are read and counted but not stored.
    if (out && out->size() < keep)
      out->append(buf.data(), std::min(size_t(n), keep - out->size()));
  }
  // A size of -1 (unknown) skips both length checks.
  if (declared >= 0 && total != uint64_t(declared)) return base::Error("zip: entry shorter than declared");
  return {};
}

}  // namespace preview
