/*
 * Tests linuxplat::Platform's drive listing and opening on a fake machine. FakeMachine builds a
 * sysfs tree, a dev folder of image files that Open and the file system probes read, and a
 * mountinfo file, all under a temporary folder. FakeQueries answers health questions from maps
 * keyed by device name and counts them. The listing tests check order, disk numbers kept across
 * listings, how bus, media, model, mount points and health are derived, and cancellation; the open
 * test checks error wrapping and the flush log line. diskHealth and SmartStatusFromSense are
 * tested directly with built pages and sense buffers.
 */
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

#include "fake_sysfs.h"
#include "fixtures/tools.h"
#include "health/health.h"
#include "linuxplat/platform.h"
#include "loop_fixture.h"
#include "scan/probes.h"

namespace {

namespace fs = std::filesystem;
using lptest::FakeDisk;

// Builds a 512-byte health log: crit lands at byte 0, spare at 3, threshold at 4 and used at 5.
// Bytes 1 and 2 hold a fixed temperature and the rest stay zero. With crit 0x01, as given to
// nvme0n1 below, that disk comes out with Status "bad" and Failing set.
std::vector<uint8_t> nvmePage(uint8_t crit, uint8_t spare, uint8_t threshold, uint8_t used) {
  std::vector<uint8_t> p(512, 0);
  p[0] = crit;
  p[1] = 0x30;  // 304 K
  p[2] = 0x01;
  p[3] = spare;
  p[4] = threshold;
  p[5] = used;
  return p;
}

// Builds a 512-byte SMART data block whose attribute table starts at byte 2 with 12 bytes per
// entry. Each pair puts its first value at entry byte 0, 100 at byte 3 and its second value at
// byte 5. The pair {5, 2} produces the problem line about 2 replaced blocks expected for sda.
std::vector<uint8_t> ataSmart(std::vector<std::pair<uint8_t, uint8_t>> attrs) {
  std::vector<uint8_t> d(512, 0);
  for (size_t i = 0; i < attrs.size(); i++) {
    d[2 + 12 * i] = attrs[i].first;
    d[2 + 12 * i + 3] = 100;
    d[2 + 12 * i + 5] = attrs[i].second;
  }
  return d;
}

// Answers by device name, and counts the questions.
class FakeQueries : public linuxplat::DriveQueries {
 public:
  // Keyed by the last path component, so any path ending in "/nvme0n1" finds the "nvme0n1" entry.
  std::map<std::string, std::vector<uint8_t>> nvme, ata;
  std::map<std::string, bool> predict;
  // Counts each query of any kind per name, including ones that find no answer.
  std::map<std::string, int> asked;

