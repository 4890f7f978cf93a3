/*
 * Draws the capability rail: a strip of section chips, the rows of the chosen section, and the
 * hints shown when that section has nothing to list. SkillsTabState carries the section and the
 * selection between frames, and a chip click changes both. A row click is handed back in the
 * RailListReport instead of being stored, so the caller decides what to select. Rows and framed
 * groups share one technique: content goes on the upper draw channel first, its height is
 * measured, and the background is then painted on the lower channel.
 */
#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "skills_tab/capabilities_view.hpp"
#include "theme/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

Rgba rail_colour(RailRowColour colour) {
  switch (colour.kind) {
    case RailRowColour::Kind::Amber:
      return Rgba{255, 180, 84, 255};
    case RailRowColour::Kind::Running:
      return Rgba{63, 174, 90, 255};
    case RailRowColour::Kind::Idle:
      return Rgba{216, 162, 0, 255};
    // Weak leaves the switch instead of returning, so a value outside the enumerators also ends at
    // the theme's weak text colour.
    case RailRowColour::Kind::Weak:
      break;
  }
  return widget_colours().weak_text;
}

// A selection stroke with alpha 0 counts as unset, and the plain accent takes its place.
Rgba rail_accent() {
  const ChromeColours& c = widget_colours();
  return c.selection_stroke.a != 0 ? c.selection_stroke : c.accent;
}

// Interpolates in float and truncates: 20 to 121 at t = 0.5 gives 70. Keep t within 0 to 1, since
// a result outside the byte range has no defined conversion. Both input alphas are ignored and the
// result is opaque.
Rgba blend_rgba(Rgba a, Rgba b, float t) {
  auto mix = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t);
  };
  return Rgba{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
}

// The text goes through "%s" because it may hold percent signs, as a file's error message can,
// which would otherwise be read as format directives.
void rail_weak_text(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

// Opens nothing itself: a click raises a flag in the state for other code to act on.
bool rail_add_button(const char* label, SkillsTabState& state) {
  const bool clicked = ImGui::Button(label, ImVec2(-1.0f, 24.0f));
  probe_last_item(label);
  if (clicked) state.add_capability_requested = true;
  return clicked;
}

}  // namespace

void draw_rail_row_content(const RailRowData& row) {
  ImGui::Indent(9.0f);
  // Measured after the indent, so a 200 pixel region gives 200 - 9 - 13 = 178.
  const float width = ImGui::GetContentRegionAvail().x - 13.0f;
  ImGui::Dummy(ImVec2(0, 3));
  // Taken before the dot moves the cursor, so line.x + width marks the same right end with or
  // without a dot.
  const ImVec2 line = ImGui::GetCursorScreenPos();
  if (row.dot) {
    // The dummy reserves the space and the circle is painted at its centre, since draw list calls
    // take up no layout room.
    ImGui::Dummy(ImVec2(12, 12));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(line.x + 6, line.y + 6), 4.0f,
                                                im_colour(rail_colour(*row.dot)));
    ImGui::SameLine();
  }
  // The badge keeps the row's right end; a long title is cut before it.
  const float badge_w = row.badge ? ImGui::CalcTextSize(row.badge->c_str()).x : 0.0f;
  // The badge was measured before this push and is drawn after the matching pop, so its width
  // holds for the regular font. Both test the same condition to stay balanced.
  if (row.monospace && widget_fonts().mono) ImGui::PushFont(widget_fonts().mono);
  if (row.badge) {
    text_before_control(row.title, badge_w, line.x + width);
  } else {
    ImGui::TextUnformatted(row.title.c_str());
  }
  if (row.monospace && widget_fonts().mono) ImGui::PopFont();
  if (row.badge) {
    // Probed here because the badge text drawn next becomes the last item.
    probe_last_item(fmt::format("Capability title {}", row.title));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rail_colour({RailRowColour::Kind::Amber})));
    ImGui::TextUnformatted(row.badge->c_str());
    ImGui::PopStyleColor();
    probe_last_item(fmt::format("Capability badge {}", row.title));
  }
  if (row.progress) {
    ImGui::Dummy(ImVec2(0, 1));
    ImGui::PushItemWidth(width);
    (void)progress_bar(rail_accent(), *row.progress, 6.0f);
    ImGui::PopItemWidth();
    ImGui::Dummy(ImVec2(0, 1));
  }
  if (row.subtitle) rail_weak_text(*row.subtitle);
  ImGui::Dummy(ImVec2(0, 3));
  ImGui::Unindent(9.0f);
}

