// The found file: the one record every finder produces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/text.h"
#include "base/time.h"

namespace found {

// Where a file was found.
enum class Source : uint8_t {
  Deleted,       // "deleted": a deleted entry of the file system
  Recycle,       // "recycle": still in the Recycle Bin
  RecycleEmpty,  // "recycle-empty": deleted after it had been in the Recycle Bin
  Partition,     // "partition": a file of a lost partition that was not deleted
  Deep,          // "deep": carved by the deep scan
  Restore,       // "restore": a file of a restore point
};

// How likely the file comes back intact.
enum class Chance : uint8_t {
  Good,     // "good": none of its space is used by other files
  Partial,  // "partial": some of it is
  Lost,     // "lost": all of it is, or its data is known to be gone
  Unknown,  // "unknown": no allocation map covers its space
};

// What the file holds, from its extension or the carved format. None only
// until Finish settles it.
enum class Kind : uint8_t { None, Photo, Document, Video, Audio, Archive, Program, Other };

// The JSON texts of the values ("recycle-empty", "unknown", "photo"; None is "").
std::string_view TextOf(Source s);
std::string_view TextOf(Chance c);
std::string_view TextOf(Kind k);
// The value a JSON text names, or none.
std::optional<Source> SourceNamed(std::string_view text);
std::optional<Chance> ChanceNamed(std::string_view text);
std::optional<Kind> KindNamed(std::string_view text);
std::ostream& operator<<(std::ostream& os, Source s);
std::ostream& operator<<(std::ostream& os, Chance c);
std::ostream& operator<<(std::ostream& os, Kind k);

// A lower-case extension of at most 8 bytes, kept inside the record.
class Extension {
 public:
  static constexpr size_t kMax = 8;
  Extension() = default;
  // Texts longer than kMax are cut (ExtOf never gives one).
  explicit Extension(std::string_view s) : n_(uint8_t(std::min(s.size(), kMax))) { s.copy(b_, n_); }
  std::string_view view() const { return {b_, n_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  bool empty() const { return n_ == 0; }
  friend bool operator==(const Extension& a, const Extension& b) { return a.view() == b.view(); }
  friend bool operator==(const Extension& a, std::string_view b) { return a.view() == b; }

 private:
  char b_[kMax] = {};
  uint8_t n_ = 0;
};
std::ostream& operator<<(std::ostream& os, const Extension& e);

// One piece of a file's data, in file order. Off < 0 marks a hole (zeros).
struct Extent {
  int64_t Off = 0;
  int64_t Len = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

// Bytes the file system keeps inside its own record; shared, never changed.
using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// A scan may hold millions of these, so the fields are packed: texts are
// one pointer wide (a folder is shared by its files), the fixed vocabularies
// are one byte each, and the small fields sit together.
struct File {
  int ID = 0;
  found::Source Source = found::Source::Deleted;
  found::Chance Chance = found::Chance::Unknown;
  found::Kind Kind = found::Kind::None;  // settled by Finish unless the producer sets it
  bool System = false;
  // Hidden flags.
  bool Live = false;     // the file still exists on its volume
  bool Damaged = false;  // stored compressed or encrypted: not readable from its extents
  Extension Ext;
  base::Text Name;
  base::Text Dir;  // backslash-joined, relative to the volume root
  int64_t Size = 0;
  base::Time Modified;
  base::Time Created;
  base::Time Deleted;
  base::Text Note;
  // Hidden fields.
  std::vector<Extent> Extents;
  Bytes Resident;  // when set, the bytes themselves, and Extents is not used
  base::Text HostPath;
  base::Text Real;  // the actual folder\name on the volume when not Dir\Name
  // The NTFS file record number of the file; -1 for every other source
  // (FAT and exFAT have no such number, carved files no record).
  int64_t Record = -1;

  // Settles Ext, Kind (when None) and System (unless deep).
  void Finish();
  // Dir\Name, or Name when Dir is empty.
  std::string Path() const;
  // Sets Chance (and Note) from how many of the file's clusters are in use
  // by other files now: none "good", some "partial", all "lost".
  void RateClusters(int64_t used, int64_t total);
};

using FilePtr = std::shared_ptr<const File>;

void to_json(nlohmann::json& j, const File& f);

}  // namespace found
