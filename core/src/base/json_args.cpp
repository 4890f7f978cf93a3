/*
 * Looks up one member of a JSON object and converts it to text or a signed 64-bit integer, giving
 * a default instead of an error when the shape or type does not fit.
 */
#include "base/json_args.hpp"

#include <cmath>
#include <limits>

namespace mossvane {

std::string arg_str(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return {};
  auto it = arguments.find(std::string(key));
  if (it == arguments.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::int64_t arg_int(const Json& arguments, std::string_view key, std::int64_t fallback) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (!arguments.is_object()) return fallback;
  auto it = arguments.find(std::string(key));
  if (it == arguments.end()) return fallback;
  // Must come before the `is_number_integer` test, which is also true for unsigned values:
  // 18446744073709551615 would be read there as -1 instead of the maximum.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    // NaN compares false with both bounds below, so it would reach the cast, where its conversion
    // is undefined.
    if (std::isnan(d)) return 0;
    // 2^63 is the first double above the range; -2^63 is the minimum itself.
    if (d >= 9223372036854775808.0) return kMax;
    if (d <= -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(std::trunc(d));
  }
  return fallback;
}

}  // namespace mossvane