// Returns true on the frame the row is clicked. The content is drawn first because its height,
// which varies with wrapping and optional parts, sizes both the click area and the background.
// Channel splits on one draw list do not nest, so the content must not split it again.
bool skills_list_row(const std::string& widget_id, const RailRowData& row, bool selected) {
  // The button below has the same name in each row, so widget_id must be unique within the window
  // or clicks would collide.
  ImGui::PushID(widget_id.c_str());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  draw_rail_row_content(row);
  ImGui::EndGroup();
  const float height = ImGui::GetItemRectSize().y;
  ImGui::SetCursorScreenPos(top);
  // InvisibleButton asserts on a zero size, hence the floor of one pixel.
  const bool clicked = ImGui::InvisibleButton("row", ImVec2(std::max(1.0f, width), std::max(1.0f, height)));
  const bool hovered = ImGui::IsItemHovered();
  probe_last_item(fmt::format("Capability row {}", row.title));
  dl->ChannelsSetCurrent(0);
  const ChromeColours& c = widget_colours();
  const ImVec2 bottom(top.x + width, top.y + height);
  // Selection wins over hover, so a selected row looks the same under the mouse.
  if (selected) {
    dl->AddRectFilled(top, bottom, im_colour(blend_rgba(c.panel_fill, rail_accent(), 0.16f)), 4.0f);
    dl->AddRectFilled(top, ImVec2(top.x + 2.5f, bottom.y), im_colour(rail_accent()));
  } else if (hovered) {
    dl->AddRectFilled(top, bottom, im_colour(c.hovered_fill), 4.0f);
  }
  dl->ChannelsMerge();
  ImGui::PopID();
  return clicked;
}

void show_section_chips(SkillsTabState& state) {
  const std::vector<std::string> labels = section_chip_labels(state);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string id = labels[i] + "##chip";
    const ImVec2 size = ImGui::CalcTextSize(labels[i].c_str());
    // A narrow rail wraps its chips rather than cutting the last one.
    if (i > 0) same_line_if_fits(size.x);
    // The explicit size keeps the chip as wide as its text; a zero width would stretch it over the
    // rest of the line.
    if (ImGui::Selectable(id.c_str(), state.section == i, 0, size)) {
      state.section = static_cast<std::uint8_t>(i);
      // The selected id belongs to the section being left. Clicking the chip that is already
      // active clears the selection too.
      state.selected_id.reset();
    }
    probe_last_item(fmt::format("Chip {}", labels[i]));
  }
  ImGui::PopStyleVar();
}

// Runs body once, inset by padding, then paints the fill behind it at the measured height. Body
// must not split this draw list's channels itself.
void framed_group(Rgba fill, float rounding, float padding, const std::function<void()>& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(top.x + padding, top.y + padding));
  ImGui::BeginGroup();
  // The wrap position is relative to the window, so it starts from the inset cursor: width 200
  // with padding 6 wraps 188 pixels further right.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, width - 2 * padding));
  body();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + padding;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(top, ImVec2(top.x + width, bottom), im_colour(fill), rounding);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  // Moving the cursor alone does not grow the window's content area; this empty item registers the
  // frame's full width and bottom edge.
  ImGui::Dummy(ImVec2(width, 0));
}

void show_mcp_rail_header() {
  framed_group(Rgba{90, 209, 230, 24}, 4.0f, 6.0f, [] {
  std::string title;
  utf8_append(title, U'\uEB5A');
  title += "  Agent MCP tools";
  ImGui::TextUnformatted(title.c_str());
  rail_weak_text(
      "Servers here expose tools to the agent as mcp__name__tool. Mossvane's built-in tools (files, "
      "missions, memory) are separate \xE2\x80\x94 not listed as MCP.");
  });
}

