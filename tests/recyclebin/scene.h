// The Recycle Bin scene the listing tests write (into a plain folder or a
// mounted volume) and what the listing must find in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fixtures/file_time.h"
#include "fixtures/tools.h"
#include "recyclebin/recyclebin.h"

namespace recyclebin_test {

namespace fs = std::filesystem;

using fixtures::RandomBytes;

constexpr int64_t kDeletedUnix = 1700000000;

inline uint64_t FileTimeOf(int64_t unix) { return uint64_t(unix + 11644473600) * 10000000; }

inline void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> Utf16(const std::string& ascii) {
  std::vector<uint8_t> out;
  for (char c : ascii) out.insert(out.end(), {uint8_t(c), 0});
  return out;
}

// A version 2 record: the path's units follow the length; claim overrides
// the length field (units, NUL included).
inline std::vector<uint8_t> RecordV2(const std::string& path, int claim = -1) {
  std::vector<uint8_t> units = Utf16(path);
  bool withNul = claim < 0;
  if (withNul) units.insert(units.end(), {0, 0});
  std::vector<uint8_t> b(28, 0);
  Put64(b, 0, 2);
  Put64(b, 8, 1234);
  Put64(b, 16, FileTimeOf(kDeletedUnix));
  uint32_t n = claim < 0 ? uint32_t(units.size() / 2) : uint32_t(claim);
  for (int i = 0; i < 4; i++) b[24 + size_t(i)] = uint8_t(n >> (8 * i));
  b.insert(b.end(), units.begin(), units.end());
  return b;
}

// A version 1 record: a 520-byte NUL-padded path field.
inline std::vector<uint8_t> RecordV1(const std::string& path) {
  std::vector<uint8_t> b(544, 0);
  Put64(b, 0, 1);
  Put64(b, 16, FileTimeOf(kDeletedUnix));
  std::vector<uint8_t> units = Utf16(path);
  std::copy(units.begin(), units.end(), b.begin() + 24);
  return b;
}

// Where the scene is written: a plain folder or a mounted volume.
struct Writer {
  std::function<void(const std::string&, const std::vector<uint8_t>&)> file;
  std::function<void(const std::string&)> dir;
};

// The Recycle Bin of two users; the user folder names are SIDs.
inline void Fill(const Writer& w) {
  const std::string u = "$Recycle.Bin/S-1-5-21-1001/";
  w.file(u + "$IA1B2C3.docx", RecordV2("D:\\Projects\\Report.docx"));
  w.file(u + "$RA1B2C3.docx", RandomBytes(1000, 1));
  w.file(u + "$IV1OLD1.txt", RecordV1("D:\\Notes\\old.txt"));
  w.file(u + "$RV1OLD1.txt", RandomBytes(10, 2));
  w.file(u + "$IFOLDER1", RecordV2("D:\\Old"));
  w.file(u + "$RFOLDER1/a.txt", RandomBytes(20, 3));
  w.file(u + "$RFOLDER1/sub/b.txt", RandomBytes(30, 4));
  w.file(u + "$INET0001.txt", RecordV2("\\\\server\\share\\x.txt"));
  w.file(u + "$RNET0001.txt", RandomBytes(40, 5));
  w.file(u + "$IGONE001.txt", RecordV2("D:\\gone.txt"));  // its $R is missing
  w.file(u + "$I1.txt", RecordV2("D:\\seven.txt"));       // a 7-byte name
  w.file(u + "$R1.txt", RandomBytes(5, 6));
  w.dir(u + "$IDIR0001");                                  // a folder, not a record
  w.file(u + "$RDIR0001", RandomBytes(5, 7));
  // 29 units present: a length of 30 is one unit short and accepted, 31 is not.
  const std::string p29 = "D:\\Cut\\" + std::string(18, 'n') + ".txt";
  w.file(u + "$ICUT0030.txt", RecordV2(p29, 30));
  w.file(u + "$RCUT0030.txt", RandomBytes(50, 8));
  w.file(u + "$ICUT0031.txt", RecordV2(p29, 31));
  w.file(u + "$RCUT0031.txt", RandomBytes(50, 9));
  std::vector<uint8_t> big = RecordV2("D:\\big.txt");
  big.resize(65537);
  w.file(u + "$IBIG0001.txt", big);
  w.file(u + "$RBIG0001.txt", RandomBytes(5, 10));
  w.file("$Recycle.Bin/S-1-5-21-1002/$iLOWER1.jpg", RecordV2("E:\\Pictures\\cat.jpg"));
  w.file("$Recycle.Bin/S-1-5-21-1002/$RLOWER1.jpg", RandomBytes(60, 11));
  w.file("$Recycle.Bin/desktop.ini", RandomBytes(10, 12));
}

struct Want {
  std::string dir, name, host;
  int64_t size;
};

inline void Check(const std::string& root) {
  auto files = recyclebin::List(root + "/$Recycle.Bin", 20000);
  const std::string u = root + "/$Recycle.Bin/S-1-5-21-1001/";
  const std::vector<Want> want = {
      {"Projects", "Report.docx", u + "$RA1B2C3.docx", 1000},
      {"Cut", std::string(18, 'n') + ".txt", u + "$RCUT0030.txt", 50},
      {"Old", "a.txt", u + "$RFOLDER1/a.txt", 20},
      {"Old\\sub", "b.txt", u + "$RFOLDER1/sub/b.txt", 30},
      {"\\\\server\\share", "x.txt", u + "$RNET0001.txt", 40},
      {"Notes", "old.txt", u + "$RV1OLD1.txt", 10},
      {"Pictures", "cat.jpg", root + "/$Recycle.Bin/S-1-5-21-1002/$RLOWER1.jpg", 60},
  };
  ASSERT_EQ(files.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    const found::File& f = files[i];
    EXPECT_EQ(f.Dir, want[i].dir) << i;
    EXPECT_EQ(f.Name, want[i].name) << i;
    EXPECT_EQ(f.HostPath, want[i].host) << i;
    EXPECT_EQ(f.Size, want[i].size) << i;
    EXPECT_EQ(found::TextOf(f.Source), "recycle");
    EXPECT_EQ(found::TextOf(f.Chance), "good");
    EXPECT_EQ(f.Deleted.Unix(), kDeletedUnix);
    EXPECT_TRUE(f.Extents.empty());
    EXPECT_FALSE(f.Resident != nullptr);
    EXPECT_EQ(f.Modified.Unix(), fixtures::ModifiedUnix(f.HostPath.str()));
    EXPECT_EQ(fixtures::ReadFile(f.HostPath.str()).size(), size_t(f.Size));
  }
}

inline Writer FolderWriter(const fs::path& base) {
  return {[base](const std::string& p, const std::vector<uint8_t>& b) {
            fs::create_directories((base / p).parent_path());
            fixtures::WriteFile((base / p).string(), b);
          },
          [base](const std::string& p) { fs::create_directories(base / p); }};
}

}  // namespace recyclebin_test
