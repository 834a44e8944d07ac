/*
 * Fills a buffer from the platform's secure generator: BCryptGenRandom on Windows, getrandom
 * elsewhere.
 */
#include "base/random.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#endif

#include <string>

namespace base {

Error SecureRandom(uint8_t* out, size_t n) {
#ifdef _WIN32
  NTSTATUS st = BCryptGenRandom(nullptr, out, ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (st != 0) return Error("no secure random source: status " + std::to_string(unsigned(st)));
#else
  size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop retries
  // until all n bytes are filled.
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Error(std::string("no secure random source: ") + std::strerror(errno));
    }
    got += size_t(r);
  }
#endif
  return {};
}

}  // namespace base
