// SHA-256 of the bytes written for a recovered file (nettle), so that the
// copy can be checked later against the reports.
#pragma once

#include <nettle/sha2.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace restore {

class Sha256 {
 public:
  Sha256() { sha256_init(&ctx_); }
  void Update(const uint8_t* data, size_t n) { sha256_update(&ctx_, n, data); }
  // The digest in lower-case hexadecimal; the hash starts over afterwards.
  std::string Hex();

 private:
  sha256_ctx ctx_;
};

}  // namespace restore
