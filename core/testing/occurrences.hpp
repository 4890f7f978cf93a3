// How often a piece of text appears in a longer one, for tests that check a
// marker or a line is written exactly as many times as it should be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mossvane::testing {

// Overlapping occurrences count separately: "aa" is in "aaa" twice.
inline std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace mossvane::testing
