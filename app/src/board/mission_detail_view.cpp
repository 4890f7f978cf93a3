/*
 * Draws the mission window from two models, one for the overrides block and one for the rest, both
 * worked out anew from the board and the quest on each frame, so no state is kept here between
 * frames. `draw_mission_detail` goes from top to bottom through small helpers for text, buttons
 * and framed blocks, which also note what they draw for the tests. A click becomes a `BoardAction`
 * in one optional that is handed down the page, where a later button replaces an earlier one. Ids,
 * style values and wrap positions are pushed and popped in pairs, so a new early return must not
 * skip a pop.
 */
#include "board/mission_detail_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "board/board_widgets.hpp"
#include "board/mission_detail.hpp"
#include "board/mission_effort.hpp"
#include "board/mission_overrides.hpp"
#include "board/mission_pickers.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr Rgba kDetailCyan = rgb(90, 209, 230);
constexpr Rgba kDetailGreen = rgb(57, 217, 138);
constexpr Rgba kDetailAmber = rgb(255, 180, 84);

// Qualified: another file of this folder has a file-local glyph_text.
std::string detail_glyph(char32_t code_point) { return mossvane::glyph_text(code_point); }

// ImGui adds its item spacing around this empty item as well, so the visible gap is larger than
// `height`.
void detail_space(float height) { ImGui::Dummy(ImVec2(0, height)); }

// Text in a colour, noted for the tests under "Detail text …".
void detail_text(std::string_view text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  // Both ends are passed, so the view needs no terminating null and nothing in it is read as a
  // format.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  if (item_probe_on()) probe_last_item("Detail text " + std::string(text));
}
void detail_weak(std::string_view text) { detail_text(text, widget_colours().weak_text); }
void detail_strong(std::string_view text) { detail_text(text, widget_colours().strong_text); }

// Wrapping text at the wrap position in force.
void detail_wrapped(std::string_view text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
  if (item_probe_on()) probe_last_item("Detail text " + std::string(text));
}

// Text at another size than the font's, wrapped to the space left.
void detail_sized_text(std::string_view text, float size, Rgba colour) {
  // Measures and paints with the same font size and wrap width, so that the space reserved matches
  // the lines drawn. The wrap width stays at 40 or more in a very narrow window.
  ImFont* font = ImGui::GetFont();
  const float wrap = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(font, size, at, im_colour(colour), text.data(),
                                      text.data() + text.size(), wrap);
  // Text painted through the draw list does not move the layout cursor; this item takes up its
  // space and gives the probe something to note.
  ImGui::Dummy(extent);
  if (item_probe_on()) probe_last_item("Detail text " + std::string(text));
}

std::string detail_icon_label(char32_t glyph, std::string_view label) {
  // A zero code point means no icon, and the label then stands without the two leading spaces.
  return glyph ? detail_glyph(glyph) + "  " + std::string(label) : std::string(label);
}

void detail_heading(std::string_view title) {
  section_caption(title);
  if (item_probe_on()) probe_last_item("Detail heading " + std::string(title));
}

// A button noted as "Detail <name>", with an optional hover text.
bool detail_button(const std::string& shown, const std::string& name, const char* hover = nullptr) {
  // ImGui builds the id from "###" onwards, so the shown text plays no part in it. That keeps the
  // two "Reset to inherit" buttons apart, as they are named "Reset effort" and "Reset route";
  // names must therefore differ within one id scope.
  const bool clicked = ImGui::Button((shown + "###detail_" + name).c_str());
  probe_last_item("Detail " + name);
  if (hover) board_hover_text(hover);
  return clicked;
}

// The defaults suit the header card, and other blocks override what they need. A fill or stroke
// with alpha 0 is not drawn at all.
struct DetailFrameStyle {
  float margin_x = 10;
  float margin_y = 10;
  float radius = 8;
  Rgba fill;
  Rgba stroke;  // 1 point wide; transparent: none
};

