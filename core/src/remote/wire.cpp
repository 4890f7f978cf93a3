#include "remote/wire.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace mossvane::remote_wire {

Json f32_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // to_chars gives the shortest digits that read back as this float; holding
  // them as the nearest double makes the JSON writer print the same digits
  // (0.3f is written 0.3, not 0.30000001192092896).
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return static_cast<double>(value);
  double widened = 0;
  auto [ptr, ec2] = std::from_chars(buf, end, widened);
  (void)ptr;
  if (ec2 != std::errc()) return static_cast<double>(value);
  return widened;
}

}  // namespace mossvane::remote_wire
