/*
 * Allocates and frees the reference-counted blocks behind Text: one allocation holds the count,
 * the length and the characters right after them.
 */
#include "base/text.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace base {

Text::Text(std::string_view s) {
  // An empty text keeps a null pointer and allocates nothing.
  if (s.empty()) return;
  if (s.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("text too long");
  void* mem = ::operator new(sizeof(block) + s.size());
  p_ = new (mem) block{{1}, uint32_t(s.size())};
  s.copy(p_->data(), s.size());
}

void Text::release() {
  // The acquire-release decrement makes the last owner see every other owner's use before the
  // block is destroyed.
  if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    p_->~block();
    ::operator delete(p_);
  }
  p_ = nullptr;
}

std::string operator+(const Text& a, const Text& b) { return a.str().append(b.view()); }
std::string operator+(const Text& a, std::string_view b) { return a.str().append(b); }
std::string operator+(std::string_view a, const Text& b) { return std::string(a).append(b.view()); }
std::ostream& operator<<(std::ostream& os, const Text& t) { return os << t.view(); }

}  // namespace base
