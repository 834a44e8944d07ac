// SQLite databases: a 100-byte header whose page size (at 16; 1 means
// 65,536) times its page count (at 28) is the file's length. The count is
// trusted only when the change counter (at 24) equals the number the count
// was written with (at 92): older writers left it stale.
#include "carve/validators.h"

namespace carve {

int64_t sqlite(reader& rd, int64_t off) {
  Bytes h = rd.at(off, 100);
  if (h.size() < 100 || !base::HasAt(h, 0, std::string_view("SQLite format 3\0", 16))) return 0;
  const uint32_t field = base::U16be(h, 16);
  const int64_t page = field == 1 ? 65536 : field;
  if (page < 512 || (page & (page - 1)) != 0) return 0;
  // File format numbers 1 or 2, and the fixed payload fractions.
  if (h[18] < 1 || h[18] > 2 || h[19] < 1 || h[19] > 2 || h[21] != 64 || h[22] != 32 || h[23] != 32)
    return 0;
  const int64_t pages = base::U32be(h, 28);
  if (pages < 1 || base::U32be(h, 24) != base::U32be(h, 92)) return 0;
  if (pages > maxSQLite / page) return 0;
  return page * pages;
}

}  // namespace carve