  std::optional<std::vector<uint8_t>> NvmeHealthLog(const std::string& p) override {
    asked[name(p)]++;
    auto it = nvme.find(name(p));
    // No entry means the drive refuses the page.
    if (it == nvme.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::vector<uint8_t>> AtaSmart(const std::string& p) override {
    asked[name(p)]++;
    auto it = ata.find(name(p));
    if (it == ata.end()) return std::nullopt;
    return it->second;
  }
  bool PredictFailure(const std::string& p) override {
    asked[name(p)]++;
    // operator[] inserts false for unknown names, so prediction defaults to not failing.
    return predict[name(p)];
  }

 private:
  // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
  static std::string name(const std::string& p) { return p.substr(p.rfind('/') + 1); }
};

// Returns nullptr when no drive has the ID, which lets tests assert absence as well as presence.
const vol::Drive* byID(const std::vector<vol::Drive>& l, const std::string& id) {
  for (const vol::Drive& d : l)
    if (d.ID == id) return &d;
  return nullptr;
}

std::vector<std::string> ids(const std::vector<vol::Drive>& l) {
  std::vector<std::string> out;
  for (const vol::Drive& d : l) out.push_back(d.ID);
  return out;
}

// A machine with a SATA SSD (FAT volume, unrecognised partition, swap), an
// NVMe disk that warns, an SD card whose partition vanished, an empty card
// reader, a disk without a model and an LVM-style volume on the SSD.
class FakeMachine : public ::testing::Test {
 protected:
  // AddDisk writes the sysfs entries, MakeImage writes the files under dev that opening and
  // probing read, and mountinfo ties major:minor numbers to mount points.
  void SetUp() override {
    if (!fixtures::HaveTool("mkfs.vfat") || !fixtures::HaveTool("mkswap")) GTEST_SKIP() << "needs dosfstools";
    scan::UseBootProbes();  // as the program does at start-up, so image drives name their file system
    sys = tmp.path() / "sys";
    dev = tmp.path() / "dev";
    mnt = tmp.path() / "mnt";
    fs::create_directories(dev);
    fs::create_directories(mnt);
    // Rotational 0 and a nonzero discard limit make this the SSD with Trim. The padded vendor and
    // doubled space in the model are tidied to "Samsung SSD 870 EVO 1TB". Neither sda3 (swap) nor
    // sda4 appears among the listed volumes.
    lptest::AddDisk(sys, {.name = "sda",
                          .busPath = "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0",
                          .dev = "8:0",
                          .size = "2000000",
                          .rotational = "0",
                          .discardMax = "2147450880",
                          .vendor = "ATA     ",
                          .model = "Samsung  SSD 870 EVO 1TB",
                          .parts = {{"sda1", 16384, "8:1"}, {"sda2", 16384, "8:2"}, {"sda3", 16384, "8:3"},
                                    {"sda4", 2, "8:4"}}});
    lptest::AddDisk(sys, {.name = "nvme0n1",
                          .busPath = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0",
                          .dev = "259:0",
                          .size = "1000000",
                          .model = "WDC PC SN530 SDBPNPZ-512G-1006"});
    // An mmc bus with no rotational entry gives Bus "SD" and Media "", and a discard limit of 1024
    // still leaves Trim off. No file is made for mmcblk0p1, so the partition is listed but cannot
    // be opened.
    lptest::AddDisk(sys, {.name = "mmcblk0",
                          .busPath = "platform/sdhci/mmc_host/mmc0/mmc0:0001",
                          .dev = "179:0",
                          .size = "500000",
                          .discardMax = "1024",
                          .removable = "1",
                          .mmcType = "SD",
                          .parts = {{"mmcblk0p1", 400000, "179:1"}}});
    // Size 0, an empty card reader, keeps this disk out of the listing.
    lptest::AddDisk(sys, {.name = "sdb",
                          .busPath = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0",
                          .dev = "8:16",
                          .size = "0",
                          .removable = "1",
                          .vendor = "Generic",
                          .model = "Card Reader"});
    // A size entry that does not parse as a number also keeps the disk out of the listing.
    lptest::AddDisk(sys, {.name = "vdz",
                          .busPath = "pci0000:00/0000:00:05.0/virtio4",
                          .dev = "254:16",
                          .size = "not a number\nreally",
                          .rotational = "1",
                          .vendor = "0x1af4"});
    // dm-0 sits on sda2 through its slaves entry, so its Disks, Model and failure state come from
    // sda.
    lptest::AddDisk(sys, {.name = "dm-0",
                          .busPath = "virtual",
                          .dev = "253:0",
                          .size = "16384",
                          .slaves = {"sda2"}});
    // With sdb, sr0 and vdz dropped this becomes disk:3. virtio gives Bus "Virtual", rotational 1
    // gives "HDD", and no model gives "Disk 3".
    lptest::AddDisk(sys, {.name = "vdy",
                          .busPath = "pci0000:00/0000:00:06.0/virtio5",
                          .dev = "254:32",
                          .size = "8192",
                          .rotational = "1",
                          .vendor = "0x1af4"});
    lptest::AddDisk(sys, {.name = "sr0",
                          .busPath = "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0",
                          .dev = "11:0",
                          .size = "2097151",
                          .removable = "1"});
    ASSERT_TRUE(lptest::MakeImage(dev / "sda1", 8 << 20, "mkfs.vfat -n SSDVOL"));
    // An image with no file system, so sda2 is listed as RAW.
    ASSERT_TRUE(lptest::MakeImage(dev / "sda2", 8 << 20, ""));
    ASSERT_TRUE(lptest::MakeImage(dev / "sda3", 8 << 20, "mkswap"));
    ASSERT_TRUE(lptest::MakeImage(dev / "dm-0", 8 << 20, "mkfs.vfat -n ROOTFS"));
    ASSERT_TRUE(lptest::MakeImage(dev / "nvme0n1", 1 << 20, ""));
    ASSERT_TRUE(lptest::MakeImage(dev / "vdy", 4 << 20, ""));
    // dm-0 is the root file system; sda1 is mounted on a folder of ours.
    lptest::put(tmp.path() / "mountinfo",
                "28 1 253:0 / / rw,relatime - vfat /dev/mapper/root rw\n"
                "29 28 0:5 / /dev rw - devtmpfs udev rw\n"
                "30 28 8:1 / " + mnt.string() + " rw,relatime shared:1 - vfat /dev/sda1 rw\n"
                "garbage line\n");

    q = std::make_shared<FakeQueries>();
    q->nvme["nvme0n1"] = nvmePage(0x01, 4, 10, 20);
    q->ata["sda"] = ataSmart({{5, 2}, {231, 0}});
    // The only image drive, listed last as img:1.
    images = tmp / "card.img";
    ASSERT_TRUE(lptest::MakeImage(images, 4 << 20, "mkfs.vfat -n IMAGE"));
  }

  // Points the platform at the fake folders, and collects log lines in logged so tests can check
  // them.
  linuxplat::Options options() {
    linuxplat::Options o;
    o.sysRoot = sys.string();
    o.devRoot = dev.string();
    o.mountinfo = (tmp.path() / "mountinfo").string();
    o.queries = q;
    o.images = {images};
    o.log = [this](const std::string& line) { logged.push_back(line); };
    return o;
  }

  fixtures::TempDir tmp;
  fs::path sys, dev, mnt;
  std::string images;
  std::shared_ptr<FakeQueries> q;
  std::vector<std::string> logged;
};

TEST_F(FakeMachine, ListsVolumesThenDisksThenImages) {
  linuxplat::Platform pf(options());
  auto list = pf.Drives({});
  ASSERT_TRUE(list);
  // Volumes come first in ID order, then disks by number, then images. Disk numbers here follow
  // the device names in order (mmcblk0, nvme0n1, sda, vdy), skipping the disks that are not
  // listed.
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"vol:dm-0", "vol:mmcblk0p1", "vol:sda1", "vol:sda2", "disk:0",
                                                  "disk:1", "disk:2", "disk:3", "img:1"}));

