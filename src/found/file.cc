#include "found/file.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "found/kinds.h"

namespace found {

void File::Finish() {
  Ext = ExtOf(Name);
  if (Kind.empty()) Kind = KindOf(Ext);
  if (Source != "deep") System = IsSystem(Dir, Name);
}

std::string File::Path() const { return Dir.empty() ? Name : Dir + "\\" + Name; }

void File::RateClusters(int64_t used, int64_t total) {
  if (total <= 0 || used <= 0) {
    Chance = "good";
  } else if (used < total) {
    Chance = "partial";
    Note = base::Sprintf("About %d%% of it was overwritten by newer files.",
                         (used * 100 + total / 2) / total);
  } else {
    Chance = "lost";
    Note = "Its space was reused by newer files.";
  }
}

void to_json(nlohmann::json& j, const File& f) {
  j = nlohmann::json::object();
  j["id"] = f.ID;
  j["name"] = f.Name;
  j["dir"] = f.Dir;
  j["size"] = f.Size;
  j["modified"] = base::Rfc3339(f.Modified);
  j["created"] = base::Rfc3339(f.Created);
  j["deleted"] = base::Rfc3339(f.Deleted);
  j["source"] = f.Source;
  j["chance"] = f.Chance;
  j["kind"] = f.Kind;
  j["ext"] = f.Ext;
  j["system"] = f.System;
  if (!f.Note.empty()) j["note"] = f.Note;
}

}  // namespace found
