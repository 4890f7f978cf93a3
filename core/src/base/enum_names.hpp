// Stored enumerations are spelled through a table of names in declaration
// order; this reads a spelling back. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace mossvane {

// The enumerator whose spelling is `text`; none for any other text.
template <class E>
constexpr std::optional<E> enum_named(std::span<const std::string_view> names, std::string_view text) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == text) return static_cast<E>(k);
  }
  return std::nullopt;
}

}  // namespace mossvane