  const vol::Drive* root = byID(*list, "vol:dm-0");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->FS, "FAT12");
  EXPECT_EQ(root->Label, "ROOTFS");
  EXPECT_EQ(root->Letter, "/");
  EXPECT_TRUE(root->System);
  EXPECT_EQ(root->Disks, std::vector<int>{2});  // through its slave sda2
  EXPECT_EQ(root->Model, "Samsung SSD 870 EVO 1TB");
  EXPECT_GT(root->Used, 0);

  const vol::Drive* card = byID(*list, "vol:mmcblk0p1");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->FS, "RAW");
  EXPECT_EQ(card->Note, "Linux cannot read this drive (formatted, damaged or RAW). A deep scan searches it by content.");
  EXPECT_TRUE(card->Removable);
  // Sizes in sysfs are in 512-byte sectors: 400000 * 512 bytes.
  EXPECT_EQ(card->Size, 400000 * 512);
  // This volume has no mount point, and its Used is -1.
  EXPECT_EQ(card->Used, -1);

  const vol::Drive* ssd = byID(*list, "vol:sda1");
  ASSERT_TRUE(ssd);
  EXPECT_EQ(ssd->FS, "FAT12");
  EXPECT_EQ(ssd->Label, "SSDVOL");
  EXPECT_EQ(ssd->Letter, mnt.string());
  // GUID carries the major:minor number from sysfs.
  EXPECT_EQ(ssd->GUID, "8:1");
  EXPECT_EQ(ssd->Disk, 2);
  EXPECT_EQ(ssd->Bus, "SATA");
  EXPECT_EQ(ssd->Media, "SSD");
  EXPECT_TRUE(ssd->Trim);
  EXPECT_FALSE(ssd->System);

  const vol::Drive* raw = byID(*list, "vol:sda2");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->FS, "RAW");
  EXPECT_EQ(raw->Note, "Linux cannot read this drive (locked by BitLocker, damaged or RAW).");

  const vol::Drive* sd = byID(*list, "disk:0");
  ASSERT_TRUE(sd);
  EXPECT_EQ(sd->Path, (dev / "mmcblk0").string());
  EXPECT_EQ(sd->Bus, "SD");
  EXPECT_EQ(sd->Media, "");
  EXPECT_FALSE(sd->Trim);
  EXPECT_EQ(sd->Volumes, "mmcblk0p1");
  EXPECT_EQ(sd->Model, "Disk 0");

  const vol::Drive* nvme = byID(*list, "disk:1");
  ASSERT_TRUE(nvme);
  EXPECT_EQ(nvme->Bus, "NVMe");
  EXPECT_EQ(nvme->Model, "WDC PC SN530 SDBPNPZ-512G-1006");
  EXPECT_EQ(nvme->Size, 1000000 * 512);
  ASSERT_TRUE(nvme->HealthInfo);
  EXPECT_EQ(nvme->HealthInfo->Status, "bad");
  EXPECT_TRUE(nvme->Failing);

  const vol::Drive* sda = byID(*list, "disk:2");
  ASSERT_TRUE(sda);
  // Each volume on the disk appears by mount point, or by name when unmounted: dm-0 (through sda2)
  // as "/", sda1 as its folder, and sda2 by name.
  EXPECT_EQ(sda->Volumes, "/ " + mnt.string() + " sda2");
  // System because the root file system dm-0 lies on this disk.
  EXPECT_TRUE(sda->System);
  ASSERT_TRUE(sda->HealthInfo);
  EXPECT_EQ(sda->HealthInfo->From, "ATA");
  EXPECT_EQ(sda->HealthInfo->Problems, std::vector<std::string>{"2 damaged blocks were replaced by spare ones"});
  EXPECT_EQ(sda->HealthInfo->Life, 100);
  // Healthy SMART data and no prediction leave it not failing.
  EXPECT_FALSE(sda->Failing);

  // vdz's size file is nonsense and sdb is an empty reader: neither is listed.
  const vol::Drive* virt = byID(*list, "disk:3");
  ASSERT_TRUE(virt);
  EXPECT_EQ(virt->Model, "Disk 3");
  EXPECT_EQ(virt->Bus, "Virtual");
  EXPECT_EQ(virt->Media, "HDD");
  EXPECT_FALSE(virt->HealthInfo);

  // The boot probes let the image drive name its file system.
  EXPECT_EQ(list->back().FS, "FAT12");  // the image drive
}

