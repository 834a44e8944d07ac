// The platform on real loop devices: NTFS (ntfs-3g) and exFAT (exfat-fuse)
// mounted through FUSE, and an unmounted FAT32 volume. The platform sees a
// mount table with only our mounts, so the machine's own drives do not
// compete for the default target.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures/tools.h"
#include "linuxplat/platform.h"
#include "loop_fixture.h"

namespace {

namespace fs = std::filesystem;

// Built once for the whole suite. Members are destroyed in reverse order of declaration, so
// exfatMnt and ntfsMnt unmount before the fat, exfat and ntfs loops detach, and tmp, which holds
// the images and mount folders, goes last. error stays empty only when every setup step succeeded.
struct World {
  fixtures::TempDir tmp;
  std::unique_ptr<lptest::Loop> ntfs, exfat, fat;
  std::unique_ptr<lptest::FuseMount> ntfsMnt, exfatMnt;
  std::string mountinfo;
  std::string error;
};

// SetUpTestSuite creates this even when setup fails, so SetUp can always read world->error.
World* world = nullptr;

// Linear search by ID that returns nullptr when no drive matches, so callers assert before they
// dereference.
const vol::Drive* byID(const std::vector<vol::Drive>& l, const std::string& id) {
  for (const vol::Drive& d : l)
    if (d.ID == id) return &d;
  return nullptr;
}

// df's figures for a mounted folder: size, used, available.
std::vector<int64_t> df(const std::string& dir) {
  // -B1 reports bytes and tail -1 drops df's header row. The folder is quoted because the NTFS
  // mount folder's name holds a space.
  fixtures::RunResult r = fixtures::Run("df -B1 --output=size,used,avail '" + dir + "' | tail -1");
  std::istringstream in(r.out);
  // Each figure stays -1 when df's output cannot be parsed, so a failed df shows up as a mismatch.
  int64_t a = -1, b = -1, c = -1;
  in >> a >> b >> c;
  return {a, b, c};
}

class LoopVolumes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world = new World;
    World& w = *world;
    // Missing privileges or tools are recorded in error instead of failing, so every test skips
    // with that text.
    if (!lptest::CanUseLoop() || !lptest::CanUseFuse() || !fixtures::HaveTool("mkntfs") ||
        !fixtures::HaveTool("ntfs-3g") || !fixtures::HaveTool("mount.exfat-fuse") ||
        !fixtures::HaveTool("mkfs.exfat")) {
      w.error = "needs root, loop devices, FUSE, ntfs-3g and exfat-fuse";
      return;
    }
    std::string ni = w.tmp / "ntfs.img", ei = w.tmp / "exfat.img", fi = w.tmp / "fat.img";
    // Sizes are in bytes: 24 << 20 is 25165824 (24 MiB), and 48 << 20 and 40 << 20 work the same
    // way. The listing test compares disk sizes against these same figures.
    if (!lptest::MakeImage(ni, 24 << 20, "mkntfs -F -Q -q -L NTLBL") ||
        !lptest::MakeImage(ei, 48 << 20, "mkfs.exfat -L EXLBL") ||
        !lptest::MakeImage(fi, 40 << 20, "mkfs.vfat -F 32 -n FATLBL")) {
      w.error = "mkfs failed";
      return;
    }
    w.ntfs = std::make_unique<lptest::Loop>(ni, false);
    w.exfat = std::make_unique<lptest::Loop>(ei, false);
    // Writable on purpose: the test proves nothing writes to it.
    w.fat = std::make_unique<lptest::Loop>(fi, false);
    if (!w.ntfs->ok() || !w.exfat->ok() || !w.fat->ok()) {
      w.error = "losetup failed: " + w.ntfs->error() + w.exfat->error() + w.fat->error();
      return;
    }
    // The folder "ntfs mnt" contains a space, which the mount table writes escaped as \040.
    w.ntfsMnt = std::make_unique<lptest::FuseMount>("ntfs-3g", w.ntfs->dev(), w.tmp / "ntfs mnt");
    w.exfatMnt = std::make_unique<lptest::FuseMount>("mount.exfat-fuse", w.exfat->dev(), w.tmp / "exfat");
    if (!w.ntfsMnt->ok() || !w.exfatMnt->ok()) {
      w.error = "mount failed: " + w.ntfsMnt->error() + w.exfatMnt->error();
      return;
    }
    // Keeps only the mountinfo lines that mention the temp folder, so the platform sees these two
    // FUSE mounts and not the machine's own. The filtered copy is written to a file that
    // Options.mountinfo points at.
    std::ifstream in("/proc/self/mountinfo");
    std::string line, keep;
    std::string mark = w.tmp.path().string();
    while (std::getline(in, line))
      if (line.find(mark) != std::string::npos) keep += line + "\n";
    w.mountinfo = w.tmp / "mountinfo";
    std::ofstream(w.mountinfo) << keep;
  }
  static void TearDownTestSuite() {
    delete world;  // unmounts, then detaches
    world = nullptr;
  }
  void SetUp() override {
    // When suite setup has failed, each test skips with the reason it recorded.
    if (!world->error.empty()) GTEST_SKIP() << world->error;
    linuxplat::Options o;
    o.mountinfo = world->mountinfo;
    pf = std::make_unique<linuxplat::Platform>(o);
    // Each test gets a fresh Platform and drive list built from the filtered mount table.
    auto l = pf->Drives({});
    ASSERT_TRUE(l);
    list = *l;
  }
  const vol::Drive& vol(const lptest::Loop& l) {
    // Volume IDs are "vol:" plus the loop name, e.g. "vol:loop3" for /dev/loop3. A missing entry
    // throws, so the test errors instead of dereferencing null.
    const vol::Drive* d = byID(list, "vol:" + l.name());
    if (!d) throw std::runtime_error("not listed: " + l.name());
    return *d;
  }

  std::unique_ptr<linuxplat::Platform> pf;
  std::vector<vol::Drive> list;
};

