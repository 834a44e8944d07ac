// Pieces of the PE reader that are tested on their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "carve/bytes.h"

namespace carve {

// Maps a virtual address to a file offset through the section table.
using MapFn = std::function<std::optional<int64_t>(uint32_t va)>;

// The end of an NSIS installer's data that starts at the first 512-byte
// boundary at or after end, or 0 when none is there.
int64_t nsisEnd(const AtFn& at, int64_t end);
// The total size an Inno Setup loader records in its resource section, or 0.
int64_t innoEnd(const AtFn& at, int64_t rsrcOff, int64_t rsrcSize);
// The version resource's bytes, found through the resource tree at base.
std::optional<Bytes> versionData(const AtFn& at, int64_t base, const MapFn& map);
// A value of the version resource's string table; empty when absent.
std::string verString(base::ByteSpan data, std::string_view key);

}  // namespace carve
