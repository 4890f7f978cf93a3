// Saturating arithmetic for counters (tokens, bytes, calls, recalls): a count
// that would pass the top of its type stays at the maximum instead of
// wrapping to a small number, and a subtraction stops at zero. Pure
// functions; any thread; nothing fails.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace mossvane {

template <std::unsigned_integral T>
constexpr T saturating_add(T a, T b) {
  const T sum = static_cast<T>(a + b);
  return sum < a ? std::numeric_limits<T>::max() : sum;
}

template <std::unsigned_integral T>
constexpr T saturating_sub(T a, T b) {
  return a > b ? static_cast<T>(a - b) : T{0};
}

template <std::unsigned_integral T>
constexpr T saturating_mul(T a, T b) {
  if (a == 0 || b == 0) return T{0};
  if (a > std::numeric_limits<T>::max() / b) return std::numeric_limits<T>::max();
  return static_cast<T>(a * b);
}

// Converts an integer to the unsigned type `To`, clamping negatives to 0 and
// values above the target's range to its maximum.
template <std::unsigned_integral To, std::integral From>
constexpr To saturating_cast(From v) {
  if constexpr (std::is_signed_v<From>) {
    if (v < 0) return To{0};
  }
  using U = std::make_unsigned_t<From>;
  const auto u = static_cast<U>(v);
  if (static_cast<std::uintmax_t>(u) > static_cast<std::uintmax_t>(std::numeric_limits<To>::max())) {
    return std::numeric_limits<To>::max();
  }
  return static_cast<To>(u);
}

}  // namespace mossvane
