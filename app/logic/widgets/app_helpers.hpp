// Small helpers several panels share: the machine's display name, two date
// labels, the label of a memory's chunk breakdown and the colour rules of the activity bar's button.
//
// Any thread (the display name reads the environment); pure otherwise.
// Nothing fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "theme/colour.hpp"

namespace mossvane {

// COMPUTERNAME, else HOSTNAME, else "this computer" (a set but empty
// variable gives the empty text).
std::string machine_display_name();

// The UTC day of a Unix time as "%Y-%m-%d" (floor division, so -1 is
// 1969-12-31); "—" outside the calendar's range.
std::string format_date_ymd(std::int64_t unix_seconds);

// "1 summary · 3 sections · 2 code", only for counts above zero.
std::string chunk_breakdown_label(std::uint64_t summary, std::uint64_t sections, std::uint64_t code);

// The badge text colour on the accent: dark (29, 32, 33) when the accent's
// luma exceeds 145, else white.
Rgba activity_badge_text_colour(Rgba accent);
// The glyph colour: the text colour, dimmed to 45 % when neither hovered
// nor selected.
Rgba activity_glyph_colour(Rgba text, bool hovered, bool selected);

}  // namespace mossvane
