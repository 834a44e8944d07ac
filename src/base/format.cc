#include "base/format.h"

#include <cstdio>

namespace base {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes and DEL become \xNN; bytes from 0x80 up pass through unchanged, so
        // UTF-8 text stays readable.
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

namespace {

std::string Natural(const Arg::Value& v, bool quote) {
  // The quote flag affects only texts, errors and text lists; numbers, bools and durations print
  // the same under %q.
  struct Visitor {
    bool quote;
    std::string operator()(const std::string& s) const { return quote ? Quote(s) : s; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(uint64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", d);
      return buf;
    }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const Error& e) const { return quote ? Quote(e.text()) : e.text(); }
    std::string operator()(Duration d) const { return DurationText(d); }
    std::string operator()(const std::vector<std::string>& l) const {
      std::string out = "[";
      for (size_t i = 0; i < l.size(); i++) out += (i ? " " : "") + (quote ? Quote(l[i]) : l[i]);
      return out + "]";
    }
    std::string operator()(const std::vector<int64_t>& l) const {
      std::string out = "[";
      for (size_t i = 0; i < l.size(); i++) out += (i ? " " : "") + std::to_string(l[i]);
      return out + "]";
    }
  };
  return std::visit(Visitor{quote}, v);
}

}  // namespace

std::string Format(std::string_view fmt, const std::vector<Arg>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); i++) {
    char c = fmt[i];
    // A '%' as the last character has no verb and is copied as is.
    if (c != '%' || i + 1 >= fmt.size()) {
      out += c;
      continue;
    }
    char verb = fmt[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Each verb consumes one argument in order; with none left the verb shows as, for example,
    // %!d(MISSING).
    if (next >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const Arg::Value& v = args[next++].value();
    out += Natural(v, verb == 'q');
  }
  // Unused arguments are appended in natural form: Format("%d", {1, 2}) gives 1%!(EXTRA 2).
  if (next < args.size()) {
    out += "%!(EXTRA";
    for (; next < args.size(); next++) out += " " + Natural(args[next].value(), false);
    out += ")";
  }
  return out;
}

}  // namespace base
