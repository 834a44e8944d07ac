/*
 * Turns the nettle SHA-256 state into its 32-byte digest and writes it as 64 hexadecimal
 * characters.
 */
#include "restore/sha256.h"

namespace restore {

std::string Sha256::Hex() {
  uint8_t d[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx_, sizeof d, d);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof d);
  for (uint8_t b : d) {
    // High nibble first, so the byte 0xA7 becomes "a" then "7".
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace restore
