// Errors as values. An Error is either empty (no error) or holds a text, a
// kind and an optional cause. A wrapping error's text ends with ": " and the
// cause's text; the cause stays reachable so callers can ask whether a chain
// holds cancellation or end-of-data.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace base {

enum class ErrKind {
  Plain,
  Cancelled,      // the context was cancelled
  Eof,            // end of data
  UnexpectedEof,  // fewer bytes than asked for
  NotFormat,      // the bytes are not of the format asked for
  Damaged,        // the format is right but its contents cannot be used
};

// A failure meant for the user: code, title, text and hint. When carried by
// an Error, the Error's text is the view's text.
struct ErrorView {
  std::string code;
  std::string title;
  std::string text;
  std::string hint;
};

class [[nodiscard]] Error {
 public:
  Error() = default;  // no error
  explicit Error(std::string text, ErrKind kind = ErrKind::Plain);

  // text + ": " + cause's text, with the cause attached.
  static Error Wrap(std::string_view prefix, const Error& cause);
  // An error that carries a user view; its text is the view's text.
  static Error FromView(ErrorView view);

  explicit operator bool() const { return impl_ != nullptr; }
  bool ok() const { return impl_ == nullptr; }

  const std::string& text() const;
  ErrKind kind() const;
  Error cause() const;
  // The first view found along the chain, or null.
  const ErrorView* view() const;

  // Whether this error or any cause in its chain has the kind.
  bool Is(ErrKind k) const;

 private:
  struct Impl {
    std::string text;
    ErrKind kind = ErrKind::Plain;
    std::shared_ptr<const Impl> cause;
    std::shared_ptr<const ErrorView> view;
  };
  explicit Error(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// The shared errors.
Error Cancelled();      // "context canceled"
Error Eof();            // "EOF"
Error UnexpectedEof();  // "unexpected EOF"

inline bool IsCancelled(const Error& e) { return e.Is(ErrKind::Cancelled); }
inline bool IsEof(const Error& e) { return e.Is(ErrKind::Eof); }

}  // namespace base
