// The mission board's small widgets and painters, shared by its views (the
// Kanban columns, the sidebar lists, the campaign cards, the mission
// detail, the blueprint canvas and the command centre): chips, the sub-tab
// button with its review badge, captions, label and value rows with a copy
// button, the campaign progress bar, the arrow head of a link, and the
// mission context menu.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "board/board_state.hpp"
#include "board/board_widget_rules.hpp"

namespace mossvane {

// A tinted text chip: fill c × 0.1, outline c × 0.35, text in c; its text
// cut with an ellipsis when the chip would be wider than `max_width`.
void board_chip(std::string_view text, Rgba colour, float max_width = 1e9f);
// The width `board_chip` takes for `text`.
float board_chip_width(std::string_view text);

// Draws the card frame around what `content` draws (the fill behind it,
// the outline over its rectangle); the card's rectangle.
BoardRect framed_card(const CardFrame& frame, float width, const std::function<void()>& content);

// The sub-tab button (`width` wide, 30 high) with an optional orange count
// badge and its hover text; true when clicked.
bool board_subtab_button(bool selected, const std::string& label, const std::optional<std::uint64_t>& badge,
                         float width);

// 2 points of space, the caption in muted grey, 1 point of space.
void section_caption(std::string_view text);

// A 20-point row: the label in a 78-point cell, a copy button, the value on
// one line cut with an ellipsis.
void fixed_width_text(std::string_view label, const std::string& value);

void paint_split_progress_bar(ImDrawList& dl, const BoardRect& rect, std::uint64_t done, std::uint64_t blocked,
                           std::uint64_t total);

void draw_arrow_head(ImDrawList& dl, Rgba colour, BoardPoint tip, BoardPoint direction);

// A menu button without background until hovered; true when clicked.
bool menu_item_button(const std::string& label);

// Shows a hover text for the last item (noted for view tests).
void board_hover_text(const std::string& text);

// The mission menu's items, drawn inside an open popup: "Details" sets
// `open_details`, any other item fills `slot`; choosing closes the menu.
void mission_menu_items(const Quest& mission, bool& open_details, std::optional<BoardAction>& slot);

struct MissionMenuChoice {
  std::optional<BoardAction> action;
  bool open_details = false;
};
// The context menu of the last item (a row or card): it opens on a
// secondary click and yields the item chosen in this frame.
MissionMenuChoice mission_context_menu(const Quest& mission);

}  // namespace mossvane
