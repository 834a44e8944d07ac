// Text: an immutable, shared string one pointer wide. A million found files
// each hold a name and a folder; std::string would spend 32 bytes on each
// even when empty, and a copy would allocate. A Text is 8 bytes, the empty
// text allocates nothing, and copies share the one buffer (so a folder made
// once is held by all of its files at the cost of a counter).
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace base {

class Text {
 public:
  Text() = default;
  // Explicit, so that comparing with a string needs no conversion to guess.
  explicit Text(std::string_view s);
  Text(const Text& o) noexcept : p_(o.p_) { retain(); }
  Text(Text&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Text& operator=(const Text& o) noexcept {
    Text(o).swap(*this);
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    Text(std::move(o)).swap(*this);
    return *this;
  }
  Text& operator=(std::string_view s) { return *this = Text(s); }
  Text& operator=(const std::string& s) { return *this = Text(s); }
  Text& operator=(const char* s) { return *this = Text(s); }
  ~Text() { release(); }

  std::string_view view() const { return p_ ? std::string_view(p_->data(), p_->len) : std::string_view(); }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  bool empty() const { return p_ == nullptr; }
  size_t size() const { return p_ ? p_->len : 0; }
  const char* data() const { return view().data(); }
  // The read-only string operations, as on the view.
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }
  size_t find(std::string_view s, size_t pos = 0) const { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const { return view().find(c, pos); }
  size_t rfind(char c, size_t pos = std::string_view::npos) const { return view().rfind(c, pos); }
  std::string_view substr(size_t pos, size_t n = std::string_view::npos) const { return view().substr(pos, n); }
  void swap(Text& o) noexcept { std::swap(p_, o.p_); }
  void clear() { release(); }

  friend bool operator==(const Text& a, const Text& b) { return a.p_ == b.p_ || a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(const Text& a, std::string_view b) { return a.view() <=> b; }

 private:
  struct block {
    std::atomic<uint32_t> refs;
    uint32_t len;
    char* data() { return reinterpret_cast<char*>(this + 1); }
  };
  void retain() const {
    if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release();

  block* p_ = nullptr;
};

std::string operator+(const Text& a, const Text& b);
std::string operator+(const Text& a, std::string_view b);
std::string operator+(std::string_view a, const Text& b);
std::ostream& operator<<(std::ostream& os, const Text& t);

}  // namespace base

template <>
struct std::hash<base::Text> {
  size_t operator()(const base::Text& t) const noexcept { return std::hash<std::string_view>()(t.view()); }
};