TEST_F(FakeMachine, DiskNumbersStayWithTheirDisks) {
  linuxplat::Platform pf(options());
  ASSERT_TRUE(pf.Drives({}));
  // Changes the fake machine between listings on the same Platform.
  lptest::RemoveDisk(sys, "nvme0n1");
  lptest::AddDisk(sys, {.name = "sdc", .busPath = "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0",
                        .dev = "8:32", .size = "100", .model = "Spare"});
  auto list = pf.Drives({});
  ASSERT_TRUE(list);
  // Number 1 is not reused: the remaining disks keep their numbers and the new sdc takes the next
  // one, 4.
  EXPECT_FALSE(byID(*list, "disk:1"));
  ASSERT_TRUE(byID(*list, "disk:2"));
  EXPECT_EQ(byID(*list, "disk:2")->Path, (dev / "sda").string());
  ASSERT_TRUE(byID(*list, "disk:4"));
  EXPECT_EQ(byID(*list, "disk:4")->Model, "Spare");
}

TEST_F(FakeMachine, EachDiskIsAskedOncePerListing) {
  linuxplat::Platform pf(options());
  ASSERT_TRUE(pf.Drives({}));
  // sda: failure prediction, then the NVMe page (refused), then ATA SMART.
  EXPECT_EQ(q->asked["sda"], 2);
  EXPECT_EQ(q->asked["nvme0n1"], 1);
  // The SD bus is never asked.
  EXPECT_EQ(q->asked["mmcblk0"], 0);
  ASSERT_TRUE(pf.Drives({}));
  // Nothing is cached between listings, so a second listing asks sda again.
  EXPECT_EQ(q->asked["sda"], 4);
}

