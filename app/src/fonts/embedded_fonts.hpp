// Font files compiled into the program: the Phosphor icon font (regular
// weight, from the pinned npm package) and the "matrix" katakana subset.
// Read-only bytes, valid for the life of the process; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace mossvane {

std::span<const std::uint8_t> phosphor_font_bytes();
std::span<const std::uint8_t> matrix_font_bytes();

}  // namespace mossvane
