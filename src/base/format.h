// The formatter for log lines. Formats use %s (text), %d (decimal), %q
// (quoted text with escapes; a list of texts as ["a" "b"]), %v (natural
// form: true/false, numbers, lists as [1 2], an error's message, a duration
// such as 1.5s), %w (an error's text) and %% (a percent sign).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace base {

class Arg {
 public:
  using Value = std::variant<std::string, int64_t, uint64_t, double, bool, Error, Duration,
                             std::vector<std::string>, std::vector<int64_t>>;
  Arg(std::string_view s) : v_(std::string(s)) {}  // NOLINT: implicit on purpose
  Arg(const std::string& s) : v_(s) {}             // NOLINT
  Arg(const char* s) : v_(std::string(s ? s : "")) {}  // NOLINT
  Arg(bool b) : v_(b) {}                           // NOLINT
  Arg(double d) : v_(d) {}                         // NOLINT
  Arg(const Error& e) : v_(e) {}                   // NOLINT
  Arg(Duration d) : v_(d) {}                       // NOLINT
  Arg(std::vector<std::string> l) : v_(std::move(l)) {}  // NOLINT
  template <class I>
    requires std::is_integral_v<I> && std::is_signed_v<I>
  Arg(I i) : v_(int64_t(i)) {}  // NOLINT
  template <class I>
    requires std::is_integral_v<I> && std::is_unsigned_v<I> && (!std::is_same_v<I, bool>)
  Arg(I i) : v_(uint64_t(i)) {}  // NOLINT
  template <class I>
    requires std::is_integral_v<I> && (!std::is_same_v<I, bool>)
  Arg(const std::vector<I>& l) : v_(std::vector<int64_t>(l.begin(), l.end())) {}  // NOLINT

  const Value& value() const { return v_; }

 private:
  Value v_;
};

std::string Format(std::string_view fmt, const std::vector<Arg>& args);

template <class... A>
std::string Sprintf(std::string_view fmt, const A&... args) {
  return Format(fmt, std::vector<Arg>{Arg(args)...});
}

// Go-style quoting of a text: "a\"b\n".
std::string Quote(std::string_view s);

// The log function handed to other parts: takes a finished message.
using LogFn = std::function<void(const std::string&)>;

template <class... A>
void Logf(const LogFn& log, std::string_view fmt, const A&... args) {
  if (log) log(Sprintf(fmt, args...));
}

}  // namespace base
