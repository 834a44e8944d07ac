// Windows programs: the real ones from mingw, windres, makensis and
// osslsigncode, and hand-built headers for what those tools do not make
// (broken tables, Inno Setup records, drivers).
#include <gtest/gtest.h>

#include <zlib.h>

#include "carve/pe.h"
#include "carve/pe_internal.h"
#include "corpus.h"
#include "helpers.h"

namespace carve {
namespace {

using carvetest::Writer;

// Wraps the bytes in an in-memory device and hands ParsePE the result of AtOf over the whole
// device.
std::optional<Program> parse(const std::vector<uint8_t>& b) {
  vol::MemDevice dev(b);
  return ParsePE(AtOf(dev, dev.Size()));
}

// Each corpus program must parse with Size equal to its whole file length; version strings are
// checked once below, for gui.exe only.
TEST(Program, RealPrograms) {
  struct Case {
    const char* file;
    int subsystem, bits;
    bool dll, isSigned;
    const char* installer;
    const char* product;
  } cases[] = {
      {"gui.exe", 2, 64, false, false, "", "Example Tool"},
      {"console.exe", 3, 64, false, false, "", ""},
      {"library.dll", 3, 64, true, false, "", ""},  // a DLL's version is not read
      {"signed.exe", 2, 64, false, true, "", "Example Tool"},
      {"setup.exe", 2, 32, false, false, "NSIS", "Example Tool"},
      {"signed-setup.exe", 2, 32, false, true, "", "Example Tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto bytes = carvetest::CorpusFile(c.file);
    auto p = parse(bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Size, int64_t(bytes.size()));
    EXPECT_EQ(p->Bits, c.bits);
    EXPECT_EQ(p->DLL, c.dll);
    EXPECT_EQ(p->Signed, c.isSigned);
    EXPECT_EQ(p->Installer, c.installer);
    EXPECT_EQ(p->Product, c.product);
    EXPECT_EQ(p->Subsystem, c.subsystem);
  }
  auto gui = parse(carvetest::CorpusFile("gui.exe"));
  EXPECT_EQ(gui->Version, "2, 1, 0, 5");
  EXPECT_EQ(gui->Company, "Velmar Labs");
  EXPECT_EQ(gui->Description, "Example tool for carving");
  EXPECT_EQ(gui->Original, "extool.exe");
}

// The subsystem field of a real program's optional header.
size_t subsystemAt(const std::vector<uint8_t>& b) { return base::U32le(b, 60) + 24 + 68; }

// The subsystem byte sits at e_lfanew+24+68: past the 4-byte signature, the 20-byte file header
// and 68 bytes into the optional header. All four values parse, but only 2 and 3 give a carve hit,
// so parsing alone does not decide carving.
TEST(Program, OnlyWindowsProgramsAreCarved) {
  auto gui = carvetest::CorpusFile("gui.exe");
  for (uint16_t subsystem : {1, 2, 3, 9}) {
    auto b = gui;
    b[subsystemAt(b)] = uint8_t(subsystem);
    ASSERT_TRUE(parse(b));
    EXPECT_EQ(carvetest::SizeAt0(b) > 0, subsystem == 2 || subsystem == 3) << subsystem;
  }
  auto misaligned = gui;  // the first section's data pointer moved off the file alignment
  // The section table starts after the optional header, whose size is the 16-bit field at
  // e_lfanew+20.
  const size_t table = base::U32le(gui, 60) + 24 + base::U16le(gui, base::U32le(gui, 60) + 20);
  // Offset 20 of a section entry is its raw-data pointer; adding 1 to the low byte moves it off
  // the file alignment.
  misaligned[table + 20] += 1;
  EXPECT_FALSE(parse(misaligned));
  EXPECT_EQ(carvetest::SizeAt0(misaligned), 0);
}

// Fields are in the order that tests fill them; build writes them in section-header order: vsize,
// va, raw, ptr.
struct Sec {
  uint32_t va, vsize, raw, ptr;
};

// A 64-bit program: DOS header, PE header, optional header with 16 data
// directories, section table, headers of 0x200 bytes, section data of 0xCC.
struct Pe {
  // The defaults form the baseline that parses: x64 machine, an executable image, the PE32+ magic
  // and subsystem 2.
  uint16_t machine = 0x8664, characteristics = 0x0022, magic = 0x20B, subsystem = 2;
  uint32_t lfanew = 64, fileAlign = 0x200, sectionAlign = 0x1000, headers = 0x200;
  // One section whose data lies at 0x200 and is 0x400 bytes long, so the file ends at 0x600.
  std::vector<Sec> secs = {{0x1000, 0x300, 0x400, 0x200}};
  // Each entry is an {RVA or offset, size} pair; the tests use index 2 for resources and index 4
  // for the certificate table.
  uint32_t dirs[16][2] = {};

  Writer build() const {
    Writer w;
    w.text("MZ").pad(60).u32le(lfanew).pad(lfanew);
    w.text(std::string_view("PE\0\0", 4)).u16le(machine).u16le(uint16_t(secs.size()));
    // The 12 zero bytes cover the timestamp and the symbol fields; 240 is the optional-header size
    // for PE32+ with 16 directories.
    w.zeros(12).u16le(240).u16le(characteristics);
    const size_t opt = w.size();
    // Optional-header offsets used here: 32 section alignment, 36 file alignment, 60 header size,
    // 68 subsystem, 108 directory count; 112 bytes plus 16*8 for the directories make the 240.
    w.u16le(magic).pad(opt + 32).u32le(sectionAlign).u32le(fileAlign);
    w.pad(opt + 60).u32le(headers).u32le(0).u16le(subsystem).pad(opt + 108).u32le(16);
    for (auto& d : dirs) w.u32le(d[0]).u32le(d[1]);
    // Each 40-byte entry is an 8-byte zero name, four 32-bit fields and 16 zero bytes.
    for (const Sec& s : secs)
      w.zeros(8).u32le(s.vsize).u32le(s.va).u32le(s.raw).u32le(s.ptr).zeros(16);
    w.pad(headers);
    // pad never shrinks the buffer, so a ptr below the current size puts the data at the current
    // end rather than at ptr.
    for (const Sec& s : secs) w.pad(s.ptr).fill(s.raw, 0xCC);
    return w;
  }
};

TEST(Program, HeadersThatDoNotHoldTogether) {
  ASSERT_TRUE(parse(Pe{}.build().b));
  // The baseline's size is the end of its only section, 0x600.
  EXPECT_EQ(parse(Pe{}.build().b)->Size, 0x600);
  // Each case spoils one field of the baseline, and the parse must fail. For example, the section
  // table lies at 64+24+240 = 0x148 and ends at 0x170, past headers of 0x150; 0x401000 is above 4
  // MiB.
  struct Case {
    const char* what;
    std::function<void(Pe&)> spoil;
  } cases[] = {
      {"machine", [](Pe& p) { p.machine = 0x0200; }},
      {"e_lfanew below 64", [](Pe& p) { p.lfanew = 60; }},
      {"not an executable image", [](Pe& p) { p.characteristics = 0x0020; }},
      {"optional-header magic", [](Pe& p) { p.magic = 0x107; }},
      {"file alignment 8", [](Pe& p) { p.fileAlign = 8; }},
      {"file alignment 0x300", [](Pe& p) { p.fileAlign = 0x300; }},
      {"file alignment above section alignment", [](Pe& p) { p.sectionAlign = 0x100; }},
      {"section table beyond the headers", [](Pe& p) { p.headers = 0x150; }},
      {"headers above 4 MiB", [](Pe& p) { p.headers = 0x401000, p.secs[0].ptr = 0x401000; }},
      {"data inside the headers", [](Pe& p) { p.secs[0].ptr = 0; }},
      {"data off the file alignment", [](Pe& p) { p.secs[0].ptr = 0x210; }},
      {"raw size beyond the virtual size", [](Pe& p) { p.secs[0].vsize = 0x100; }},
      {"sections going backwards in memory",
       [](Pe& p) { p.secs.push_back({0x800, 0x100, 0x200, 0x600}); }},
      {"sections going backwards in the file",
       [](Pe& p) { p.secs = {{0x1000, 0x200, 0x200, 0x400}, {0x2000, 0x200, 0x200, 0x200}}; }},
      {"no section with data", [](Pe& p) { p.secs[0].raw = 0; }},
  };
  for (const Case& c : cases) {
    Pe p;
    c.spoil(p);
    Writer w = p.build();
    EXPECT_FALSE(parse(w.b)) << c.what;
  }
  // The raw pointer moved to 0xFFFFFE00 plus the 0x400 raw size would end at 0x100000200.
  Writer far = Pe{}.build();  // a section whose data would end beyond 4 GiB
  // 64+24+240 is the first section entry in a baseline build, and +20 is its raw pointer.
  far.put32le(64 + 24 + 240 + 20, 0xFFFFFE00);
  EXPECT_FALSE(parse(far.b));
}

// The certificate directory points at file offset 0x600, right after the sections, and is 0x100
// bytes long.
TEST(Program, CertificateTable) {
  Pe p;
  p.dirs[4][0] = 0x600, p.dirs[4][1] = 0x100;
  Writer w = p.build();
  // The certificate entry is its length 0x100, revision 0x0200, type 2, then 0xF8 bytes, 8+0xF8 =
  // 0x100 in all, so the size grows to 0x700.
  w.u32le(0x100).u16le(0x0200).u16le(2).fill(0xF8, 0x30);
  auto signedProg = parse(w.b);
  ASSERT_TRUE(signedProg);
  EXPECT_TRUE(signedProg->Signed);
  EXPECT_EQ(signedProg->Size, 0x700);

  // Offset 0x604 is the revision; with any other value the parse still succeeds, but the
  // certificate is neither trusted as a signature nor counted in the size.
  w.put16le(0x604, 0x0100);  // an unknown revision
  auto unsignedProg = parse(w.b);
  EXPECT_FALSE(unsignedProg->Signed);
  EXPECT_EQ(unsignedProg->Size, 0x600);
}

TEST(Program, NsisDataAfterTheSections) {
  Pe p;
  p.secs[0] = {0x1000, 0x400, 0x400, 0x200};
  // 0x200 + (0x3E8-0x200) puts the end of the section data at 1000.
  p.secs[0].raw = 0x3E8 - 0x200;  // the sections end at 1,000 bytes
  // The virtual size is set equal to the raw size, since a raw size beyond it is rejected.
  p.secs[0].vsize = p.secs[0].raw;
  Writer w = p.build();
  // The header sits at 1024, the first 512-byte boundary after 1000; the last value is the data
  // length, which counts from 1024, so the size is 1024+50000 = 51024.
  w.pad(1024).u32le(0).u32le(0xDEADBEEF).text("NullsoftInst").u32le(100).u32le(50000);
  w.pad(1024 + 50000);
  auto prog = parse(w.b);
  ASSERT_TRUE(prog);
  EXPECT_EQ(prog->Installer, "NSIS");
  EXPECT_EQ(prog->Size, 51024);

  // With a data length of 27 the size falls back to the end of the sections, 1000.
  Writer tooShort = p.build();  // a data length of 27 is no NSIS header
  tooShort.pad(1024).u32le(0).u32le(0xDEADBEEF).text("NullsoftInst").u32le(100).u32le(27);
  EXPECT_EQ(parse(tooShort.b)->Size, 1000);
}

// An Inno Setup loader record: "rDlPtS", its version at 12, the total size
// at 16 (32-bit or 64-bit), and a CRC-32 of the bytes before it at k.
std::vector<uint8_t> innoRecord(uint32_t version, uint64_t total, size_t k, bool wide) {
  // Six signature bytes and six fixed bytes put the version at 12 and the total at 16 (4 or 8
  // bytes wide); the record is zero-padded to k and ends with the zlib CRC-32 of its first k
  // bytes.
  Writer r;
  r.text("rDlPtS").bytes({0xCD, 0xE6, 0xD7, 0x7B, 0x0B, 0x2A}).u32le(version);
  wide ? r.u64le(total) : r.u32le(uint32_t(total));
  r.pad(k);
  r.u32le(uint32_t(crc32(0, r.b.data(), uInt(k))));
  return r.b;
}

// Versions 1 and 5, checksum positions 40, 44 and 48, and both widths of total all report the
// 200000-byte total. With the checksum at 36 the installer is not found, and the size stays at the
// end of the sections, 0x800.
TEST(Program, InnoSetupTotalFromTheResources) {
  struct Case {
    uint32_t version;
    size_t k;
    bool wide;
    int64_t size;  // 0x800 is where the sections end
    const char* installer;
  } cases[] = {
      {1, 40, false, 200000, "Inno Setup"}, {5, 44, true, 200000, "Inno Setup"},
      {5, 40, false, 200000, "Inno Setup"}, {1, 48, false, 200000, "Inno Setup"},
      {5, 36, false, 0x800, ""},  // no checksum at 40 or after
  };
  for (const Case& c : cases) {
    Pe p;
    // A second section at file 0x600-0x800 and address 0x2000, which the resource directory (index
    // 2) points at.
    p.secs.push_back({0x2000, 0x200, 0x200, 0x600});
    p.dirs[2][0] = 0x2000, p.dirs[2][1] = 0x100;
    Writer w = p.build();
    auto rec = innoRecord(c.version, 200000, c.k, c.wide);
    // The record is copied 0x40 bytes into that section's data, so it must fit in the remaining
    // 0x1C0 bytes.
    std::copy(rec.begin(), rec.end(), w.b.begin() + 0x600 + 0x40);
    // The file is padded to the total written in the record.
    w.pad(200000);
    auto prog = parse(w.b);
    ASSERT_TRUE(prog);
    EXPECT_EQ(prog->Size, c.size) << c.version << " " << c.k;
    EXPECT_EQ(prog->Installer, c.installer);
  }
}

TEST(Program, VersionStrings) {
  // A String entry: length, value length, type, key, padding to 4, value.
  auto entry = [](const std::string& key, const std::u16string& value, size_t lead) {
    // lead shifts the entry's start; verString finds nothing when the entry starts at an odd
    // offset.
    Writer w;
    w.zeros(lead);
    const size_t at = w.size();
    // The length is written as 0 and patched below; the value length counts UTF-16 units including
    // the terminator, and type 1 marks text.
    w.u16le(0).u16le(uint16_t(value.size() + 1)).u16le(1);
    for (char c : key) w.u16le(uint16_t(c));
    w.u16le(0);
    while ((w.size()) % 4) w.u8(0);
    for (char16_t c : value) w.u16le(c);
    w.u16le(0);
    // Once the value is written, the entry's byte count from its start goes into the length field.
    w.put16le(at, uint16_t(w.size() - at));
    // Sixteen 'A' bytes after the entry show that reading stops at the entry's own length.
    w.fill(16, 0x41);
    return w.b;
  };
  // Outer whitespace is trimmed and inner runs of spaces, tabs and newlines collapse to one space.
  EXPECT_EQ(verString(entry("ProductName", u"  Example \t Tool\n  ", 0), "ProductName"), "Example Tool");
  // UTF-16, including a surrogate pair, comes back as UTF-8.
  EXPECT_EQ(verString(entry("CompanyName", u"Caf\u00e9 \U0001F600", 4), "CompanyName"), "Café 😀");
  EXPECT_EQ(verString(entry("ProductName", u"x", 1), "ProductName"), "");  // an odd place
  EXPECT_EQ(verString(entry("ProductName", u"x", 0), "CompanyName"), "");
  std::u16string long_(300, u'a');
  // A 300-character value is cut to 200 bytes.
  EXPECT_EQ(verString(entry("ProductName", long_, 0), "ProductName").size(), 200u);
}

// Commas in a version become dots. The version is left out when the product already holds it or
// when it is not purely numeric. The Original name is used for the OS product, and ".exe" is added
// only when it has no extension. ':' and '?' become '_', and trailing dots and spaces go. The last
// cases cap the name: 88 'a' plus two two-byte é keep only one é, so the cut falls between
// characters.
TEST(Program, NameFromTheVersion) {
  struct Case {
    Program p;
    std::string want;
  } cases[] = {
      {{.Product = "Example Tool", .Version = "2, 1, 0, 5"}, "Example Tool 2.1.0.5.exe"},
      {{.Installer = "NSIS", .Product = "Example Tool", .Version = "2, 1, 0, 5"},
       "Example Tool 2.1.0.5 setup.exe"},
      {{.Installer = "Inno Setup", .Product = "Tool Installer"}, "Tool Installer.exe"},
      {{.Product = "Tool 3.0", .Version = "3.0"}, "Tool 3.0.exe"},
      {{.Product = "Tool", .Version = "1.0.0.0 built on a long day"}, "Tool.exe"},
      {{.DLL = true, .Product = "Helper"}, "Helper.dll"},
      {{.Product = "Microsoft Windows Operating System", .Original = "notepad.exe.mui"},
       "notepad.exe.mui"},
      {{.Product = "Microsoft Windows Operating System", .Original = "NOTEPAD"}, "NOTEPAD.exe"},
      {{.Product = "What: is this?", .Version = "1"}, "What_ is this_ 1.exe"},
      {{.Product = " Trailing dots... "}, "Trailing dots.exe"},
      {{.Description = "Only a description"}, "Only a description.exe"},
      {{.Product = std::string(88, 'a') + "\u00e9\u00e9"}, std::string(88, 'a') + "\u00e9.exe"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c.p), c.want) << c.p.Product;
}

// A signature or a known installer makes the full length known; otherwise the summary warns that
// extra installer data may be missing.
TEST(Program, Summary) {
  EXPECT_EQ(Summary({.Company = "Velmar Labs", .Description = "Example tool"}),
            "Program: Example tool, Velmar Labs. Not signed: if it is an installer with extra "
            "data, it may come back incomplete.");
  EXPECT_EQ(Summary({.Signed = true, .Company = "Velmar Labs"}),
            "Program: Velmar Labs. Digitally signed: its full length is known.");
  EXPECT_EQ(Summary({.Installer = "Inno Setup"}),
            "Program. Inno Setup installer: its full length is known.");
}

}  // namespace
}  // namespace carve