TEST_F(LoopVolumes, ListedWithFileSystemLabelAndMountPoint) {
  // letter holds the expected mount folder; an empty letter means the volume is unmounted.
  struct Case {
    const lptest::Loop* loop;
    std::string fs, label, letter;
    int64_t imageSize;
  };
  const World& w = *world;
  const std::vector<Case> cases = {
      {w.ntfs.get(), "NTFS", "NTLBL", w.ntfsMnt->dir(), 24 << 20},
      {w.exfat.get(), "exFAT", "EXLBL", w.exfatMnt->dir(), 48 << 20},
      {w.fat.get(), "FAT32", "FATLBL", "", 40 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop->name());
    const vol::Drive& v = vol(*c.loop);
    EXPECT_EQ(v.Kind, "volume");
    EXPECT_EQ(v.FS, c.fs);
    EXPECT_EQ(v.Label, c.label);
    EXPECT_EQ(v.Letter, c.letter);
    EXPECT_EQ(v.Path, c.loop->dev());
    EXPECT_EQ(v.Bus, "Virtual");
    // The unmounted FAT volume reports the whole image as its size and -1 for used. Mounted
    // volumes must match df's size and used bytes.
    if (c.letter.empty()) {
      EXPECT_EQ(v.Size, c.imageSize);
      EXPECT_EQ(v.Used, -1);
    } else {
      std::vector<int64_t> figures = df(c.letter);
      EXPECT_EQ(v.Size, figures[0]);
      EXPECT_EQ(v.Used, figures[1]);
    }
    // Its disk: the whole loop device, with the kernel's size.
    ASSERT_EQ(v.Disks.size(), 1u);
    // A volume's Disk number leads to its disk entry under the ID "disk:N".
    const vol::Drive* disk = byID(list, "disk:" + std::to_string(v.Disk));
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->Size, c.imageSize);
    EXPECT_EQ(disk->Path, c.loop->dev());
    // The disk's Volumes text is the mount folder when the volume is mounted, and the loop's name
    // otherwise.
    EXPECT_EQ(disk->Volumes, c.letter.empty() ? c.loop->name() : c.letter);
  }
}

TEST_F(LoopVolumes, WhereAndFreeSpaceAgreeWithTheMountTable) {
  const vol::Drive& n = vol(*world->ntfs);
  // Leading and trailing blanks are ignored, and the folders below the mount need not exist. The
  // path still resolves to the NTFS volume and its disks.
  vol::Where wh = pf->Where("  " + world->ntfsMnt->dir() + "/Velmarine Recovered/new/deeper ");
  EXPECT_EQ(wh.ID, n.ID);
  EXPECT_EQ(wh.Disks, n.Disks);
  EXPECT_EQ(pf->Where(world->exfatMnt->dir()).ID, vol(*world->exfat).ID);
  // Empty, blank and relative paths resolve to no volume.
  for (const char* p : {"", "   ", "relative/folder"}) EXPECT_EQ(pf->Where(p).ID, "") << p;
  // The temp folder contains both mounts but lies on neither of them, and the filtered table lists
  // no mount for it.
  EXPECT_EQ(pf->Where(world->tmp.path().string()).ID, "");  // on no listed volume

  // A path that does not exist yet reports the free bytes of the mount it would fall under, which
  // is df's available column.
  EXPECT_EQ(pf->FreeSpace(world->ntfsMnt->dir() + "/missing/deeper"), df(world->ntfsMnt->dir())[2]);
  EXPECT_EQ(pf->FreeSpace(world->exfatMnt->dir()), df(world->exfatMnt->dir())[2]);
  EXPECT_EQ(pf->FreeSpace(""), -1);
}

