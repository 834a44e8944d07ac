// The TIFF walk: every IFD the block links to, the furthest byte they and
// their values, strips, tiles and JPEGs reach, and the texts the program
// shows.
#include "carve/tiff.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "base/bytes.h"

namespace carve {

namespace {

constexpr int kMaxIFDs = 256;
constexpr int kMaxEntries = 1000;
constexpr uint64_t kMaxArray = 1 << 20;  // entries of a strip or tile table
constexpr int64_t kMaxText = 256;

constexpr uint16_t kNewSubfileType = 0x00FE;
constexpr uint16_t kCompression = 0x0103;
constexpr uint16_t kPhotometric = 0x0106;
constexpr uint16_t kMake = 0x010F;
constexpr uint16_t kModel = 0x0110;
constexpr uint16_t kStripOffsets = 0x0111;
constexpr uint16_t kStripByteCounts = 0x0117;
constexpr uint16_t kDateTime = 0x0132;
constexpr uint16_t kTileOffsets = 0x0144;
constexpr uint16_t kTileByteCounts = 0x0145;
constexpr uint16_t kSubIFDs = 0x014A;
constexpr uint16_t kJPEGOffset = 0x0201;
constexpr uint16_t kJPEGLength = 0x0202;
constexpr uint16_t kExifIFD = 0x8769;
constexpr uint16_t kGPSIFD = 0x8825;
constexpr uint16_t kDateTimeOriginal = 0x9003;
constexpr uint16_t kMakerNote = 0x927C;
constexpr uint16_t kInteropIFD = 0xA005;
constexpr uint16_t kDNGVersion = 0xC612;
constexpr uint16_t kPrivateData = 0xC634;  // Sony: the offset of its private IFD
constexpr uint16_t kPanasonicJPEG = 0x002E;  // RW2: the full-size JPEG, as a value
constexpr uint16_t kPanasonicRaw = 0x0118;   // RW2: the offset of the sensor data

// What an IFD is, which decides the tags that are followed in it.
enum class Role { First, Main, Exif, Maker, Nikon, Pentax, Sony };

struct ifd {
  int64_t off;   // of the IFD, from the block's start
  int64_t base;  // added to the offsets its entries hold
  bool little;
  Role role;
};

int64_t typeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

bool makerRole(Role r) { return r == Role::Maker || r == Role::Nikon || r == Role::Pentax || r == Role::Sony; }

// Texts end in NUL and are sometimes padded with spaces before it.
std::string trimmed(base::ByteSpan b) {
  std::string s(b.begin(), b.end());
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t lead = 0;
  while (lead < s.size() && space(s[lead])) lead++;
  s.erase(0, lead);
  while (!s.empty() && (space(s.back()) || s.back() == '\0')) s.pop_back();
  return s;
}

class walker {
 public:
  walker(const AtFn& at, int64_t limit, TiffFacts& f) : at_(at), limit_(limit), f_(f) {}

  void run() {
    Bytes h = at_(0, 8);
    if (h.size() < 8) return;
    bool little;
    if (base::HasAt(h, 0, "II")) {
      little = true;
    } else if (base::HasAt(h, 0, "MM")) {
      little = false;
    } else {
      return;
    }
    f_.magic = little ? base::U16le(h, 2) : base::U16be(h, 2);
    const uint32_t first = little ? base::U32le(h, 4) : base::U32be(h, 4);
    f_.end = 8;
    queue_.push_back({first, 0, little, Role::First});
    for (size_t i = 0; i < queue_.size() && i < size_t(kMaxIFDs); i++) {
      const ifd d = queue_[i];
      if (!seen_.insert(d.off).second) continue;
      if (!walk(d) && d.role == Role::First) return;
      if (d.role == Role::First) f_.tiff = true;
    }
  }

 private:
  struct entry {
    uint16_t tag, type;
    uint32_t count;
    base::ByteSpan value;  // the 4 bytes of the value field
  };

  uint16_t u16(base::ByteSpan b, size_t o, bool little) const {
    return little ? base::U16le(b, o) : base::U16be(b, o);
  }
  uint32_t u32(base::ByteSpan b, size_t o, bool little) const {
    return little ? base::U32le(b, o) : base::U32be(b, o);
  }

