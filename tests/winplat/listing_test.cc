// The shadow-copy listing, volume names in final paths and the default target.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "winplat/listing.h"

namespace {

// This name is lower case while the output below spells it in upper case, so matching must ignore
// case.
const std::string kVol = "\\\\?\\volume{0b1c5a4e-1111-2222-3333-444455556666}\\";

TEST(ShadowCopies, LinesOfTheVolumeInOrder) {
  // The output mixes CRLF and LF line ends and pads the last line with blanks. Of its five lines,
  // only the first and the last name this volume with three fields and a readable time, so two
  // points come back, in line order.
  std::string out =
      "\xEF\xBB\xBF"
      "\\\\?\\Volume{0B1C5A4E-1111-2222-3333-444455556666}\\|\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3|"
      "2025-03-01T09:30:15.1234567Z\r\n"
      "\\\\?\\Volume{99999999-1111-2222-3333-444455556666}\\|\\\\?\\GLOBALROOT\\Device\\Other|2025-03-02T00:00:00Z\n"
      + kVol + "|only two\n"
      + kVol + "|\\\\?\\GLOBALROOT\\Device\\Bad|yesterday\n"
      "  " + kVol + "|\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7|2025-03-05T18:00:00+01:00  \n";
  auto points = winplat::ParseShadowCopies(out, kVol);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].Device, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3");
  EXPECT_EQ(base::Rfc3339(points[0].Created), "2025-03-01T09:30:15.1234567Z");
  EXPECT_EQ(points[1].Device, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7");
  // The offset is applied, so 18:00 at +01:00 is stored as 17:00 UTC.
  EXPECT_EQ(base::Rfc3339(points[1].Created), "2025-03-05T17:00:00Z");
  // Empty output gives no points.
  EXPECT_TRUE(winplat::ParseShadowCopies("", kVol).empty());
}

TEST(FinalPath, VolumeName) {
  // The volume part is cut after its closing brace and backslash and lower-cased to match kVol. A
  // drive-letter path or a cut-short name gives an empty string.
  EXPECT_EQ(winplat::VolumeOfFinalPath("\\\\?\\Volume{0B1C5A4E-1111-2222-3333-444455556666}\\Users\\x"), kVol);
  EXPECT_EQ(winplat::VolumeOfFinalPath(kVol), kVol);
  EXPECT_EQ(winplat::VolumeOfFinalPath("\\\\?\\C:\\Users"), "");
  EXPECT_EQ(winplat::VolumeOfFinalPath("\\\\?\\Volume{0B1C5A4E"), "");
}

// The GUID uses only the first character of the letter. Disk is the first of the disks, or -1 when
// there are none.
vol::Drive volume(const std::string& letter, std::vector<int> disks, std::string fs = "NTFS") {
  vol::Drive d;
  d.Kind = "volume";
  d.ID = "vol:" + letter;
  d.Letter = letter;
  d.FS = fs;
  d.GUID = "\\\\?\\volume{" + letter.substr(0, 1) + "}\\";
  d.Disks = std::move(disks);
  d.Disk = d.Disks.empty() ? -1 : d.Disks[0];
  return d;
}

TEST(DefaultTarget, MostFreeSpaceAwayFromTheScannedDrive) {
  std::vector<vol::Drive> drives = {volume("C:", {0}), volume("D:", {1}), volume("E:", {1}), volume("F:", {2}, "RAW"),
                                    volume("G:", {2})};
  // F: has the most free space but is RAW, and it is never picked.
  std::map<std::string, int64_t> free = {{"C:\\", 100}, {"D:\\", 900}, {"E:\\", 500}, {"F:\\", 5000}, {"G:\\", 100}};
  auto freeOf = [&](const std::string& root) { return free[root]; };
  base::Time now = base::Time::Now();
  base::Civil c = base::LocalCivil(now);
  char folder[32];
  // The expected folder name is built from the local time of now, which PickDefaultTarget appends
  // under the chosen root.
  std::snprintf(folder, sizeof folder, "%04d-%02d-%02d %02d-%02d", int(c.year), c.month, c.day, c.hour, c.min);

  // Scanning C: picks D: with 900.
  EXPECT_EQ(winplat::PickDefaultTarget(drives, drives[0], freeOf, now), std::string("D:\\Velmarine Recovered\\") + folder);
  // Scanning the volume D: skips only D: itself, so E: on the same disk wins with 500.
  EXPECT_EQ(winplat::PickDefaultTarget(drives, drives[1], freeOf, now), std::string("E:\\Velmarine Recovered\\") + folder);
  vol::Drive disk1;
  disk1.Kind = "disk";
  disk1.ID = "disk:1";
  disk1.Disk = 1;
  // Every volume of the scanned disk is skipped; a tie keeps letter order.
  EXPECT_EQ(winplat::PickDefaultTarget(drives, disk1, freeOf, now), std::string("C:\\Velmarine Recovered\\") + folder);
  // With only the scanned volume listed there is no candidate, and the answer is empty.
  EXPECT_EQ(winplat::PickDefaultTarget({drives[0]}, drives[0], freeOf, now), "");
}

}  // namespace
