// Errors as values. `Result<T>` holds either a value or an `Error` (an
// error code plus a display message); its members are spelled like
// std::expected so the code reads the same once the standard type is
// available. Any thread may use it; nothing here throws except `value()`
// on an error, which is a bug in the caller.
#pragma once

#include <cassert>
#include <cerrno>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace mossvane {

struct Error {
  std::error_code code;
  std::string message;

  // The text shown to the operator or the model: the message when there is
  // one, otherwise the system's description of the code.
  std::string text() const { return message.empty() ? code.message() : message; }
  bool is(std::errc e) const { return code == std::make_error_condition(e); }
};

inline Error make_error(std::errc e, std::string message = {}) {
  return Error{std::make_error_code(e), std::move(message)};
}

// Wraps an errno value (as a system error) with an optional message.
inline Error errno_error(int err, std::string message = {}) {
  return Error{std::error_code(err, std::system_category()), std::move(message)};
}

// A plain failure with only a message (used where no system code applies).
inline Error fail_text(std::string message) {
  return Error{std::make_error_code(std::errc::invalid_argument), std::move(message)};
}

struct Unexpected {
  Error error;
};

inline Unexpected unexpected(Error e) { return Unexpected{std::move(e)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result() requires std::is_default_constructible_v<T> : data_(std::in_place_index<0>) {}
  Result(const T& v) : data_(std::in_place_index<0>, v) {}
  Result(T&& v) : data_(std::in_place_index<0>, std::move(v)) {}
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& v) : data_(std::in_place_index<0>, std::forward<U>(v)) {}
  Result(Error e) : data_(std::in_place_index<1>, std::move(e)) {}
  Result(Unexpected u) : data_(std::in_place_index<1>, std::move(u.error)) {}

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(data_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!has_value());
    return std::get<1>(data_);
  }
  Error&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(data_));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(data_) : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return has_value() ? std::get<0>(std::move(data_)) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error e) : error_(std::move(e)), ok_(false) {}
  Result(Unexpected u) : error_(std::move(u.error)), ok_(false) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const { assert(ok_); }
  const Error& error() const& {
    assert(!ok_);
    return error_;
  }
  Error&& error() && {
    assert(!ok_);
    return std::move(error_);
  }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

inline Status ok() { return Status{}; }

}  // namespace mossvane