// Draws `content` inside a frame of the full available width; `content`
// gets the frame's inner right edge (screen x). Wrapping text wraps there.
void detail_frame(const DetailFrameStyle& style, const std::function<void(float right)>& content) {
  // The frame's height is known only after its content is laid out, yet its fill must lie beneath.
  // So the content goes to channel 1 first, the background to channel 0 afterwards, and the merge
  // puts 0 below 1. ImGui does not support nested splits on one draw list, so `content` must not
  // call `detail_frame` itself.
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // At least 20 points remain between the margins: with a margin of 10 the frame is never narrower
  // than 40.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 2 * style.margin_x + 20);
  const float right = min.x + width - style.margin_x;
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(min.x + style.margin_x, min.y + style.margin_y));
  ImGui::BeginGroup();
  push_text_wrap_at_screen_x(right);
  content(right);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // `GetItemRectMax` refers to the group just closed, so no other item may come between `EndGroup`
  // and this line.
  const ImVec2 max(min.x + width, ImGui::GetItemRectMax().y + style.margin_y);
  dl.ChannelsSetCurrent(0);
  if (style.fill.a > 0) dl.AddRectFilled(min, max, im_colour(style.fill), style.radius);
  if (style.stroke.a > 0) dl.AddRect(min, max, im_colour(style.stroke), style.radius, 0, 1.0f);
  dl.ChannelsMerge();
  // Goes back to the corner and lays one item over the whole frame. Without it the next item would
  // follow the content directly and run into the bottom margin.
  ImGui::SetCursorScreenPos(min);
  ImGui::Dummy(ImVec2(width, max.y - min.y));
}

// Puts the next item at the right end of the row, `width` wide.
void detail_right_aligned(float right, float width) {
  ImGui::SameLine();
  // With `right` at 490 and a width of 90 the item starts at 400. If the row already reaches
  // further, say to 420, it starts there and runs past the edge rather than covering what stands
  // before it.
  const float x = std::max(ImGui::GetCursorScreenPos().x, right - width);
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
}

