// Result<T>: a value or a (non-empty) Error. A small stand-in for
// std::expected that also builds with clang-14, which the fuzz build uses.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

#include "base/error.h"

namespace base {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error err) : err_(std::move(err)) {     // NOLINT
    assert(err_);
    if (!err_) err_ = Error("unknown error");
  }

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  const Error& error() const { return err_; }

 private:
  std::optional<T> value_;
  Error err_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : err_(std::move(err)) {}  // NOLINT; an empty Error is success
  bool has_value() const { return !err_; }
  explicit operator bool() const { return has_value(); }
  const Error& error() const { return err_; }

 private:
  Error err_;
};

using Status = Result<void>;

// A positioned read's outcome: the count, and an error whenever it is short.
struct ReadResult {
  size_t n = 0;
  Error err;
};

}  // namespace base

// Returns the error of an expression of type Result<T> from the enclosing
// function, else yields nothing. TRY_ASSIGN binds the value.
#define VM_CONCAT_(a, b) a##b
#define VM_CONCAT(a, b) VM_CONCAT_(a, b)
#define TRY(expr)                                  \
  do {                                             \
    auto&& vm_try_r_ = (expr);                     \
    if (!vm_try_r_) return vm_try_r_.error();      \
  } while (0)
#define TRY_ASSIGN(lhs, expr) TRY_ASSIGN_IMPL(VM_CONCAT(vm_try_, __LINE__), lhs, expr)
#define TRY_ASSIGN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                    \
  if (!tmp) return tmp.error();         \
  lhs = std::move(*tmp)
