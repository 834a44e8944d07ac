// The inner readers that whole files rarely reach when fuzzed through
// Make: office XML text, EXIF blocks and ID3 tags.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "preview/handlers.h"
#include "preview/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  base::ByteSpan b(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: preview::xmlText(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), 1800); break;
    case 1: preview::parseExif(b); break;
    case 2: preview::exif(b); break;
    case 3: preview::id3(b, data[0] & 0x80 ? 4 : 3); break;
    case 4: {
      preview::Picture pic(64, 48);
      for (size_t i = 0; i < pic.rgba.size() && i < b.size(); i++) pic.rgba[i] = b[i];
      preview::watermark(pic);
      preview::greyTail(pic);
      break;
    }
  }
  return 0;
}
