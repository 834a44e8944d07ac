/*
 * Builds and inspects the error values declared in error.h: each non-empty Error shares one
 * immutable Impl, and wrapping links a new Impl to the cause's, so chains are walked by following
 * cause pointers.
 */
#include "base/error.h"

namespace base {

namespace {
// text() returns a reference, so an empty Error needs a string that outlives every call.
const std::string kEmpty;
}

Error::Error(std::string text, ErrKind kind) {
  auto impl = std::make_shared<Impl>();
  impl->text = std::move(text);
  impl->kind = kind;
  impl_ = std::move(impl);
}

Error Error::Wrap(std::string_view prefix, const Error& cause) {
  auto impl = std::make_shared<Impl>();
  impl->text = std::string(prefix);
  // Wrapping an empty cause gives an error with the prefix alone and no chain.
  if (cause) {
    impl->text += ": ";
    impl->text += cause.text();
    impl->cause = cause.impl_;
  }
  return Error(std::move(impl));
}

Error Error::FromView(ErrorView view) {
  auto impl = std::make_shared<Impl>();
  impl->text = view.text;
  // The kind stays Plain; view() still finds this view after any number of further wraps.
  impl->view = std::make_shared<const ErrorView>(std::move(view));
  return Error(std::move(impl));
}

const std::string& Error::text() const { return impl_ ? impl_->text : kEmpty; }
ErrKind Error::kind() const { return impl_ ? impl_->kind : ErrKind::Plain; }
Error Error::cause() const { return impl_ ? Error(impl_->cause) : Error(); }

const ErrorView* Error::view() const {
  for (const Impl* p = impl_.get(); p; p = p->cause.get())
    if (p->view) return p->view.get();
  return nullptr;
}

bool Error::Is(ErrKind k) const {
  for (const Impl* p = impl_.get(); p; p = p->cause.get())
    if (p->kind == k) return true;
  return false;
}

Error Cancelled() { return Error("context canceled", ErrKind::Cancelled); }
Error Eof() { return Error("EOF", ErrKind::Eof); }
Error UnexpectedEof() { return Error("unexpected EOF", ErrKind::UnexpectedEof); }

}  // namespace base
