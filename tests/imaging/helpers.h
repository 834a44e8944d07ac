// Shared pieces of the copy tests: a source whose chosen sectors fail, and
// reading back an image and its map.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixtures/tools.h"
#include "imaging/copier.h"
#include "imaging/image_file.h"
#include "restore/fault_device.h"

namespace imaging::testing {

using restore::testing::FaultDevice;

inline Map ReadMap(const std::string& image, int64_t size) {
  base::Result<std::string> text = ReadMapFile(MapPathFor(image));
  if (!text) return Map();
  base::Result<Map> m = Parse(*text, size);
  return m ? *m : Map();
}

// The source's bytes with the given sectors zeroed: what the image must hold.
inline std::vector<uint8_t> Expected(const std::vector<uint8_t>& src, const std::set<int64_t>& bad) {
  std::vector<uint8_t> out = src;
  for (int64_t s : bad)
    for (int64_t i = s * 512; i < (s + 1) * 512 && i < int64_t(out.size()); i++) out[size_t(i)] = 0;
  return out;
}

// The map that bad sectors must leave: they are '-', everything else '+'.
inline std::vector<Block> BadBlocks(int64_t size, const std::set<int64_t>& bad) {
  Map m(size);
  m.Set(0, size, kCopied);
  for (int64_t s : bad) m.Set(s * 512, 512, kBad);
  return m.Blocks();
}

// Opens and runs a copy; the status of Open, else of Run.
inline base::Status CopyOnce(vol::DevicePtr src, const std::string& image, Options opt = {},
                             std::stop_token stop = {}) {
  Copier c(std::move(src), image, opt);
  if (base::Status st = c.Open(); !st) return st;
  return c.Run(stop);
}

}  // namespace imaging::testing
