// Value-or-error for code that must not throw: the error is the complete text meant for the
// caller (a French sentence for the user, or a library's own words when it is passed on).
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace shell {

struct Err {
  std::string text;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Err e) : v_(std::in_place_index<1>, std::move(e)) {}        // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { assert(!ok()); return std::get<1>(v_).text; }
  Err take_error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Err> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : err_(std::move(e.text)), failed_(true) {}  // NOLINT
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { assert(failed_); return err_; }
  Err take_error() && { return Err{std::move(err_)}; }

 private:
  std::string err_;
  bool failed_ = false;
};

}  // namespace shell

// Propagates a failure early: `SHELL_TRY(auto x, parse(y));` then use x.
#define SHELL_CONCAT_INNER(a, b) a##b
#define SHELL_CONCAT(a, b) SHELL_CONCAT_INNER(a, b)
#define SHELL_TRY(decl, expr)                                              \
  auto SHELL_CONCAT(shell_try_, __LINE__) = (expr);                        \
  if (!SHELL_CONCAT(shell_try_, __LINE__))                                 \
    return std::move(SHELL_CONCAT(shell_try_, __LINE__)).take_error();     \
  decl = std::move(SHELL_CONCAT(shell_try_, __LINE__)).value()
#define SHELL_TRY_VOID(expr)                                               \
  do {                                                                     \
    auto shell_try_v_ = (expr);                                            \
    if (!shell_try_v_) return std::move(shell_try_v_).take_error();        \
  } while (0)
