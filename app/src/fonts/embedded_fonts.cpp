/*
 * Places two font files in the program's read-only data when it is assembled and hands each out as
 * a span from its begin label to its end label, with nothing copied or freed.
 */
#include "fonts/embedded_fonts.hpp"

// The build passes both paths (PHOSPHOR_TTF, MATRIX_TTF); the assembler
// copies the files into read-only data.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global mossvane_phosphor_begin\n"
    "mossvane_phosphor_begin:\n"
    ".incbin \"" PHOSPHOR_TTF
    "\"\n"
    ".global mossvane_phosphor_end\n"
    "mossvane_phosphor_end:\n"
    ".balign 16\n"
    ".global mossvane_matrix_begin\n"
    "mossvane_matrix_begin:\n"
    ".incbin \"" MATRIX_TTF
    "\"\n"
    ".global mossvane_matrix_end\n"
    "mossvane_matrix_end:\n"
    ".previous\n");

extern "C" {
// Declared as arrays so that each name stands for its label's address; a pointer declaration would
// load the font's first bytes as an address.
extern const std::uint8_t mossvane_phosphor_begin[];
extern const std::uint8_t mossvane_phosphor_end[];
extern const std::uint8_t mossvane_matrix_begin[];
extern const std::uint8_t mossvane_matrix_end[];
}

namespace mossvane {

std::span<const std::uint8_t> phosphor_font_bytes() {
  return {mossvane_phosphor_begin, static_cast<std::size_t>(mossvane_phosphor_end - mossvane_phosphor_begin)};
}

std::span<const std::uint8_t> matrix_font_bytes() {
  return {mossvane_matrix_begin, static_cast<std::size_t>(mossvane_matrix_end - mossvane_matrix_begin)};
}

}  // namespace mossvane
