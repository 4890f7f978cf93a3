/*
 * Turns the loosely typed JSON of a tool call into plain values without reporting bad input. Each
 * keyed reader looks its key up with `json_member` and checks the JSON type before it reads the
 * value, because a typed read of another type would throw. Whatever fails the check becomes an
 * empty string, the fallback count, false or an empty list.
 */
#include "tools/product/product_args.hpp"

#include <algorithm>
#include <cstdint>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace mossvane {

std::string product_text(const Json& arguments, std::string_view key) {
  const Json* value = json_member(arguments, key);
  if (!value || !value->is_string()) return {};
  return std::string(trim_unicode(value->get_ref<const std::string&>()));
}

std::size_t product_count(const Json& arguments, std::string_view key, std::size_t fallback,
                          std::size_t maximum) {
  const Json* value = json_member(arguments, key);
  std::size_t count = fallback;
  // The unsigned test must come first: `is_number_integer` also holds for unsigned values, and one
  // above the signed 64-bit range would turn negative there.
  if (value && value->is_number_unsigned()) {
    count = static_cast<std::size_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), SIZE_MAX));
  } else if (value && value->is_number_integer()) {
    const std::int64_t n = value->get<std::int64_t>();
    // A direct cast would wrap -5 to a huge count, which the clamp would turn into the maximum
    // instead of 1.
    count = n < 1 ? 1 : static_cast<std::size_t>(n);
  }
  // The fallback is clamped too. A `maximum` of 0 is raised to 1 because `std::clamp` needs its
  // low bound not to exceed its high one.
  return std::clamp<std::size_t>(count, 1, std::max<std::size_t>(maximum, 1));
}

bool product_flag(const Json& arguments, std::string_view key) {
  const Json* value = json_member(arguments, key);
  return value && value->is_boolean() && value->get<bool>();
}

std::vector<std::string> trimmed_texts(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    if (!element.is_string()) continue;
    const std::string_view text = trim_unicode(element.get_ref<const std::string&>());
    if (!text.empty()) out.emplace_back(text);
  }
  return out;
}

std::vector<std::string> product_text_list(const Json& arguments, std::string_view key) {
  const Json* value = json_member(arguments, key);
  return value ? trimmed_texts(*value) : std::vector<std::string>();
}

ToolResult product_failure(const Error& error) { return ToolResult::failure(error.text()); }

}  // namespace mossvane
