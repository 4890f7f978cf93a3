// The Source Control views' painters, shared with the work cards and the
// roster: the status badge, ref badges, linked-id chips, the framed notice
// card, circular avatars, the full-width rule of the graph panel, and the
// composer change strip's group header and coloured glyph. Each draws at
// the layout's cursor from plain values, keeps nothing, and reports what it
// drew. Texts are drawn as given (never as format strings or widget ids).
//
// Interface thread, inside an ImGui window. Never fails.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "theme/colour.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace scm_icon {
inline constexpr char32_t kBranch = 0xE278;
inline constexpr char32_t kTag = 0xE478;
inline constexpr char32_t kCommit = 0xE27A;
inline constexpr char32_t kPlus = 0xE3D4;
inline constexpr char32_t kMinus = 0xE32A;
inline constexpr char32_t kX = 0xE4F6;
inline constexpr char32_t kCaretDown = 0xE136;
inline constexpr char32_t kArrowsClockwise = 0xE094;
inline constexpr char32_t kClockCounterClockwise = 0xE1A0;
inline constexpr char32_t kArrowDown = 0xE03E;
inline constexpr char32_t kArrowUp = 0xE08E;
inline constexpr char32_t kCheck = 0xE182;
inline constexpr char32_t kMagnifyingGlass = 0xE30C;
inline constexpr char32_t kInfo = 0xE2CE;
inline constexpr char32_t kWarning = 0xE4E0;
inline constexpr char32_t kCheckCircle = 0xE184;
inline constexpr char32_t kTrash = 0xE4A6;
}  // namespace scm_icon

// A frame around `content` over the available width: the inner margins,
// fill, 1-point stroke and corner radius given; the frame is as high as
// what `content` drew.
struct ScmFrameStyle {
  float left = 6, right = 6, top = 6, bottom = 6;
  Rgba fill{};
  Rgba stroke{};
  float rounding = 4;
};
WidgetResponse framed_region(const ScmFrameStyle& style, const std::function<void()>& content);

// A square frameless button showing one icon glyph, with `hover` as its
// tooltip and a pointing hand; its id comes from `id` within the current
// id stack. True on click.
bool scm_icon_button(const char* id, char32_t glyph, const char* hover, float side = 20.0f);
// A small framed text button whose label is drawn as plain text; true on
// click.
bool scm_text_button(const char* id, std::string_view label, const char* hover = nullptr,
                     std::optional<Rgba> text_colour = std::nullopt);
// `text` at `pos` in `font` and `size`, cut with an ellipsis at `max_x`;
// returns the x where it ended.
float paint_clipped_text(ImDrawList& dl, ImFont* font, float size, ImVec2 pos, Rgba colour,
                         std::string_view text, float max_x);
// The theme's proportional and monospace fonts of this frame.
ImFont* scm_text_font();
ImFont* scm_mono_font();
// Notes a drawn text for the item probe under "<kind> <text>".
void probe_text(std::string_view kind, std::string_view text);

// The word of a status letter in a small framed badge of its colour.
WidgetResponse paint_git_status_badge(char letter);
// The badge's content alone: the letter itself in `colour`, for a caller
// that draws its own frame around it.
WidgetResponse paint_git_status_badge(char letter, Rgba colour);
// One ref of a commit: icon and name, coloured by its kind; `compact` for
// commit rows.
WidgetResponse ref_badge(std::string_view ref, bool compact);
// The width `ref_badge` takes for `ref`, measured as it lays it out.
float ref_badge_width(std::string_view ref, bool compact);
// A teal chip with the commit icon and the id's text before its first "-".
WidgetResponse linked_id_chip(std::string_view id);
// A framed card over the available width: the icon and title in `colour`,
// the body, and the hint when given; texts wrap.
WidgetResponse notice_card(Rgba colour, char32_t icon, std::string_view title, std::string_view body,
                           std::optional<std::string_view> hint = std::nullopt);

// An uploaded image and its size in pixels.
struct AvatarImage {
  ImTextureID texture = nullptr;
  float width = 0;
  float height = 0;
};
// A circle of side `size`: the image's centred square, or a palette colour
// picked from the name with the name's initials.
WidgetResponse paint_avatar(const AvatarImage* image, std::string_view name, float size);

// A horizontal line from 8 points left of `left` to 8 right of `right`,
// clipped to the window's clip rectangle widened by 8 points across (but
// not past the window's own edges) and by the width plus 1 point up and
// down; nothing for a width of 0 or less.
void paint_full_width_rule(ImDrawList& dl, float width, Rgba colour, float left, float right, float y);

// The composer change strip: icon, two spaces and title in `colour`, then a
// pill with the count.
void show_change_group_header(char32_t icon, std::string_view title, Rgba colour, std::size_t count,
                              bool dark_mode);
// One icon glyph as a label in `colour`.
void show_colored_glyph(char32_t icon, Rgba colour);

}  // namespace mossvane