  // The bytes of an entry's value: in the entry, or at the offset it holds.
  Bytes valueBytes(const ifd& d, const entry& e, int64_t max) {
    const int64_t n = std::min(int64_t(e.count) * typeSize(e.type), max);
    if (int64_t(e.count) * typeSize(e.type) <= 4) return Bytes(nullptr, e.value.first(size_t(n)));
    return at_(d.base + u32(e.value, 0, d.little), n);
  }

  // The numbers of a SHORT, LONG or IFD entry.
  std::vector<uint64_t> numbers(const ifd& d, const entry& e) {
    std::vector<uint64_t> out;
    if ((e.type != 3 && e.type != 4 && e.type != 13) || e.count > kMaxArray) return out;
    const int64_t size = typeSize(e.type);
    Bytes b = valueBytes(d, e, int64_t(e.count) * size);
    if (int64_t(b.size()) < int64_t(e.count) * size) return out;
    out.reserve(e.count);
    for (uint32_t i = 0; i < e.count; i++)
      out.push_back(size == 2 ? u16(b, i * 2, d.little) : u32(b, i * 4, d.little));
    return out;
  }
  uint64_t number(const ifd& d, const entry& e) {
    auto v = numbers(d, e);
    return v.empty() ? 0 : v[0];
  }

  void follow(int64_t off, int64_t base, bool little, Role role) {
    if (off > 0 && queue_.size() < size_t(kMaxIFDs)) queue_.push_back({off, base, little, role});
  }

  // The IFDs a maker note holds, by the header its maker writes.
  void makerNote(const ifd& d, int64_t off, int64_t len) {
    Bytes h = at_(off, 18);
    if (h.size() < 18 || len < 18) return;
    auto order = [&](size_t at, bool& little) {
      little = base::HasAt(h, at, "II");
      return little || base::HasAt(h, at, "MM");
    };
    bool little = d.little;
    if (base::HasAt(h, 0, std::string_view("Nikon\0", 6))) {
      if (order(10, little)) follow(off + 10 + u32(h, 14, little), off + 10, little, Role::Nikon);
    } else if (base::HasAt(h, 0, std::string_view("OLYMPUS\0", 8)) || base::HasAt(h, 0, "OM SYSTEM")) {
      const size_t bom = h[0] == 'O' && h[1] == 'M' ? 12 : 8;
      if (order(bom, little)) follow(off + int64_t(bom) + 4, off, little, Role::Maker);
    } else if (base::HasAt(h, 0, std::string_view("OLYMP\0", 6))) {
      follow(off + 8, 0, d.little, Role::Maker);
    } else if (base::HasAt(h, 0, std::string_view("AOC\0", 4))) {
      if (!order(4, little)) little = d.little;
      follow(off + 6, 0, little, Role::Pentax);
    } else if (base::HasAt(h, 0, std::string_view("PENTAX \0", 8))) {
      if (order(8, little)) follow(off + 10, off, little, Role::Pentax);
    } else if (base::HasAt(h, 0, "FUJIFILM")) {
      follow(off + base::U32le(h, 8), off, true, Role::Maker);
    } else if (base::HasAt(h, 0, "SONY DSC ") || base::HasAt(h, 0, "SONY CAM ") ||
               base::HasAt(h, 0, std::string_view("Panasonic\0", 10))) {
      follow(off + 12, 0, d.little, Role::Maker);
    } else {
      follow(off, 0, d.little, Role::Maker);  // Canon and others: an IFD at once
    }
  }

