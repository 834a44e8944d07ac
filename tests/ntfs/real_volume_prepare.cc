// Makes the real NTFS volume of the real-volume tests with mkntfs and
// ntfs-3g: files written, filled over, fragmented, compressed and deleted
// through the mount like a user would (the set "ntfs-real", ntfs.img). A
// deleted file carries two named streams, written as "name:stream" through
// ntfs-3g's streams_interface=windows.
#include "fixtures/ntfs_image.h"
#include "fixtures/prepared.h"
#include "real_volume_scene.h"

namespace {

namespace fs = std::filesystem;
using fixtures::NtfsImage;
using fixtures::RandomBytes;
using namespace ntfs_real;

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A version 2 Recycle Bin index record for an ASCII path.
std::vector<uint8_t> RecycleIndex(const std::string& path) {
  std::vector<uint8_t> b(28 + 2 * path.size() + 2);
  Put(b, 0, 2, 8);
  Put(b, 8, 20000, 8);
  Put(b, 16, kRecycleDeleted, 8);
  Put(b, 24, path.size() + 1, 4);
  for (size_t i = 0; i < path.size(); i++) b[28 + 2 * i] = uint8_t(path[i]);
  return b;
}

// Writes, fills and deletes. Files deleted at the end keep their clusters:
// only the two victims are freed while the volume is full, so the one new
// file that follows must reuse their space.
bool Build(NtfsImage& img) {
  if (!img.ok() || !img.Mount()) return false;
  bool ok = img.Mkdir("docs/deep/deeper") && img.Mkdir(kUnicodeDir) && img.Mkdir("keep") &&
            img.Mkdir("old/two") && img.Mkdir("comp") && img.Mkdir("$Recycle.Bin/S-1-5-21-1000") &&
            img.Mkdir("$Recycle.Bin/S-1-5-21-1000/$RXY99ZZ/sub");
  ok = ok && img.Write("docs/tiny.txt", Text("a tiny file kept inside its record")) &&
       img.Write("docs/big.bin", RandomBytes(300000, 1)) && img.Write("docs/empty.txt", {}) &&
       img.Write("docs/deep/deeper/" + kLongName, RandomBytes(9000, 2)) &&
       img.Write(kUnicodeDir + "/ñandú – 😀.txt", RandomBytes(5000, 3)) &&
       img.Write("docs/Long File Name.txt", RandomBytes(7000, 4)) &&
       img.Write("docs/streams.txt", RandomBytes(6000, 15)) &&
       img.Write("docs/streams.txt:" + kStream, RandomBytes(20000, 16)) &&
       img.Write("docs/streams.txt:Zone.Identifier", Text("[ZoneTransfer]\r\nZoneId=3\r\n")) &&
       img.SetDosName("docs/Long File Name.txt", "LONGFI~1.TXT") && img.SetModified("docs/big.bin", kModified) &&
       img.WriteInterleaved("frag-a.bin", RandomBytes(90000, 5), "frag-b.bin", RandomBytes(70000, 6), 8192) &&
       img.Write("old/one.txt", RandomBytes(5000, 7)) && img.Write("old/two/three.bin", RandomBytes(12000, 8)) &&
       img.Write("keep/live.txt", Text("still here")) && img.SetCompressed("comp") &&
       img.Write("comp/packed.txt", std::vector<uint8_t>(65536, 'z'));
  // An emptied Recycle Bin: a file item and a folder item with their index records.
  const std::string bin = "$Recycle.Bin/S-1-5-21-1000/";
  ok = ok && img.Write(bin + "$IAB12CD.docx", RecycleIndex("C:\\Users\\x\\Report.docx")) &&
       img.Write(bin + "$RAB12CD.docx", RandomBytes(20000, 9)) &&
       img.Write(bin + "$IXY99ZZ", RecycleIndex("D:\\Projects\\Old")) &&
       img.Write(bin + "$RXY99ZZ/a.txt", RandomBytes(3000, 10)) &&
       img.Write(bin + "$RXY99ZZ/sub/b.txt", RandomBytes(6000, 11));
  // Two victims, then fill the volume, free them and write one new file over them.
  ok = ok && img.Write("victim.bin", RandomBytes(1 << 20, 12)) && img.Write("victim2.bin", RandomBytes(256 << 10, 13));
  int64_t free = img.FreeBytes();
  ok = ok && free > (1 << 20) && img.Write("filler.bin", std::vector<uint8_t>(size_t(free - (64 << 10)), 1)) &&
       img.Remove("victim.bin") && img.Remove("victim2.bin") &&
       img.Write("newcomer.bin", RandomBytes((1 << 20) + (128 << 10), 14));
  // Now the deletions that must leave their data in place.
  for (const char* f : {"docs/tiny.txt", "docs/big.bin", "docs/empty.txt", "docs/Long File Name.txt", "frag-a.bin",
                        "frag-b.bin", "comp/packed.txt", "docs/streams.txt"})
    ok = ok && img.Remove(f);
  ok = ok && img.Remove("docs/deep/deeper/" + kLongName) && img.Remove(kUnicodeDir + "/ñandú – 😀.txt") &&
       img.RemoveTree("old") && img.RemoveTree("docs/deep") && img.Remove(bin + "$IAB12CD.docx") &&
       img.Remove(bin + "$RAB12CD.docx") && img.Remove(bin + "$IXY99ZZ") &&
       img.RemoveTree("$Recycle.Bin/S-1-5-21-1000/$RXY99ZZ");
  return img.Unmount() && ok;
}

fixtures::RegisterPrepared reg(kSet, [](const fs::path& dir, std::vector<fixtures::Entry>& out) -> std::string {
  if (!fixtures::HaveNtfsTools()) return "skip: mkntfs, ntfs-3g or /dev/fuse missing";
  NtfsImage img(kImageBytes);
  if (!Build(img)) return img.error().empty() ? "the volume could not be built" : img.error();
  for (const auto& [path, e] : img.files())
    out.push_back({path, e.dir, e.deleted, e.compressed, 0, e.data});
  std::error_code ec;
  fs::copy_file(img.path(), dir / kImage, ec);
  return ec ? "copy: " + ec.message() : "";
});

}  // namespace