TEST_F(LoopVolumes, DefaultTargetAvoidsTheScannedDriveAndItsDisk) {
  const vol::Drive& n = vol(*world->ntfs);
  const vol::Drive& e = vol(*world->exfat);
  const vol::Drive& f = vol(*world->fat);
  // True when target is the recovery folder directly under mount, followed by exactly 16 more
  // characters. Only the length of that last part is checked, not its content.
  auto under = [](const std::string& target, const std::string& mount) {
    std::string prefix = mount + "/Velmarine Recovered/";
    return target.rfind(prefix, 0) == 0 && target.size() == prefix.size() + 16;  // "2025-03-07 14-05"
  };
  // Scanning one FUSE volume sends the results to the other one.
  EXPECT_TRUE(under(pf->DefaultTarget(n), e.Letter)) << pf->DefaultTarget(n);
  EXPECT_TRUE(under(pf->DefaultTarget(e), n.Letter)) << pf->DefaultTarget(e);
  // Both are candidates for the unmounted FAT volume: the one with most free space wins.
  std::string best = pf->FreeSpace(e.Letter) > pf->FreeSpace(n.Letter) ? e.Letter : n.Letter;
  // The comparison is strict, so on equal free space the NTFS mount is expected.
  EXPECT_TRUE(under(pf->DefaultTarget(f), best)) << pf->DefaultTarget(f);
  const vol::Drive* exDisk = byID(list, "disk:" + std::to_string(e.Disk));
  ASSERT_TRUE(exDisk);
  // Scanning the exFAT volume's whole disk rules out the volume on that disk too, which leaves the
  // NTFS mount.
  EXPECT_TRUE(under(pf->DefaultTarget(*exDisk), n.Letter));

  // With only the scanned volume mounted there is nowhere to go.
  std::ofstream(world->tmp / "only-ntfs") << "";
  linuxplat::Options o;
  o.mountinfo = world->tmp / "only-ntfs";
  linuxplat::Platform none(o);
  ASSERT_TRUE(none.Drives({}));
  // With no mount in its table, the platform has nowhere to put results and returns an empty
  // target.
  EXPECT_EQ(none.DefaultTarget(n), "");
}

// The user's home when it lies on another drive; a mount at the system's
// root is never suggested, however much room it has.
TEST_F(LoopVolumes, DefaultTargetPrefersTheHomeAndNeverTheRoot) {
  const vol::Drive& n = vol(*world->ntfs);
  const vol::Drive& e = vol(*world->exfat);
  const vol::Drive& f = vol(*world->fat);
  // The home folder is created inside the NTFS mount, so it lies on drive n.
  std::string home = n.Letter + "/home/someone";
  fs::create_directories(home);
  // The FAT volume is mounted at "/" as far as the platform can tell.
  std::vector<uint8_t> mounts = fixtures::ReadFile(world->mountinfo);
  // A mountinfo line with mount point "/" that carries the FAT volume's GUID and loop device. It
  // is appended to the filtered table so the platform treats that volume as mounted at the system
  // root.
  std::string rootLine = "999 1 " + f.GUID + " / / rw,relatime - vfat " + world->fat->dev() + " rw\n";
  std::string withRoot = world->tmp / "with-root";
  std::ofstream(withRoot) << std::string(mounts.begin(), mounts.end()) << rootLine;
  linuxplat::Options o;
  o.mountinfo = withRoot;
  o.home = home;
  linuxplat::Platform p(o);
  auto l = p.Drives({});
  ASSERT_TRUE(l);
  const vol::Drive* root = byID(*l, f.ID);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->Letter, "/");

  auto starts = [](const std::string& target, const std::string& dir) {
    return target.rfind(dir + "/Velmarine Recovered/", 0) == 0;
  };
  // When exFAT is scanned, the home folder on NTFS wins over the root mount whatever their free
  // space.
  EXPECT_TRUE(starts(p.DefaultTarget(e), home)) << p.DefaultTarget(e);
  // The home is on the scanned drive: the other mount, not "/".
  EXPECT_TRUE(starts(p.DefaultTarget(n), e.Letter)) << p.DefaultTarget(n);
  // Only the scanned drive and "/" are left: nothing to suggest.
  linuxplat::Options o2 = o;
  o2.home = "/nonexistent/home";
  // This table holds only the root line and the home folder does not exist, so neither the home
  // nor "/" can be offered.
  std::ofstream(world->tmp / "ntfs-and-root") << rootLine;
  o2.mountinfo = world->tmp / "ntfs-and-root";
  linuxplat::Platform q(o2);
  ASSERT_TRUE(q.Drives({}));
  EXPECT_EQ(q.DefaultTarget(n), "");
}