void show_centered_hint(std::string_view text) {
  ImGui::Dummy(ImVec2(0, 28));
  // The copy guarantees the terminating null that c_str() callers need and a string_view does not
  // promise.
  const std::string t(text);
  const float w = ImGui::CalcTextSize(t.c_str()).x;
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 200 pixels available, a 120 pixel text shifts by 40. Text that is too wide stays at the
  // left edge.
  if (w < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextUnformatted(t.c_str());
  ImGui::PopStyleColor();
  probe_last_item(t);
}

// Draws the rows that pass the filter, then at most one hint or error block for the section. The
// report returns the drawn rows along with the clicked id.
RailListReport show_skills_list(SkillsTabState& state, std::string_view filter) {
  RailListReport report;
  report.drawn = rail_rows(state, filter);
  static const char* const kSalts[] = {"skillrow", "mcprow", "secretrow", "envrow"};
  // The salt keeps equal ids in different sections apart as widgets. The clamp guards the array: a
  // section of 5 would use the last entry.
  const char* salt = kSalts[std::min<std::size_t>(state.section, 3)];
  for (const RailRowData& row : report.drawn) {
    if (skills_list_row(fmt::format("{}:{}", salt, row.id), row, state.selected_id == row.id))
      report.clicked = row.id;
  }
  switch (static_cast<CapabilitiesSection>(state.section)) {
    case CapabilitiesSection::Skills:
      // Existing skills with no drawn rows mean the filter hid them; the next branch covers having
      // no skills at all.
      if (!state.skills.empty() && report.drawn.empty()) {
        ImGui::Dummy(ImVec2(0, 8));
        rail_weak_text("No skills match this filter.");
      } else if (state.skills.empty()) {
        ImGui::Dummy(ImVec2(0, 8));
        rail_weak_text("No skills installed yet.");
        rail_weak_text(
            "Skills are reusable workflows the agent can follow. Add one with + Add capability, or let an agent "
            "SkillCreate one after a proven run.");
        rail_add_button("+  Add a skill", state);
      }
      break;
    case CapabilitiesSection::Mcp:
      if (!state.mcp_rows.empty() && report.drawn.empty()) {
        ImGui::Dummy(ImVec2(0, 8));
        rail_weak_text("No servers match this filter.");
      } else if (state.mcp_rows.empty() && state.mcp_file_error) {
        // Tested before the plain empty case, which would otherwise claim that nothing is
        // configured when the file merely failed to parse.
        ImGui::Dummy(ImVec2(0, 8));
        rail_weak_text("mcp.json does not parse \xE2\x80\x94 no server from it starts:");
        rail_weak_text(*state.mcp_file_error);
        probe_last_item("mcp file error:" + *state.mcp_file_error);
        rail_weak_text("Fix the file (shape: Help \xE2\x86\x92 Hooks and MCP servers); the list reloads.");
      } else if (state.mcp_rows.empty()) {
        ImGui::Dummy(ImVec2(0, 8));
        rail_weak_text("No MCP servers configured.");
        rail_weak_text(
            "Connect a server (browser, GitHub, \xE2\x80\xA6) so the agent can call its tools. Mossvane's "
            "own "
            "tools stay separate.");
        rail_add_button("+  Add MCP server", state);
      }
      break;
    case CapabilitiesSection::Secrets:
      if (!state.secret_names.empty() && report.drawn.empty()) {
        ImGui::Dummy(ImVec2(0, 8));
        rail_weak_text("No secrets match this filter.");
      } else if (state.secret_names.empty()) {
        ImGui::Dummy(ImVec2(0, 8));
        rail_weak_text("No secrets stored yet.");
        rail_weak_text("Store API tokens outside the repo, then reference them from MCP env as ${secret:NAME}.");
      }
      break;
    case CapabilitiesSection::Envelope:
      // Unlike the MCP section, the error shows here even when rows were drawn.
      if (state.hooks_file_error) {
        ImGui::Dummy(ImVec2(0, 6));
        rail_weak_text("hooks.json does not parse \xE2\x80\x94 no hook from it runs:");
        rail_weak_text(*state.hooks_file_error);
        probe_last_item("hooks file error:" + *state.hooks_file_error);
        rail_weak_text("Fix the file (shape: Help \xE2\x86\x92 Hooks and MCP servers); the list reloads.");
      } else if (state.hook_rows.empty() && filter.empty()) {
        ImGui::Dummy(ImVec2(0, 6));
        rail_weak_text("No hooks.json yet \xE2\x80\x94 sandbox and permission still show.");
      }
      break;
  }
  return report;
}

}  // namespace mossvane
