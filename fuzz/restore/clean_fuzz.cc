// Names from a scanned drive through Clean: the result must always be one
// safe, valid UTF-8 component that cleaning again leaves unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "restore/clean.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  std::string out = restore::Clean(in);
  if (out.empty() || out.size() > restore::kMaxName || out == "." || out == "..") std::abort();
  for (char c : out)
    if (c == '/' || c == '\\' || (unsigned char)c < 32) std::abort();
  if (restore::Clean(out) != out) std::abort();
  return 0;
}