TEST_F(FakeMachine, FailingDiskMarksItsVolumes) {
  // A predicted failure of sda spreads to each volume on it, including dm-0 through its slave
  // sda2.
  q->predict["sda"] = true;
  linuxplat::Platform pf(options());
  auto list = pf.Drives({});
  ASSERT_TRUE(list);
  for (const char* id : {"vol:dm-0", "vol:sda1", "vol:sda2", "disk:2"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(byID(*list, id));
    EXPECT_TRUE(byID(*list, id)->Failing);
    ASSERT_TRUE(byID(*list, id)->HealthInfo);
    EXPECT_EQ(byID(*list, id)->HealthInfo->Status, "bad");
  }
  // A volume on another disk stays unmarked.
  EXPECT_FALSE(byID(*list, "vol:mmcblk0p1")->Failing);
}

TEST_F(FakeMachine, CancelledListingStopsEarly) {
  linuxplat::Platform pf(options());
  std::stop_source stop;
  // Stopped before the listing starts, the listing still succeeds but holds only the image drives.
  stop.request_stop();
  auto list = pf.Drives(stop.get_token());
  ASSERT_TRUE(list);
  EXPECT_EQ(ids(*list), std::vector<std::string>{"img:1"});
}

TEST_F(FakeMachine, OpenErrorsAndFlush) {
  linuxplat::Platform pf(options());
  auto list = pf.Drives({});
  ASSERT_TRUE(list);

  // The SD card's partition vanished between listing and opening.
  auto gone = pf.Open(*byID(*list, "vol:mmcblk0p1"));
  ASSERT_FALSE(gone);
  // The outer message wraps the system error, which stays reachable as cause() with the path.
  EXPECT_EQ(gone.error().text(), "the drive could not be opened for reading: open " + (dev / "mmcblk0p1").string() +
                                     ": No such file or directory");
  EXPECT_EQ(gone.error().cause().text(), "open " + (dev / "mmcblk0p1").string() + ": No such file or directory");

  // A zero-length file at dev/sda makes the disk report no size on open.
  lptest::MakeImage(dev / "sda", 0, "");
  auto empty = pf.Open(*byID(*list, "disk:2"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "the drive did not report its size (is a card in the reader?)");

  logged.clear();
  auto ok = pf.Open(*byID(*list, "vol:sda1"));
  ASSERT_TRUE(ok) << ok.error().text();
  // 8 MiB, the size of the sda1 image file.
  EXPECT_EQ((*ok)->Size(), 8 << 20);
  ASSERT_EQ(logged.size(), 1u);
  // Opening a mounted volume first flushes its mount point and logs exactly one line starting with
  // this text.
  EXPECT_EQ(logged[0].rfind("Pending writes of " + mnt.string() + " flushed in ", 0), 0u) << logged[0];

  // A mount point that is gone only costs a log line.
  vol::Drive moved = *byID(*list, "vol:sda1");
  moved.Letter = (tmp.path() / "nowhere").string();
  logged.clear();
  // The open still succeeds when the flush fails.
  EXPECT_TRUE(pf.Open(moved));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "flush " + moved.Letter + ": No such file or directory");

  auto img = pf.Open(list->back());
  ASSERT_TRUE(img) << img.error().text();
}

TEST(DiskHealth, AnswersFollowTheBus) {
  struct Case {
    const char* name;
    std::string bus, media;
    bool nvme, ata, predict;
    std::string from;  // "" none, "NVMe", "ATA", "failed"
  };
  // NVMe asks only the NVMe page, SATA only ATA SMART, SCSI tries NVMe then ATA, and USB asks
  // nothing. A predicted failure alone still yields health info with an empty From and Status
  // "bad"; no page and no prediction yields none.
  const std::vector<Case> cases = {
      {"NVMe page", "NVMe", "SSD", true, true, false, "NVMe"},
      {"SATA uses SMART data", "SATA", "SSD", true, true, false, "ATA"},
      {"SCSI tries NVMe first", "SCSI", "", true, true, false, "NVMe"},
      {"SCSI falls back to ATA", "SCSI", "", false, true, false, "ATA"},
      {"USB is not asked", "USB", "HDD", true, true, true, "failed"},
      {"nothing at all", "SATA", "HDD", false, false, false, ""},
      {"prediction alone", "SATA", "HDD", false, false, true, "failed"},
      {"NVMe refuses, no ATA on NVMe", "NVMe", "SSD", false, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeQueries q;
    if (c.nvme) q.nvme["d"] = nvmePage(0, 100, 10, 1);
    if (c.ata) q.ata["d"] = ataSmart({{9, 10}});
    auto h = linuxplat::diskHealth(q, "/dev/d", c.bus, c.media, c.predict);
    if (c.from.empty()) {
      EXPECT_FALSE(h);
      continue;
    }
    ASSERT_TRUE(h);
    // "failed" marks health that comes from the prediction alone, with an empty From.
    EXPECT_EQ(h->From, c.from == "failed" ? "" : c.from);
    // The pages here are healthy, so Status is "bad" exactly when failure was predicted.
    EXPECT_EQ(h->Status == "bad", c.predict);
  }
}

TEST(DiskHealth, SmartStatusFromSense) {
  // Descriptor-format sense, code 0x72, with one descriptor at byte 8. Its code is 0x09 and its
  // length 0x0c, so it spans 2 + 12 = 14 bytes, which s[7] announces. mid, high and status land at
  // descriptor bytes 9, 11 and 13.
  auto descriptor = [](uint8_t mid, uint8_t high, uint8_t status) {
    std::vector<uint8_t> s(32, 0);
    s[0] = 0x72;
    s[7] = 14;
    s[8] = 0x09;
    s[9] = 0x0c;
    s[8 + 9] = mid;
    s[8 + 11] = high;
    s[8 + 13] = status;
    return s;
  };
  // Fixed-format sense, code 0x70, with status at byte 4, mid at 10 and high at 11.
  auto fixed = [](uint8_t mid, uint8_t high, uint8_t status) {
    std::vector<uint8_t> s(18, 0);
    s[0] = 0x70;
    s[4] = status;
    s[10] = mid;
    s[11] = high;
    return s;
  };
  // The pair 0x4f/0xc2 reads as not failing, 0xf4/0x2c as failing, and any other pair as unknown.
  EXPECT_EQ(linuxplat::SmartStatusFromSense(descriptor(0x4f, 0xc2, 0x50)), false);
  EXPECT_EQ(linuxplat::SmartStatusFromSense(descriptor(0xf4, 0x2c, 0x50)), true);
  EXPECT_EQ(linuxplat::SmartStatusFromSense(descriptor(0xf4, 0x2c, 0x51)), std::nullopt);  // error bit
  EXPECT_EQ(linuxplat::SmartStatusFromSense(fixed(0x4f, 0xc2, 0x50)), false);
  EXPECT_EQ(linuxplat::SmartStatusFromSense(fixed(0xf4, 0x2c, 0x50)), true);
  EXPECT_EQ(linuxplat::SmartStatusFromSense(fixed(0x12, 0x34, 0x50)), std::nullopt);
  // A buffer with no recognised response code gives no answer.
  EXPECT_EQ(linuxplat::SmartStatusFromSense(std::vector<uint8_t>(32, 0)), std::nullopt);
  std::vector<uint8_t> loop = descriptor(0x4f, 0xc2, 0x50);
  loop[8] = 0x01;
  loop[9] = 0xfe;  // a descriptor claiming more than the buffer
  // A descriptor whose length runs past the end must end the walk with no answer rather than read
  // beyond the buffer.
  EXPECT_EQ(linuxplat::SmartStatusFromSense(loop), std::nullopt);
}

}  // namespace
