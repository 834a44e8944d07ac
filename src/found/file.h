// The found file: the one record every finder produces.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/time.h"

namespace found {

// One piece of a file's data, in file order. Off < 0 marks a hole (zeros).
struct Extent {
  int64_t Off = 0;
  int64_t Len = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

struct File {
  int ID = 0;
  std::string Name;
  std::string Dir;  // backslash-joined, relative to the volume root
  int64_t Size = 0;
  base::Time Modified;
  base::Time Created;
  base::Time Deleted;
  std::string Source;  // deleted, recycle, recycle-empty, partition, deep, restore
  std::string Chance;  // good, partial, lost, unknown
  std::string Kind;    // photo, document, video, audio, archive, program, other
  std::string Ext;
  bool System = false;
  std::string Note;
  // Hidden fields.
  std::vector<Extent> Extents;
  std::optional<std::vector<uint8_t>> Resident;
  std::string HostPath;
  int64_t Record = 0;
  std::string Real;
  bool Live = false;
  bool Damaged = false;

  // Settles Ext, Kind (when empty) and System (unless deep).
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
