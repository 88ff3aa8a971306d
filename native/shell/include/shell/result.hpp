// Value-or-error for code that must not throw. The error is by default the complete text meant
// for the caller (a French sentence for the user, or a library's own words when it is passed
// on); a layer that needs its own error record names it (`Result<T, ParseError>`) and gives the
// pair an alias of its own.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace shell {

struct Err {
  std::string text;
};

template <class T, class E = Err>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(E e) : v_(std::in_place_index<1>, std::move(e)) {}         // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The error record; with the default record, its text.
  decltype(auto) error() const {
    assert(!ok());
    if constexpr (std::is_same_v<E, Err>) return (std::get<1>(v_).text);
    else return (std::get<1>(v_));
  }
  E take_error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E e) : err_(std::move(e)) {}  // NOLINT

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }

  decltype(auto) error() const {
    assert(!ok());
    if constexpr (std::is_same_v<E, Err>) return (err_->text);
    else return (*err_);
  }
  E take_error() && { assert(!ok()); return std::move(*err_); }

 private:
  std::optional<E> err_;
};

}  // namespace shell

// Propagates a failure early: `SHELL_TRY(auto x, parse(y));` then use x. The enclosing function's
// result must carry the same error record.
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