TEST_F(LoopVolumes, RecycleBinExistsAndHostFiles) {
  const vol::Drive& n = vol(*world->ntfs);
  const vol::Drive& e = vol(*world->exfat);
  const vol::Drive& f = vol(*world->fat);
  fs::create_directories(n.Letter + "/$RECYCLE.BIN");
  // A bin folder that already exists in this spelling is returned as it is.
  EXPECT_EQ(pf->RecycleBinRoot(n), n.Letter + "/$RECYCLE.BIN");
  // No bin folder was created on exFAT, and the expected result uses the "$Recycle.Bin" spelling.
  EXPECT_EQ(pf->RecycleBinRoot(e), e.Letter + "/$Recycle.Bin");
  EXPECT_EQ(pf->RecycleBinRoot(f), "");  // not mounted
  // A disk entry, an unmounted volume and a RAW file system all give an empty bin path.
  EXPECT_EQ(pf->RecycleBinRoot(*byID(list, "disk:" + std::to_string(n.Disk))), "");
  vol::Drive raw = n;
  raw.FS = "RAW";
  EXPECT_EQ(pf->RecycleBinRoot(raw), "");

  fs::create_directories(n.Letter + "/docs");
  std::vector<uint8_t> bytes = fixtures::RandomBytes(5000, 9);
  fixtures::WriteFile(n.Letter + "/docs/a.txt", bytes);
  fixtures::WriteFile(n.Letter + "/docs/empty", {});
  // Paths use backslashes and are relative to the volume root.
  EXPECT_TRUE(pf->Exists(n, "docs\\a.txt"));
  EXPECT_FALSE(pf->Exists(n, "docs\\b.txt"));
  // A path that climbs above the mount with ".." reports false instead of reaching outside the
  // volume.
  EXPECT_FALSE(pf->Exists(n, "docs\\..\\..\\..\\etc\\passwd"));
  EXPECT_FALSE(pf->Exists(f, "anything"));
  EXPECT_TRUE(pf->RestorePoints(n).empty());

  auto r = pf->OpenHost(n.Letter + "/docs/a.txt");
  ASSERT_TRUE(r) << r.error().text();
  std::vector<uint8_t> buf(6000);
  // The buffer is larger than the file, so the read returns the 5000 bytes together with an
  // end-of-file error.
  base::ReadResult got = (*r)->ReadAt(buf, 0);
  EXPECT_EQ(got.n, 5000u);
  EXPECT_TRUE(base::IsEof(got.err));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buf.begin()));
  auto empty = pf->OpenHost(n.Letter + "/docs/empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(base::IsEof((*empty)->ReadAt(buf, 0).err));
  auto missing = pf->OpenHost(n.Letter + "/docs/none");
  ASSERT_FALSE(missing);
  // The error text is "open", the path, then the system's message.
  EXPECT_EQ(missing.error().text(), "open " + n.Letter + "/docs/none: No such file or directory");
}

// Listing, opening and fully reading both the volume and its whole disk, twice over, must leave
// the FAT image byte for byte as before.
TEST_F(LoopVolumes, ListingOpeningAndReadingLeaveTheSourceUnchanged) {
  const lptest::Loop& loop = *world->fat;
  std::string image = world->tmp / "fat.img";
  std::vector<uint8_t> before = fixtures::ReadFile(image);
  for (int round = 0; round < 2; round++) {
    ASSERT_TRUE(pf->Drives({}));
    const vol::Drive& v = vol(loop);
    const vol::Drive* d = byID(list, "disk:" + std::to_string(v.Disk));
    ASSERT_TRUE(d);
    for (const vol::Drive* drive : {&v, d}) {
      auto dev = pf->Open(*drive);
      ASSERT_TRUE(dev) << dev.error().text();
      // The device size equals the image size, so the full read can be compared with the image
      // bytes. ReadFull and Close return errors, so false means success.
      std::vector<uint8_t> all(size_t((*dev)->Size()));
      EXPECT_FALSE(vol::ReadFull(**dev, all, 0));
      EXPECT_EQ(all, before);
      EXPECT_FALSE((*dev)->Close());
    }
  }
  // Flushes any writes the kernel may still hold before the image file is reread.
  fixtures::Run("sync");
  EXPECT_EQ(fixtures::ReadFile(image), before);
}

}  // namespace
