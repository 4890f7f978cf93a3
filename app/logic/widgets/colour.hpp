// Agent colours and sigils: the "#rrggbb" texts of roster agents and
// classes turned into colours and back, and the icon-font glyph a stored
// sigil draws with. Agent colour texts follow stricter rules than theme
// colours (six digits only, always opaque), hence a parser of their own.
//
// Pure functions: any thread. Nothing fails; a text that does not parse
// gives none.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roster/agent.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// Drawn wherever an agent's colour text does not parse.
inline constexpr Rgba kAgentFallbackColour{0xa0, 0xa0, 0xa0, 0xff};

// White space around and every leading '#' removed, then exactly six
// hexadecimal digits (either case); alpha 255.
std::optional<Rgba> parse_hex_color(std::string_view text);
// The parsed colour, else the fallback grey.
Rgba agent_colour_or_grey(std::string_view text);
// "#rrggbb" in lower case; alpha ignored.
std::string format_hex_color(Rgba colour);

// One glyph of the sigil set (3-byte UTF-8 of a private-use code point) and
// the label sigil pickers show for it.
struct SigilChoice {
  std::string_view glyph;
  std::string_view label;
};
extern const std::array<SigilChoice, 14> kSigilSet;

// The default glyph of each class: Compass, Wrench, Write, Inspect, Explore.
std::string_view class_sigil_glyph(AgentClass agent_class);
// The trimmed sigil when it is one of the set, else the class's glyph.
std::string_view sigil_glyph(std::string_view sigil, AgentClass agent_class);

// Marker geometry: the glyph size of a disc marker and the corner radius of
// an image marker (both in points).
float marker_glyph_size(float size);
float marker_image_rounding(float size);
// "Atlas · architect · Lv 3".
std::string agent_marker_hover(const Agent& agent, unsigned level);
// The hover card's lines: the class glyph and the name; the class, the
// level and the reliability ("engineer · Lv 3 · reliability 62%"); the
// expertise when it holds more than white space; "loadout: a, b" when the
// loadout has entries.
std::vector<std::string> agent_hover_card_lines(const Agent& agent, std::uint32_t level, float strength);

}  // namespace mossvane
