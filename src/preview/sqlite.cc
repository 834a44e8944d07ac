// SQLite databases: the list of their tables with the number of rows in
// each, read page by page from the file's bytes (the database is never
// opened). The schema is the table b-tree whose root is page 1; each of its
// rows names a table and its root page; a table's rows are the cells of the
// leaf pages below that root.
#include <algorithm>
#include <unordered_set>

#include "base/bytes.h"
#include "preview/handlers.h"

namespace preview {

namespace {

constexpr int kMaxTables = 60;
constexpr int64_t kMaxPages = 200000;  // pages visited over all tables
constexpr int kMaxDepth = 32;

struct varint {
  uint64_t value = 0;
  size_t length = 0;  // 0 when the bytes run out
};

varint readVarint(base::ByteSpan b, size_t at) {
  varint v;
  for (size_t i = 0; i < 9 && at + i < b.size(); i++) {
    const uint8_t c = b[at + i];
    if (i == 8) {
      v.value = v.value << 8 | c;
      v.length = 9;
      return v;
    }
    v.value = v.value << 7 | (c & 0x7F);
    if (!(c & 0x80)) {
      v.length = i + 1;
      return v;
    }
  }
  return {};
}

class db {
 public:
  db(vol::ReaderAt& r, int64_t size, int64_t page, int64_t usable)
      : r_(r), size_(size), page_(page), usable_(usable) {}

  bool damaged = false;
  int64_t visited = 0;

  std::vector<uint8_t> page(uint64_t n) {
    if (n < 1 || int64_t(n) > size_ / page_) {
      damaged = true;
      return {};
    }
    std::vector<uint8_t> b = readSome(r_, int64_t(n - 1) * page_, size_t(page_));
    if (int64_t(b.size()) < page_) damaged = true;
    return b;
  }

  // Calls f(page bytes, cell offset) for every cell of the leaf pages of the
  // table b-tree with the given root.
  template <class F>
  void leaves(uint64_t root, F f) {
    std::unordered_set<uint64_t> seen;
    walk(root, 0, seen, f);
  }

  // The local part of a table leaf cell's payload.
  base::ByteSpan payload(base::ByteSpan p, size_t cell) const {
    const varint size = readVarint(p, cell);
    if (!size.length) return {};
    const varint rowid = readVarint(p, cell + size.length);
    if (!rowid.length) return {};
    const size_t start = cell + size.length + rowid.length;
    const uint64_t u = uint64_t(usable_), x = u - 35;
    uint64_t local = size.value;
    if (size.value > x) {
      const uint64_t m = (u - 12) * 32 / 255 - 23;
      const uint64_t k = m + (size.value - m) % (u - 4);
      local = k <= x ? k : m;
    }
    if (start > p.size()) return {};
    return p.subspan(start, size_t(std::min<uint64_t>(local, p.size() - start)));
  }

 private:
  template <class F>
  void walk(uint64_t n, int depth, std::unordered_set<uint64_t>& seen, F& f) {
    if (depth > kMaxDepth || visited >= kMaxPages || !seen.insert(n).second) {
      damaged = damaged || depth > kMaxDepth;
      return;
    }
    visited++;
    const std::vector<uint8_t> p = page(n);
    if (p.empty()) return;
    const size_t h = n == 1 ? 100 : 0;  // page 1 starts with the file header
    if (!base::InBounds(p, h, 8)) return;
    const uint8_t type = p[h];
    const size_t cells = base::U16be(p, h + 3);
    if (type == 0x0D) {
      for (size_t i = 0; i < cells; i++) {
        const size_t ptr = h + 8 + 2 * i;
        if (!base::InBounds(p, ptr, 2)) break;
        f(base::ByteSpan(p), size_t(base::U16be(p, ptr)));
      }
    } else if (type == 0x05) {
      for (size_t i = 0; i < cells; i++) {
        const size_t ptr = h + 12 + 2 * i;
        if (!base::InBounds(p, ptr, 2)) break;
        walk(base::U32be(p, base::U16be(p, ptr)), depth + 1, seen, f);
      }
      walk(base::U32be(p, h + 8), depth + 1, seen, f);
    } else {
      damaged = true;
    }
  }

  vol::ReaderAt& r_;
  int64_t size_, page_, usable_;
};

struct schemaRow {
  std::string type, name;
  uint64_t root = 0;
};

// The type, name and root page of a schema record.
schemaRow readSchema(base::ByteSpan rec) {
  schemaRow row;
  const varint hs = readVarint(rec, 0);
  if (!hs.length || hs.value > rec.size()) return row;
  size_t h = hs.length, body = size_t(hs.value);
  for (int col = 0; col < 4 && h < hs.value; col++) {
    const varint t = readVarint(rec, h);
    if (!t.length) return row;
    h += t.length;
    static constexpr size_t ints[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    const size_t len = t.value < 10 ? ints[t.value] : t.value >= 12 ? size_t((t.value - 12) / 2) : 0;
    if (body + len > rec.size()) return row;
    base::ByteSpan v = rec.subspan(body, len);
    if (col == 0 && t.value >= 13 && t.value % 2) row.type.assign(v.begin(), v.end());
    if (col == 1 && t.value >= 13 && t.value % 2) row.name.assign(v.begin(), v.end());
    if (col == 3 && t.value >= 1 && t.value <= 6)
      for (uint8_t c : v) row.root = row.root << 8 | c;
    if (col == 3 && (t.value == 8 || t.value == 9)) row.root = t.value - 8;
    body += len;
  }
  return row;
}

}  // namespace

Preview sqliteTables(vol::ReaderAt& r, int64_t size) {
  std::vector<uint8_t> head = readSome(r, 0, 100);
  if (head.size() < 100 || !base::HasAt(head, 0, std::string_view("SQLite format 3\0", 16)))
    return info("damaged", "The database is damaged: its header could not be read.");
  const int64_t field = base::U16be(head, 16);
  const int64_t pageSize = field == 1 ? 65536 : field;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) || head[20] > pageSize - 480)
    return info("damaged", "The database is damaged: its header could not be read.");
  db d(r, size, pageSize, pageSize - head[20]);

  std::vector<schemaRow> tables;
  d.leaves(1, [&](base::ByteSpan p, size_t cell) {
    schemaRow row = readSchema(d.payload(p, cell));
    if (row.type == "table" && row.root > 0 && !row.name.starts_with("sqlite_")) tables.push_back(row);
  });
  if (tables.empty() && d.damaged)
    return info("damaged", "The database is damaged: its list of tables could not be read.");

  std::vector<Fact> facts{{"Format", "SQLite"}, {"Tables", std::to_string(tables.size())}};
  for (size_t i = 0; i < tables.size() && i < size_t(kMaxTables); i++) {
    int64_t rows = 0;
    d.leaves(tables[i].root, [&](base::ByteSpan, size_t) { rows++; });
    facts.push_back({tables[i].name, std::to_string(rows) + (rows == 1 ? " row" : " rows")});
  }
  if (d.damaged)
    return info("damaged", "The database is damaged: some of its pages could not be read.", facts);
  return info("ok", "The database's tables can be read.", facts);
}

}  // namespace preview