float detail_text_width(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

void detail_column_chip(const MissionDetailModel& m) {
  const Rgba c = m.column_colour;
  // Adding 0.5 before the cut rounds to the nearest value. Colour and alpha shrink by the same
  // factor: 0.22 * 255 is about 56 and 0.6 * 255 is 153, the alphas below, so a changed factor
  // needs its alpha changed too.
  const auto part = [](std::uint8_t v, float f) { return static_cast<std::uint8_t>(v * f + 0.5f); };
  const Rgba fill{part(c.r, 0.22f), part(c.g, 0.22f), part(c.b, 0.22f), 56};
  const Rgba stroke{part(c.r, 0.6f), part(c.g, 0.6f), part(c.b, 0.6f), 153};
  const ImVec2 size = ImGui::CalcTextSize(m.column_label.c_str());
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // Leaves 7 points left and right of the label and 2 above and below, matching the offset at
  // which the text is painted: a label 40 wide gives a chip 54 wide.
  const ImVec2 max(min.x + size.x + 14.0f, min.y + size.y + 4.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(min, max, im_colour(fill), 7.0f);
  dl.AddRect(min, max, im_colour(stroke), 7.0f, 0, 1.0f);
  dl.AddText(ImVec2(min.x + 7.0f, min.y + 2.0f), im_colour(c), m.column_label.c_str());
  // The chip is only painted, so this item makes room for it and lets the agent's name follow on
  // the same line.
  ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
  probe_last_item("Detail column " + m.column_label);
}

void detail_header(const MissionDetailModel& m) {
  DetailFrameStyle style;
  style.fill = widget_colours().card;
  detail_frame(style, [&](float right) {
    detail_sized_text(m.name, 15.0f, widget_colours().strong_text);
    detail_space(6);
    // Narrows the gaps between chip, agent and claim only; the vertical spacing is passed through
    // unchanged, and the pop comes before the id line.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
    detail_column_chip(m);
    ImGui::SameLine();
    if (m.agent_glyph) {
      detail_text(*m.agent_glyph + "  " + m.agent, kDetailCyan);
    } else {
      detail_weak(m.agent);
    }
    // An unclaimed mission shows nothing here. An active claim is green and any other one amber,
    // both measured first so that they end at the frame's right edge.
    if (m.claim != DetailClaim::None) {
      const bool active = m.claim == DetailClaim::Active;
      const std::string claim = active ? "claim active" : "stale \xC2\xB7 resumable";
      detail_right_aligned(right, detail_text_width(claim));
      detail_text(claim, active ? kDetailGreen : kDetailAmber);
    }
    ImGui::PopStyleVar();
    detail_space(4);
    detail_weak(m.short_id);
    board_hover_text(m.id);
  });
}

void detail_experience(const DetailXp& xp) {
  detail_heading(detail_glyph(0xE6A2) + "  Experience gained");
  DetailFrameStyle style;
  style.fill = Rgba{7, 17, 18, 20};
  style.stroke = Rgba{34, 79, 87, 97};
  detail_frame(style, [&](float right) {
    detail_sized_text(detail_glyph(0xE2DE) + "  " + xp.total, 15.0f, kDetailCyan);
    if (xp.level_ups) {
      ImGui::SameLine();
      detail_text(detail_glyph(0xE13C) + "  " + *xp.level_ups, kDetailAmber);
    }
    detail_space(6);
    detail_text(detail_glyph(0xE74E), kDetailCyan);
    ImGui::SameLine();
    detail_text(xp.memories, widget_colours().text);
    detail_space(8);
    for (const DetailXpRow& row : xp.rows) {
      // Keyed by slug, so a row keeps its id when the order of the rows changes.
      ImGui::PushID(row.slug.c_str());
      detail_text(row.slug, widget_colours().text);
      ImGui::SameLine();
      detail_text(row.gained, kDetailGreen);
      // The arrow is made part of the string before measuring; adding it afterwards would push the
      // level past the right edge.
      const std::string level = row.leveled_up ? detail_glyph(0xE13C) + "  " + row.level : row.level;
      detail_right_aligned(right, detail_text_width(level));
      detail_text(level, row.leveled_up ? kDetailAmber : widget_colours().text);
      // The meter spans the frame, not the window behind it.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      // Holds the strip that the meter is painted on, and being the last item it is also what the
      // mastery text below belongs to. Both widths are kept at 1 or more, even if the row starts
      // at or beyond `right`.
      ImGui::Dummy(ImVec2(std::max(right - at.x, 1.0f), 6.0f));
      strength_meter(*ImGui::GetWindowDrawList(), Rect{at.x, at.y, std::max(right, at.x + 1.0f), at.y + 6.0f},
                     kDetailCyan, row.strength);
      board_hover_text(row.mastery);
      detail_space(6);
      ImGui::PopID();
    }
  });
}

void detail_checklist(const Quest& q, const MissionDetailModel& m) {
  detail_heading(m.checklist_heading);
  for (std::size_t i = 0; i < q.todos.size(); ++i) {
    const TodoItem& todo = q.todos[i];
    ImGui::PushID(static_cast<int>(i));
    switch (todo.status) {
      case TodoStatus::Pending:
        detail_text(detail_glyph(0xE18A), widget_colours().text);
        ImGui::SameLine();
        detail_wrapped(todo.text, widget_colours().text);
        break;
      case TodoStatus::InProgress:
        detail_text(detail_glyph(0xE094), kDetailAmber);
        ImGui::SameLine();
        detail_wrapped(todo.text, widget_colours().strong_text);
        break;
      case TodoStatus::Done: {
        detail_text(detail_glyph(0xE184), kDetailGreen);
        ImGui::SameLine();
        detail_wrapped(todo.text, widget_colours().weak_text);
        // Read straight after the wrapped text, while that is still the last item.
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        // Strikes through the first line only, at half its height. A text 500 wide wrapped into
        // 300 gets a line of 300, while a short one is struck just as far as its own width.
        const float y = min.y + ImGui::GetTextLineHeight() * 0.5f;
        const float x1 = std::min(max.x, min.x + detail_text_width(todo.text));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, y), ImVec2(x1, y),
                                            im_colour(widget_colours().weak_text), 1.0f);
        break;
      }
    }
    ImGui::PopID();
  }
  detail_space(8);
}

