// The glyphs a frame drew, read back from its draw lists, so a view test
// can tell whether text was drawn over a control: each glyph's quad cut by
// its command's clip rectangle (what reaches the screen). Filled shapes and
// lines are not glyphs.
//
// Test thread, after the frame's Render and before the next frame.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "view_driver.hpp"
#include "widgets/geometry.hpp"

namespace mossvane::testing {

std::vector<Rect> drawn_glyphs(const ImDrawData& data);

// A drawn glyph read back as the character it shows: the quad's texture
// rectangle looked up among every glyph of the context's atlas (the small
// faces' copies included). `c` is 0 for a textured quad that is no glyph
// (an image) or a glyph cut on two opposite sides.
struct DrawnCharacter {
  char32_t c = 0;
  Rect rect;  // before clipping
};
// In the order drawn; quads clipped away entirely are left out.
std::vector<DrawnCharacter> drawn_characters(const ImDrawData& data);
// The characters drawn inside `area` (by centre), in the order drawn, as
// UTF-8; an unknown quad reads as U+FFFD.
std::string drawn_text_inside(const std::vector<DrawnCharacter>& drawn, const Rect& area);
// The glyphs of the last frame drawn.
std::vector<Rect> drawn_glyphs();
// How many of `glyphs` have their centre inside `area`.
std::size_t glyphs_inside(const std::vector<Rect>& glyphs, const Rect& area);
// How many of `glyphs` beside `control` reach into it across its left
// edge (centred left of it, so not the control's own).
std::size_t glyphs_across_left_edge(const std::vector<Rect>& glyphs, const Rect& control);
// How many glyphs `text` draws in `font` (spaces draw none).
std::size_t glyph_count(ImFont* font, std::string_view text);
// What else is drawn over `control`, whose own label draws `own_glyphs`
// glyphs: empty when nothing, else a description for a failure message.
std::string drawn_over(const std::vector<Rect>& glyphs, const Rect& control, std::size_t own_glyphs);

// Whether the probed row text `text` gives way to the probed control
// `control` at its right end in the driver's last frame: still drawn (cut,
// not gone), left of the control (or, with `may_go_under`, above a control
// that went under it), and nothing but the control's own `control_label`
// drawn over it. Empty when so, else what is wrong.
std::string text_clear_of_control(const ViewDriver& driver, std::string_view text, std::string_view control,
                                  std::string_view control_label, bool may_go_under = true);

}  // namespace mossvane::testing
