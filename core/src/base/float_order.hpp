// The IEEE 754 total order of 32-bit floats, for rankings that must never
// depend on how NaN or signed zeros happen to compare: −NaN < −∞ < … < −0 <
// +0 < … < +∞ < +NaN. Weights read from brain files can be anything, and a
// ranking with a NaN in it must still be a strict weak order.
//
// Pure; any thread. Nothing fails.
#pragma once

#include <bit>
#include <cstdint>

namespace mossvane {

// A signed key whose integer order is the total order of the floats.
constexpr std::int32_t f32_total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  // Negative floats grow in magnitude as their bits grow: flip every bit but
  // the sign so they run the other way.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Negative, zero or positive as `a` ranks below, with or above `b`.
constexpr int f32_total_cmp(float a, float b) {
  const std::int32_t ka = f32_total_order_key(a);
  const std::int32_t kb = f32_total_order_key(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// True when `a` ranks strictly above `b` (heavier first).
constexpr bool f32_heavier(float a, float b) { return f32_total_cmp(a, b) > 0; }

}  // namespace mossvane