void detail_list(std::string_view heading, const std::vector<std::string>& lines) {
  // An empty list takes its heading and trailing gap with it, so callers need not check first.
  if (lines.empty()) return;
  detail_heading(heading);
  for (const std::string& line : lines) detail_wrapped(line, widget_colours().text);
  detail_space(8);
}

void detail_time_row(char32_t glyph, std::string_view label, const DetailTime& time, Rgba colour) {
  detail_strong(detail_glyph(glyph) + "  " + std::string(label));
  ImGui::SameLine();
  detail_text(time.text, colour);
  if (time.hover) board_hover_text(*time.hover);
}

void detail_campaign_rows(const DetailCampaign& c) {
  detail_strong(detail_glyph(0xE0F2) + "  Campaign");
  ImGui::SameLine();
  switch (c.kind) {
    case DetailCampaignKind::Standalone:
      detail_text("Standalone", widget_colours().text);
      // Leaves at once, since a mission without a campaign has no id or goal to show below.
      return;
    case DetailCampaignKind::Missing:
      detail_text("missing campaign record", kDetailAmber);
      // Carries on to the id row: the record is gone, but the id the mission refers to can still
      // be read there.
      break;
    case DetailCampaignKind::Found:
      detail_text(c.title, kDetailCyan);
      ImGui::SameLine();
      detail_text(c.status, c.status_colour);
      if (c.counts) {
        ImGui::SameLine();
        detail_text(*c.counts, widget_colours().text);
      }
      break;
  }
  detail_weak("id");
  ImGui::SameLine();
  detail_text(c.short_id, widget_colours().text);
  board_hover_text(c.id);
  if (c.goal) {
    detail_space(3);
    detail_wrapped(*c.goal, widget_colours().weak_text);
  }
}

void detail_actions(const MissionDetailModel& m, std::optional<BoardAction>& out) {
  ImGui::Separator();
  detail_space(4);
  // Taken before the first button, while the cursor is still at the start of the row.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const ImGuiStyle& style = ImGui::GetStyle();
  bool first = true;
  for (const DetailButton& b : m.actions) {
    const std::string shown = detail_icon_label(b.glyph, b.label);
    // The width ImGui will give the button, worked out ahead because the choice of row is made
    // before it is drawn.
    const float width = detail_text_width(shown) + style.FramePadding.x * 2;
    if (!first) {
      ImGui::SameLine();
      // `NewLine` takes back the `SameLine` above. With `right` at 500, the cursor at 430 and a
      // button 90 wide, 520 would overshoot, so the button moves to the next row. The first button
      // skips this test and stays put even if it is too wide.
      if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    }
    first = false;
    // Written only on a click, so an action picked further up the page survives when no button
    // here is pressed. The label doubles as the button's id and must be unique in the row.
    if (detail_button(shown, b.label)) out = b.action;
  }
}

}  // namespace

std::optional<BoardAction> draw_mission_overrides(const BoardState& board, const Quest& q) {
  std::optional<BoardAction> out;
  const MissionOverridesModel m = mission_overrides_model(board, q);
  DetailFrameStyle style;
  style.margin_x = 9;
  style.margin_y = 7;
  style.fill = Rgba{6, 15, 16, 18};
  style.stroke = Rgba{25, 59, 64, 71};
  detail_frame(style, [&](float) {
    // Widens the horizontal gaps for this block alone; it is popped at the end of the same lambda,
    // before the frame is closed.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, ImGui::GetStyle().ItemSpacing.y));
    detail_time_row(0xE19A, "Created", m.created, kDetailCyan);
    if (m.completed) detail_time_row(0xE182, "Completed", *m.completed, kDetailGreen);
    detail_space(4);
    detail_campaign_rows(m.campaign);

    detail_space(6);
    detail_strong("Thinking effort");
    ImGui::SameLine();
    detail_weak(m.effort_effective);
    board_hover_text(
        "Mission effort overrides Run Settings only for this launch. Auto deliberately uses the "
        "provider/model "
        "default.");
    // The picker is drawn on each frame, but only a result that the conversion turns into a choice
    // becomes an action.
    if (const auto choice =
            mission_effort_choice(mission_effort_picker("mission_reasoning_effort", m.effort_value))) {
      out = board_action::SetReasoningEffort{q.id, *choice};
    }
    if (m.effort_reset) {
      ImGui::SameLine();
      // Shown only when the model offers a reset. The action then carries no effort, which clears
      // the override, unlike a pick, which carries a value.
      if (detail_button("Reset to inherit", "Reset effort",
                        "Clear this mission override and use the app's Run Settings effort."))
        out = board_action::SetReasoningEffort{q.id, std::nullopt};
    }

    detail_space(6);
    detail_strong("Model route");
    ImGui::SameLine();
    detail_weak(m.route_effective);
    if (auto choice = route_picker("mission_model_route", m.route, m.route_inherit, board.model_options)) {
      // The choice is moved into the action, as the local optional is not used again.
      out = board_action::SetModelRoute{q.id, std::move(*choice)};
    }
    if (m.route_reset) {
      ImGui::SameLine();
      if (detail_button("Reset to inherit", "Reset route", m.route_reset_hover.c_str()))
        out = board_action::SetModelRoute{q.id, std::nullopt};
    }
    ImGui::PopStyleVar();
  });
  return out;
}

