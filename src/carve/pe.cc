// PE headers (Microsoft PE/COFF format document), all little-endian:
//   DOS header   0  "MZ";  60  e_lfanew (64 ... 4096)
//   PE header    0  "PE\0\0"; 4 machine; 6 sections (1 ... 96);
//                20 optional-header size (<= 240); 22 characteristics
//   optional     0  magic 010B (32-bit) / 020B (64-bit); 32 section alignment;
//                36 file alignment; 60 size of headers; 68 subsystem;
//                92/108 directory count; 96/112 data directories (8 bytes each)
//   section      8  virtual size; 12 virtual address; 16 raw size; 20 raw pointer
// The file's length is the end of its last section's data, extended by the
// certificate table and by installer data appended after the sections.
#include <algorithm>
#include <vector>

#include "carve/carve.h"
#include "carve/pe.h"
#include "carve/pe_internal.h"
#include "carve/validators.h"

namespace carve {

namespace {

// One section-table entry: va from offset 12, vsize from 8, raw from 16 and ptr from 20 of its 40
// bytes.
struct section {
  int64_t va = 0, vsize = 0, raw = 0, ptr = 0;
};

// One data-directory entry; a zero entry stands for an absent directory.
struct directory {
  uint32_t addr = 0, size = 0;
};

constexpr int64_t kMaxHeaders = 4194304;

// Clearing the lowest set bit leaves zero only when exactly one bit is set: 512 & 511 is 0, while
// 768 & 767 is 512.
bool powerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Expects a > 0; roundUp(1000, 512) gives 1024, and a multiple of a is returned unchanged.
int64_t roundUp(int64_t v, int64_t a) { return (v + a - 1) / a * a; }

}  // namespace

// Each header is checked in file order, and the first inconsistency returns nullopt.
std::optional<Program> ParsePE(const AtFn& at) {
  Bytes dos = at(0, 64);
  if (dos.size() < 64 || !base::HasAt(dos, 0, "MZ")) return std::nullopt;
  const uint32_t lfanew = base::U32le(dos, 60);
  if (lfanew < 64 || lfanew > 4096) return std::nullopt;

  // 264 bytes cover the 24 bytes of signature and COFF header plus the largest optional header
  // allowed (240).
  Bytes pe = at(lfanew, 264);
  if (pe.size() < 120 || !base::HasAt(pe, 0, std::string_view("PE\0\0", 4))) return std::nullopt;
  switch (base::U16le(pe, 4)) {
    case 0x014C: case 0x01C4: case 0x8664: case 0xAA64: break;
    default: return std::nullopt;
  }
  const int nsec = base::U16le(pe, 6);
  if (nsec < 1 || nsec > 96) return std::nullopt;
  const uint16_t characteristics = base::U16le(pe, 22);
  if (!(characteristics & 0x0002)) return std::nullopt;  // not an executable image

  Program p;
  p.DLL = characteristics & 0x2000;
  // The optional header follows the 4-byte signature and the 20-byte COFF header.
  constexpr size_t opt = 24;
  size_t ddOff = 0, ddCountOff = 0;
  switch (base::U16le(pe, opt)) {
    case 0x010B: p.Bits = 32, ddOff = 96, ddCountOff = 92; break;
    case 0x020B: p.Bits = 64, ddOff = 112, ddCountOff = 108; break;
    default: return std::nullopt;
  }
  const size_t optSize = base::U16le(pe, 20);
  // The optional header must reach the directory array and lie inside the bytes read, so that
  // every later U32le on pe stays in range.
  if (optSize < ddOff || optSize > 240 || opt + optSize > pe.size()) return std::nullopt;
  const uint32_t fileAlign = base::U32le(pe, opt + 36);
  // File alignment may not exceed the section alignment at opt + 32.
  if (!powerOfTwo(fileAlign) || fileAlign < 16 || fileAlign > 65536 ||
      fileAlign > base::U32le(pe, opt + 32))
    return std::nullopt;
  p.Subsystem = base::U16le(pe, opt + 68);
  const int64_t headers = base::U32le(pe, opt + 60);

  // The count is capped by what optSize holds, the stated count and 16; for a 32-bit header with
  // optSize 224 that is (224 - 96) / 8 = 16.
  const size_t ndd = std::min<size_t>({(optSize - ddOff) / 8, base::U32le(pe, opt + ddCountOff), 16});
  auto dir = [&](size_t i) -> directory {
    if (i >= ndd) return {};
    return {base::U32le(pe, opt + ddOff + 8 * i), base::U32le(pe, opt + ddOff + 8 * i + 4)};
  };

  const int64_t tableOff = int64_t(lfanew) + 24 + int64_t(optSize);
  const int64_t tableLen = int64_t(nsec) * 40;
  Bytes table = at(tableOff, tableLen);
  // The section table must end within the size of headers.
  if (int64_t(table.size()) < tableLen || tableOff + tableLen > headers || headers > kMaxHeaders)
    return std::nullopt;

  std::vector<section> secs;
  // end starts at the header size and grows to the furthest ptr + raw; prevPtr makes raw pointers
  // non-decreasing.
  int64_t end = headers, prevPtr = 0;
  bool anyData = false;
  for (int i = 0; i < nsec; i++) {
    const size_t b = size_t(i) * 40;
    section s{base::U32le(table, b + 12), base::U32le(table, b + 8), base::U32le(table, b + 16),
              base::U32le(table, b + 20)};
    // Sections must be listed in ascending virtual address.
    if (!secs.empty() && s.va < secs.back().va) return std::nullopt;
    if (s.raw > 0) {
      if (s.ptr < headers || s.ptr < prevPtr || s.ptr % fileAlign != 0) return std::nullopt;
      if (s.ptr + s.raw > maxPE) return std::nullopt;
      // With vsize 0x1234 and alignment 0x200, raw may be at most 0x1400.
      if (s.vsize > 0 && s.raw > roundUp(s.vsize, fileAlign)) return std::nullopt;
      prevPtr = s.ptr;
      anyData = true;
      end = std::max(end, s.ptr + s.raw);
    }
    secs.push_back(s);
  }
  if (!anyData || end <= int64_t(lfanew) || end > maxPE) return std::nullopt;

  // Authenticode: the certificate table's entry holds a file offset.
  if (directory cert = dir(4); cert.addr != 0 && cert.size >= 8 && cert.addr >= headers &&
                               int64_t(cert.addr) + cert.size <= maxPE) {
    // The certificate header's length at 0 must fit the table and its revision at 4 must be
    // 0x0200; only then does the table extend end.
    Bytes wc = at(cert.addr, 8);
    if (wc.size() == 8 && base::U32le(wc, 0) <= cert.size && base::U16le(wc, 4) == 0x0200) {
      p.Signed = true;
      end = std::max(end, int64_t(cert.addr) + cert.size);
    }
  }
  // DLLs and other subsystems get neither an installer search nor version texts.
  if (p.DLL || (p.Subsystem != 2 && p.Subsystem != 3)) {
    p.Size = end;
    return p;
  }

  const directory rsrc = dir(2);
  // Installer data is only looked for when no certificate table was accepted.
  if (!p.Signed) {
    // rs is the last section whose virtual range contains the resource directory.
    const section* rs = nullptr;
    if (rsrc.addr != 0)
      for (const section& s : secs)
        if (s.va <= rsrc.addr && rsrc.addr < s.va + std::max(s.vsize, s.raw)) rs = &s;
    // NSIS is tried first; Inno Setup is tried only when NSIS reaches no further than end and a
    // resource section was found.
    if (int64_t ne = nsisEnd(at, end); ne > end) {
      p.Installer = "NSIS";
      end = ne;
    } else if (int64_t ie = rs ? innoEnd(at, rs->ptr, rs->raw) : 0; ie > end) {
      p.Installer = "Inno Setup";
      end = ie;
    }
  }
  p.Size = end;

  // Maps only into a section's raw data: with va 0x3000 and ptr 0x2400, address 0x3010 becomes
  // 0x2410.
  MapFn map = [&secs](uint32_t va) -> std::optional<int64_t> {
    for (const section& s : secs)
      if (s.va <= va && va < s.va + std::max(s.vsize, s.raw) && va - s.va < s.raw)
        return s.ptr + (va - s.va);
    return std::nullopt;
  };
  if (rsrc.addr != 0 && rsrc.size >= 16) {
    if (std::optional<int64_t> base = map(rsrc.addr)) {
      if (std::optional<Bytes> v = versionData(at, *base, map)) {
        p.Product = verString(*v, "ProductName");
        p.Version = verString(*v, "ProductVersion");
        p.Company = verString(*v, "CompanyName");
        p.Description = verString(*v, "FileDescription");
        p.Original = verString(*v, "OriginalFilename");
      }
    }
  }
  return p;
}

int64_t program(reader& rd, int64_t off, Hit& hit) {
  // Offsets are relative to the hit; negative ones read nothing.
  AtFn at = [&rd, off](int64_t o, int64_t n) -> Bytes {
    if (o < 0) return {};
    return rd.at(off + o, n);
  };
  std::optional<Program> p = ParsePE(at);
  // Hits that are not GUI or console executables give length 0.
  if (!p || p->DLL || (p->Subsystem != 2 && p->Subsystem != 3)) return 0;
  hit.Name = Name(*p);
  hit.Note = Summary(*p);
  return p->Size;
}

}  // namespace carve