  // Reads one IFD and queues the IFDs it points to. False when it does not
  // hold together; a maker note's IFD then adds nothing at all.
  bool walk(const ifd& d) {
    const bool maker = makerRole(d.role);
    if (d.off < 8) return false;
    Bytes head = at_(d.off, 2);
    if (head.size() < 2) return fail(d);
    const int n = u16(head, 0, d.little);
    if (n < 1 || n > kMaxEntries) return false;
    const int64_t length = 2 + 12 * int64_t(n) + 4;
    Bytes b = at_(d.off, length);
    if (int64_t(b.size()) < length) {
      // The texts of the entries that are there still count.
      for (size_t at = 2; at + 12 <= b.size(); at += 12) {
        entry e{u16(b, at, d.little), u16(b, at + 2, d.little), u32(b, at + 4, d.little),
                b.span().subspan(at + 8, 4)};
        if (d.role == Role::First) first(d, e, -1, 0);
        if (d.role == Role::Exif && e.tag == kDateTimeOriginal) f_.texts.Original = text(d, e);
      }
      return fail(d);
    }

    std::vector<Span> reach{{d.off, length}};
    std::vector<ifd> next;
    int bad = 0;
    std::vector<uint64_t> stripOff, stripLen, tileOff, tileLen;
    uint64_t jpegOff = 0, jpegLen = 0;
    uint64_t compression = 0, photometric = 0, subfile = 0;
    for (int i = 0; i < n; i++) {
      const size_t at = 2 + 12 * size_t(i);
      entry e{u16(b, at, d.little), u16(b, at + 2, d.little), u32(b, at + 4, d.little),
              b.span().subspan(at + 8, 4)};
      const int64_t size = int64_t(e.count) * typeSize(e.type);
      if (size == 0) {
        bad++;
        continue;
      }
      int64_t valueOff = -1;
      if (size > 4) {
        valueOff = d.base + u32(e.value, 0, d.little);
        reach.push_back({valueOff, size});
      }
      switch (e.tag) {
        case kStripOffsets: if (!maker) stripOff = numbers(d, e); break;
        case kStripByteCounts: if (!maker) stripLen = numbers(d, e); break;
        case kTileOffsets: if (!maker) tileOff = numbers(d, e); break;
        case kTileByteCounts: if (!maker) tileLen = numbers(d, e); break;
        case kCompression: compression = number(d, e); break;
        case kPhotometric: photometric = number(d, e); break;
        case kNewSubfileType: subfile = number(d, e); break;
        case kJPEGOffset: jpegOff = number(d, e); break;
        case kJPEGLength: jpegLen = number(d, e); break;
        default: break;
      }
      if (d.role == Role::First) first(d, e, valueOff, size);
      if (d.role == Role::Exif && e.tag == kDateTimeOriginal) f_.texts.Original = text(d, e);
      if (d.role == Role::Pentax && e.tag == 0x0004) jpegOff = number(d, e);  // PreviewImageStart
      if (d.role == Role::Pentax && e.tag == 0x0003) jpegLen = number(d, e);  // PreviewImageLength
      if (d.role == Role::Sony && e.tag == 0x7200) stripOff = numbers(d, e);  // its encrypted block
      if (d.role == Role::Sony && e.tag == 0x7201) stripLen = numbers(d, e);
      if (!maker) {
        if (e.tag == kSubIFDs) {
          for (uint64_t o : numbers(d, e)) next.push_back({d.base + int64_t(o), d.base, d.little, Role::Main});
        } else if (e.tag == kExifIFD || e.tag == kGPSIFD || e.tag == kInteropIFD) {
          next.push_back({d.base + int64_t(number(d, e)), d.base, d.little, Role::Exif});
        } else if (e.tag == kMakerNote && d.role == Role::Exif && valueOff >= 0) {
          makerNotes_.push_back({valueOff, size});
        } else if (e.tag == kPrivateData && d.role == Role::First && e.count == 1 &&
                   (e.type == 4 || e.type == 13)) {
          next.push_back({int64_t(number(d, e)), 0, d.little, Role::Sony});
        }
      } else if (e.type == 13 || (d.role == Role::Nikon && e.tag == 0x0011) ||
                 (e.tag >= 0x2010 && e.tag <= 0x2050 && e.tag % 16 == 0 && e.type == 4)) {
        // IFDs inside maker notes: typed as such, Nikon's preview, Olympus' sections.
        next.push_back({d.base + int64_t(number(d, e)), d.base, d.little, Role::Maker});
      } else if (e.tag >= 0x2010 && e.tag <= 0x2050 && e.tag % 16 == 0 && e.type == 7) {
        next.push_back({valueOff, d.base, d.little, Role::Maker});
      }
    }
    if (bad * 4 > n) return fail(d);

    // An offset of all ones marks data that is not there.
    auto pairs = [&](const std::vector<uint64_t>& offs, const std::vector<uint64_t>& lens) {
      for (size_t i = 0; i < offs.size() && i < lens.size(); i++)
        if (lens[i] > 0 && offs[i] != 0xFFFFFFFF) reach.push_back({d.base + int64_t(offs[i]), int64_t(lens[i])});
    };
    pairs(stripOff, stripLen);
    pairs(tileOff, tileLen);
    if (jpegLen > 0) {
      reach.push_back({d.base + int64_t(jpegOff), int64_t(jpegLen)});
      jpeg({d.base + int64_t(jpegOff), int64_t(jpegLen)});
    }
    // A preview stored as one strip of JPEG (CR2, DNG), not the sensor's image.
    if (stripOff.size() == 1 && stripLen.size() == 1 && (d.role == Role::First || subfile == 1) &&
        (compression == 6 || compression == 7) && photometric != 32803 && photometric != 34892)
      jpeg({d.base + int64_t(stripOff[0]), int64_t(stripLen[0])});

    for (const Span& s : reach) {
      if (s.off >= 0 && s.len >= 0 && s.off <= limit_ - s.len) continue;
      if (maker) return false;
      f_.outside = true;
    }
    for (const Span& s : reach) f_.end = std::max(f_.end, std::min(limit_, s.off + s.len));
    for (const ifd& x : next) follow(x.off, x.base, x.little, x.role);
    if (d.role == Role::First || d.role == Role::Main) {
      const uint32_t more = u32(b, size_t(length) - 4, d.little);
      if (more) follow(d.base + more, d.base, d.little, Role::Main);
    }
    if (d.role == Role::Exif) {
      for (const Span& m : makerNotes_) makerNote(d, m.off, m.len);
      makerNotes_.clear();
    }
    return true;
  }