std::optional<BoardAction> draw_mission_detail(const BoardState& board, const Quest& q) {
  std::optional<BoardAction> out;
  const MissionDetailModel m = mission_detail_model(board, q);
  // Puts the whole page under the mission's id, so switching to another mission does not carry
  // over widget state such as an open picker.
  ImGui::PushID(q.id.c_str());
  detail_header(m);

  detail_space(8);
  // Assigned only when something was picked, so an idle frame leaves `out` empty.
  if (std::optional<BoardAction> picked = draw_mission_overrides(board, q)) out = std::move(picked);

  detail_space(8);
  // Archived missions offer the way back, all others the jump to their card, so one of the two
  // buttons is always present.
  if (m.archived) {
    if (detail_button("Restore", "Restore", "Bring this mission back to the active board"))
      out = board_action::Restore{q.id};
  } else if (detail_button("Show on board", "Show on board",
                           "Center this mission's card on the board (revealing its column if hidden)")) {
    out = board_action::ShowOnBoard{q.id};
  }

  if (m.xp) {
    detail_space(8);
    detail_experience(*m.xp);
  }
  detail_space(8);
  // The items come from the quest itself, only the heading from the model. The space above is
  // added either way.
  if (!q.todos.empty()) detail_checklist(q, m);

  if (m.goal) {
    detail_heading("Goal");
    detail_wrapped(*m.goal, widget_colours().text);
    detail_space(8);
  }

  detail_heading("Next action");
  // Unlike the optional goal, this section keeps its heading when empty and says so in words.
  if (m.next_action) {
    DetailFrameStyle style;
    style.margin_x = 8;
    style.margin_y = 5;
    style.radius = 6;
    style.fill = Rgba{9, 21, 23, 26};
    style.stroke = Rgba{36, 84, 92, 102};
    detail_frame(style, [&](float) { detail_wrapped(*m.next_action, kDetailCyan); });
  } else {
    detail_weak("none recorded");
  }
  detail_space(8);

  // The order of these calls is the order on the page; those without entries leave no trace.
  detail_list("Acceptance", m.acceptance);
  detail_list("Verification", m.verification);
  detail_list("Blocked on", m.blocked_on);
  detail_list("Child missions", m.children);
  detail_list("Linked memories", m.linked_memories);

  if (!m.events.empty()) {
    detail_heading("Recent events");
    for (std::size_t i = 0; i < m.events.size(); ++i) {
      const DetailEventRow& e = m.events[i];
      // The row number serves as the id, since events may repeat both kind and summary.
      ImGui::PushID(static_cast<int>(i));
      detail_text(e.kind, e.colour);
      ImGui::SameLine();
      detail_wrapped(e.summary, widget_colours().text);
      ImGui::PopID();
    }
    detail_space(8);
  }

  // Drawn last with the same `out`, so a click here takes precedence over whatever the page has
  // set before.
  detail_actions(m, out);
  ImGui::PopID();
  return out;
}

}  // namespace mossvane
