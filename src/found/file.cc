/*
 * Maps the record's enums to and from their JSON texts, finishes and rates a found file, and
 * writes it as JSON. The text tables are indexed by enum value, so their order must match the enum
 * declarations. Finish sets Ext first because Kind and System are both derived from it.
 */
#include "found/file.h"

#include <array>
#include <ostream>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "found/kinds.h"

namespace found {

namespace {

constexpr std::array<std::string_view, 6> kSources = {"deleted", "recycle", "recycle-empty",
                                                      "partition", "deep", "restore"};
constexpr std::array<std::string_view, 4> kChances = {"good", "partial", "lost", "unknown"};
constexpr std::array<std::string_view, 8> kKinds = {"",      "photo",   "document", "video",
                                                    "audio", "archive", "program",  "other"};

// The value whose text is t, searching the table of texts.
template <class E, size_t N>
std::optional<E> named(const std::array<std::string_view, N>& texts, std::string_view t) {
  // Empty texts are skipped, so "" never names Kind::None.
  for (size_t i = 0; i < N; i++)
    if (!texts[i].empty() && texts[i] == t) return E(i);
  return std::nullopt;
}

}  // namespace

// at throws std::out_of_range for a value past the table instead of reading beyond it.
std::string_view TextOf(Source s) { return kSources.at(size_t(s)); }
std::string_view TextOf(Chance c) { return kChances.at(size_t(c)); }
std::string_view TextOf(Kind k) { return kKinds.at(size_t(k)); }
std::optional<Source> SourceNamed(std::string_view t) { return named<Source>(kSources, t); }
std::optional<Chance> ChanceNamed(std::string_view t) { return named<Chance>(kChances, t); }
std::optional<Kind> KindNamed(std::string_view t) { return named<Kind>(kKinds, t); }
std::ostream& operator<<(std::ostream& os, Source s) { return os << TextOf(s); }
std::ostream& operator<<(std::ostream& os, Chance c) { return os << TextOf(c); }
std::ostream& operator<<(std::ostream& os, Kind k) { return os << TextOf(k); }
std::ostream& operator<<(std::ostream& os, const Extension& e) { return os << e.view(); }

void File::Finish() {
  Ext = Extension(ExtOf(Name));
  if (Kind == found::Kind::None) Kind = KindOf(Ext);
  // Deep-carved files keep whatever System their producer set.
  if (Source != found::Source::Deep) System = IsSystem(Dir, Name, Ext);
}

std::string File::Path() const { return Dir.empty() ? Name.str() : Dir + "\\" + Name; }

// Example: used 1 of total 3 gives Partial with (100 + 1) / 3 = 33%, and used 2 gives (200 + 1) /
// 3 = 67%. Used at or above total gives Lost, and no clusters or none used gives Good.
void File::RateClusters(int64_t used, int64_t total) {
  if (total <= 0 || used <= 0) {
    Chance = found::Chance::Good;
  } else if (used < total) {
    Chance = found::Chance::Partial;
    Note = base::Sprintf("About %d%% of it was overwritten by newer files.",
                         (used * 100 + total / 2) / total);
  } else {
    Chance = found::Chance::Lost;
    Note = "Its space was reused by newer files.";
  }
}

// Extents, Resident, HostPath, Real, Record and the Live and Damaged flags are not written, and
// note is left out when it is empty.
void to_json(nlohmann::json& j, const File& f) {
  j = nlohmann::json::object();
  j["id"] = f.ID;
  j["name"] = f.Name.view();
  j["dir"] = f.Dir.view();
  j["size"] = f.Size;
  j["modified"] = base::Rfc3339(f.Modified);
  j["created"] = base::Rfc3339(f.Created);
  j["deleted"] = base::Rfc3339(f.Deleted);
  j["source"] = TextOf(f.Source);
  j["chance"] = TextOf(f.Chance);
  j["kind"] = TextOf(f.Kind);
  j["ext"] = f.Ext.view();
  j["system"] = f.System;
  if (!f.Note.empty()) j["note"] = f.Note.view();
}

}  // namespace found
