// What a file-list request asks for, read from its query parameters, and
// the test of one found file against it. Shared by the list, the ids and
// the tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/time.h"
#include "found/file.h"

namespace app {

struct filter {
  // Which files the "view" parameter keeps: all (also when absent), those of
  // one source (recycle keeps recycle-empty too), of one kind, or none (a
  // word that names neither).
  enum class by { all, source, recycle, kind, nothing };
  by view = by::all;
  found::Source source = found::Source::Deleted;
  found::Kind kind = found::Kind::Other;
  std::string folder;  // the folder to list, used when has is set
  bool has = false;    // a "folder" parameter was present (even empty)
  std::string q;       // search text, trimmed and lower-cased
  bool good = false;   // only good or unknown chances
  bool system = false; // include system files
  int64_t minSz = 0, maxSz = 0;  // 0 means no bound
  base::Time after, before;      // zero means no bound
};

// Reads the filter; now is the time the age choices count back from.
filter filterOf(const Request& r, base::Time now);
// Whether the file passes; the folder test only when withFolder.
bool match(const filter& f, const found::File& file, bool withFolder);

// Lower case for comparing names: ASCII and the common Latin, Greek and
// Cyrillic capitals.
std::string lowerText(std::string_view s);
// A decimal integer as strconv would read it; 0 when unreadable.
int64_t atoiOrZero(const std::string& s);

}  // namespace app