  // An IFD that could not be read whole: beyond the limit, unless it belongs
  // to a maker note (whose layout is guessed).
  bool fail(const ifd& d) {
    if (!makerRole(d.role)) f_.outside = true;
    return false;
  }

  void first(const ifd& d, const entry& e, int64_t valueOff, int64_t size) {
    switch (e.tag) {
      case kMake: f_.texts.Make = text(d, e); break;
      case kModel: f_.texts.Model = text(d, e); break;
      case kDateTime: f_.texts.DateTime = text(d, e); break;
      case kDNGVersion: f_.dng = true; break;
      case kSubIFDs: f_.subIFDs = true; break;
      case kNewSubfileType: f_.reduced = number(d, e) == 1; break;
      case kPanasonicJPEG:
        if (f_.magic == 0x55 && valueOff >= 0) jpeg({valueOff, size});
        break;
      case kPanasonicRaw:  // where the sensor data starts, when the strip does not say
        if (f_.magic == 0x55) f_.end = std::max(f_.end, std::min(limit_, int64_t(number(d, e))));
        break;
      default: break;
    }
  }

  // An entry's value read as text, whatever its type says.
  std::string text(const ifd& d, const entry& e) {
    const int64_t n = std::min<int64_t>(e.count, kMaxText);
    Bytes b = e.count <= 4 ? Bytes(nullptr, e.value.first(size_t(n)))
                           : at_(d.base + u32(e.value, 0, d.little), n);
    return int64_t(b.size()) < n ? std::string() : trimmed(b);
  }

  void jpeg(Span s) {
    if (s.off > 0 && s.len > 0 && s.off <= limit_ - s.len) f_.jpegs.push_back(s);
  }

  const AtFn& at_;
  int64_t limit_;
  TiffFacts& f_;
  std::vector<ifd> queue_;
  std::unordered_set<int64_t> seen_;
  std::vector<Span> makerNotes_;
};

}  // namespace

TiffFacts WalkTiff(const AtFn& at, int64_t limit) {
  TiffFacts f;
  walker(at, limit, f).run();
  return f;
}

}  // namespace carve
