/*
 * Draws a collapsible drawer from a model rebuilt each frame and turns clicks into requests on the
 * panel. The outer function loads the open flag from ImGui's window storage, draws the content in
 * a frame and stores the flag back. Inside, the header may flip the flag, and an open body then
 * shows either one message or the scrolling groups, with the remainder link below. Header and rows
 * are placed by absolute screen positions, and within a row the buttons must be submitted before
 * the click area that covers them.
 */
#include "agent_panel/composer/git_changes_drawer.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "agent_panel/composer_strips.hpp"
#include "base/utf8.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

constexpr float kHeaderHeight = 26;
constexpr float kRowHeight = 31;
constexpr float kDrawerRowsMaxHeight = 240;
constexpr float kSpacing = 6;
constexpr Rgba kAddedGreen = rgb(63, 174, 90);
constexpr Rgba kDeletedViolet = rgb(114, 122, 255);

// The text goes in as an argument and not as the format, so a percent sign in a path or branch
// name is shown as it is.
void tooltip_on_hover(const std::string& text) {
  if (ImGui::IsItemHovered()) show_tooltip("%s", text.c_str());
}

// A label drawn at `x`, centred in the header row; returns the x after it
// and its spacing.
float header_label(float x, float row_top, const std::string& text, Rgba colour, ImFont* font = nullptr) {
  // The font is pushed before the line height is read, so that the centring uses the font that is
  // drawn. A null font keeps the current one.
  if (font) ImGui::PushFont(font);
  const float h = ImGui::GetTextLineHeight();
  ImGui::SetCursorScreenPos(ImVec2(x, row_top + (kHeaderHeight - h) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  if (font) ImGui::PopFont();
  // Read from the item just drawn: a label at 100 that is 50 wide returns 156. Callers probe that
  // same item and hang tooltips on it, so nothing may be submitted after the text.
  return ImGui::GetItemRectMax().x + kSpacing;
}

float header_pill(float x, float row_top, const std::string& text, Rgba colour, bool dark) {
  const float h = ImGui::GetTextLineHeight() + 2;
  ImGui::SetCursorScreenPos(ImVec2(x, row_top + (kHeaderHeight - h) * 0.5f));
  draw_status_pill(text, colour, dark);
  return ImGui::GetItemRectMax().x + kSpacing;
}

// The Dummy reserves the whole header in the layout, and `after` remembers where the flow goes on.
// Everything else is laid over that space by moving the cursor, which is why it must be restored
// at the end.
void drawer_header(bool& open, const DrawerModel& m, const GitDrawerInputs& in, float w) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, kHeaderHeight));
  const ImVec2 after = ImGui::GetCursorScreenPos();

  // The toggle, in a 30 × 26 box at the right end.
  ImGui::SetCursorScreenPos(ImVec2(p0.x + w - 30 + 3, p0.y + 2));
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour(scale_color(in.accent, 0.12f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_colour(scale_color(in.accent, 0.2f)));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(in.accent));
  const std::string toggle = glyph_text(open ? 0xE136 : 0xE13A) + "##git_drawer_toggle";
  const bool flipped = ImGui::Button(toggle.c_str(), ImVec2(24, 22));
  ImGui::PopStyleColor(4);
  const char* hover = open ? "Collapse Git changes" : "Expand Git changes";
  probe_last_item(hover);
  if (ImGui::IsItemHovered()) {
    show_tooltip("%s", hover);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  // Flipped only after the glyph and tooltip have used the old value. The caller tests `open`
  // after this call, so the body appears or goes in the same frame as the click.
  if (flipped) open = !open;

  // Left of it: project, file count, branch, line totals; cut at its edge.
  const TranscriptTheme& theme = tt();
  // At a width of 300 the labels are cut at 262 and the toggle starts at 273, so a long project or
  // branch name can't run under the button.
  const float left_w = std::max(w - 38, 1.0f);
  ImGui::PushClipRect(p0, ImVec2(p0.x + left_w, p0.y + kHeaderHeight), true);
  float x = p0.x;
  if (in.workspace_root) {
    const std::string project = drawer_project_label(*in.workspace_root);
    x = header_label(x, p0.y, project, in.accent);
    probe_last_item("drawer project:" + project);
    tooltip_on_hover("Project \xC2\xB7 " + in.workspace_root->string());
  }
  // Tests whether a total is there, not whether it is above zero: a clean repository still gets
  // its "0 files" pill.
  if (m.total) {
    const std::string files = drawer_files_pill(*m.total);
    x = header_pill(x, p0.y, files, in.accent, in.dark);
    probe_last_item("drawer files:" + files);
  }
  if (!m.branch.empty()) {
    x = header_label(x, p0.y, drawer_branch_label(m.branch), theme.weak_text, mono_font());
    probe_last_item("drawer branch:" + m.branch);
    tooltip_on_hover(m.branch);
  }
  if (m.line_totals) {
    const std::string added = "+" + std::to_string(m.line_totals->first);
    const std::string deleted = "-" + std::to_string(m.line_totals->second);
    x = header_pill(x, p0.y, added, kAddedGreen, in.dark);
    probe_last_item("drawer added:" + added);
    x = header_pill(x, p0.y, deleted, kDeletedViolet, in.dark);
    probe_last_item("drawer deleted:" + deleted);
  }
  ImGui::PopClipRect();
  ImGui::SetCursorScreenPos(after);
}

void weak_line(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  probe_last_item(text);
}

// `text` at `pos` in `font` at `size`, cut with "…" to end before `right`.
void clipped_text(ImVec2 pos, float right, ImFont* font, float size, Rgba colour, const std::string& text) {
  if (font == nullptr) font = ImGui::GetFont();
  const float room = right - pos.x;
  if (room <= 0) return;
  const auto width = [&](std::string_view t) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  };
  std::string shown = text;
  if (width(shown) > room) {
    // Drops one character at a time from the end until the text fits with its ellipsis. With
    // glyphs 10 wide and room for 45, "abcdef" is tried with five letters (60), four (50) and
    // three (40), and the last is drawn.
    for (std::size_t n = utf8_count(text); n > 0; --n) {
      shown = std::string(utf8_cut(text, n - 1)) + "\xE2\x80\xA6";
      if (width(shown) <= room) break;
    }
    // Reached with too wide a text only when even the bare ellipsis doesn't fit; then nothing is
    // drawn.
    if (width(shown) > room) return;
  }
  ImGui::GetWindowDrawList()->AddText(font, size, pos, im_colour(colour), shown.c_str(),
                                      shown.c_str() + shown.size());
}

// Lays one row out from both sides of a fixed box: button and chips from the right, badge and text
// from the left. Clicks are gathered in local flags and acted on only after the row is drawn and
// its id popped.
void file_row(AgentPanel& panel, ChangeGroupKind kind, const GitStatusEntry& e, const GitDrawerInputs& in,
              std::size_t index) {
  const TranscriptTheme& theme = tt();
  // The row index keeps the ids "##diff" and "##drawer_row" apart between rows of one group;
  // drawer_groups pushes the group's kind around them.
  ImGui::PushID(static_cast<int>(index));
  const float w = std::max(avail_width(), 1.0f);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 p1(p0.x + w, p0.y + kRowHeight);
  const DrawerRowText t = drawer_row_text(kind, e);
  const char letter = drawer_status_letter(kind, e);
  const Rgba letter_colour = drawer_letter_colour(letter);
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // A test on the rectangle, so the highlight also stays while the mouse is over the row's
  // buttons. The flag keeps it while a mouse button is held on one of them, when another item is
  // active.
  const bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                    ImGui::IsMouseHoveringRect(p0, p1);
  if (over) {
    dl->AddRectFilled(ImVec2(p0.x - 2, p0.y - 1), ImVec2(p1.x + 2, p1.y + 1),
                      im_colour(scale_color(theme.selection_bg, 0.24f)), 4.0f);
  }

  // Right part, right to left: the Diff (or Preview) button, then the
  // chips with "+added" left of "-deleted". Drawn before the row's own
  // click area so that they keep their clicks.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line_h = ImGui::GetTextLineHeight();
  const std::string button = t.button + "##diff";
  // Measured without the "##diff" suffix, which ImGui uses for the id but doesn't show.
  const float button_w = ImGui::CalcTextSize(t.button.c_str()).x + 2 * style.FramePadding.x;
  float rx = p1.x - button_w;
  ImGui::SetCursorScreenPos(ImVec2(rx, p0.y + (kRowHeight - line_h) * 0.5f));
  bool diff = ImGui::SmallButton(button.c_str());
  probe_last_item("drawer diff:" + e.path);
  if (ImGui::IsItemHovered()) {
    show_tooltip("%s", t.button_hover.c_str());
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (t.chips) {
    const float chip_h = std::max(20.0f, ImGui::GetFrameHeight());
    // Moves `rx` left by the chip and its gap before drawing, so the order of calls sets the order
    // on screen. With the button at 460 and chips 30 wide, the first lands at 424 and the second
    // at 388.
    const auto chip = [&](const std::string& text, bool added) {
      const float cw = ImGui::CalcTextSize(text.c_str()).x + 2 * style.FramePadding.x;
      rx -= kSpacing + cw;
      ImGui::SetCursorScreenPos(ImVec2(rx, p0.y + (kRowHeight - chip_h) * 0.5f));
      bool clicked = false;
      // Both the painter set and this piece of it may be missing; a small button then stands in,
      // with a suffix that keeps the two chips' ids apart.
      if (in.painters && in.painters->count_chip) {
        clicked = in.painters->count_chip(text, added).clicked;
      } else {
        clicked = ImGui::SmallButton((text + (added ? "##added" : "##deleted")).c_str());
        probe_last_item(std::string(added ? "Diff count added " : "Diff count deleted ") + text);
      }
      if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      return clicked;
    };
    // The chip call stands left of the `||` on purpose: the other way round, a click on the button
    // would short-circuit it and the chip would not be drawn in that frame.
    diff = chip(t.chips->second, false) || diff;
    diff = chip(t.chips->first, true) || diff;
  }

  // Left part: the status badge, then the name over its folder.
  const float left_right = p0.x + std::max(w - t.right_width, 1.0f);
  const std::string letter_text(1, letter);
  const ImVec2 letter_size = ImGui::CalcTextSize(letter_text.c_str());
  // The badge is the letter plus 5 on each side and 2 above and below. A letter 16 high gives a
  // badge 20 high, set 5.5 below the row's top.
  const ImVec2 badge_min(p0.x, p0.y + (kRowHeight - (letter_size.y + 4)) * 0.5f);
  const ImVec2 badge_max(badge_min.x + letter_size.x + 10, badge_min.y + letter_size.y + 4);
  dl->AddRectFilled(badge_min, badge_max, im_colour(drawer_badge_fill(letter_colour)), 4.0f);
  dl->AddRect(badge_min, badge_max, im_colour(drawer_badge_stroke(letter_colour)), 4.0f, 0, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(badge_min.x + 5, badge_min.y + 2));
  if (in.painters && in.painters->status_letter) {
    in.painters->status_letter(letter, letter_colour);
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(letter_colour));
    ImGui::TextUnformatted(letter_text.c_str());
    ImGui::PopStyleColor();
  }
  probe_last_item(std::string("drawer letter:") + letter + " " + e.path);
  const float text_x = badge_max.x + kSpacing;
  const float small = small_size();
  // Name and folder are centred as one block: with a 16 high line and small text of 11, the block
  // is 28 high and starts 1.5 down. Without a folder, the name alone starts 7.5 down.
  const float stack_h = t.folder ? line_h + small + 1 : line_h;
  const float top = p0.y + (kRowHeight - stack_h) * 0.5f;
  clipped_text(ImVec2(text_x, top), left_right, body_font(), body_size(), theme.strong_text, t.name);
  if (t.folder)
    clipped_text(ImVec2(text_x, top + line_h + 1), left_right, mono_font(), small, theme.weak_text,
                 *t.folder);

  // The row's own click area, under everything drawn above.
  ImGui::SetCursorScreenPos(p0);
  const bool row = ImGui::InvisibleButton("##drawer_row", ImVec2(w, kRowHeight));
  probe_last_item("drawer row:" + e.path);
  if (ImGui::IsItemHovered()) show_tooltip("%s", t.hover.c_str());
  if (over) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::PopID();

  // A click on the button or a chip wins over the row. The row's own action also needs a snapshot,
  // because it is passed on by reference.
  if (diff) {
    drawer_diff_clicked(panel, kind, e);
  } else if (row && in.snapshot) {
    drawer_row_clicked(panel, kind, e, in.workspace_root, *in.snapshot);
  }
}

void drawer_groups(AgentPanel& panel, const DrawerModel& m, const GitDrawerInputs& in) {
  const TranscriptTheme& theme = tt();
  for (const DrawerGroup& g : m.groups) {
    const ChangeGroupLook look = change_group_look(g.kind);
    ImGui::Dummy(ImVec2(0, 6));
    if (in.painters && in.painters->group_header) {
      in.painters->group_header(look.glyph, look.label, look.colour, g.length, in.dark);
    } else {
      const std::string text =
          glyph_text(look.glyph) + "  " + std::string(look.label) + "  " + std::to_string(g.length);
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(look.colour));
      ImGui::TextUnformatted(text.c_str());
      ImGui::PopStyleColor();
    }
    // `length` counts the whole group, which can be more than the rows listed: ten conflicts read
    // "10" above eight rows.
    probe_last_item("drawer group:" + std::string(look.label) + " " + std::to_string(g.length));
    FrameStyle style;
    style.stroke = scale_color(theme.widget_stroke, 0.45f);
    style.stroke_width = 1;
    style.fill = scale_color(theme.faint_bg, 0.42f);
    style.margin_left = style.margin_right = 5;
    style.margin_top = style.margin_bottom = 3;
    style.radius = 5;
    // Row indexes start again at 0 in each group, so without the kind in the id stack the first
    // rows of two groups would share their ids.
    ImGui::PushID(static_cast<int>(g.kind));
    {
      // The frame is closed by its destructor, so the inner braces end it before the id is popped.
      FramedGroup frame(style);
      for (std::size_t i = 0; i < g.rows.size(); ++i) file_row(panel, g.kind, *g.rows[i], in, i);
    }
    ImGui::PopID();
  }
}

// The link to the rest, under the rows (outside their scroll area, so it
// is always in view).
void drawer_remainder(AgentPanel& panel, const DrawerModel& m) {
  const TranscriptTheme& theme = tt();
  if (m.remainder == 0) return;
  ImGui::Dummy(ImVec2(0, 4));
  const std::string more = drawer_remainder_text(m.remainder);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(theme.hyperlink));
  ImGui::TextUnformatted(more.c_str());
  ImGui::PopStyleColor();
  // The same item is recorded twice, under a fixed name and under its text, so it can be found
  // without knowing the count.
  probe_last_item("drawer remainder");
  probe_last_item(more);
  if (ImGui::IsItemHovered()) {
    show_tooltip("%s", "Open the full Git review panel");
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, im_colour(theme.hyperlink));
  }
  // A text item has no button behaviour, so the press itself counts as the click. The flag is only
  // raised here and not cleared.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) panel.source_control_review_request = true;
}

}  // namespace

float show_git_changes_drawer(AgentPanel& panel, bool& open, const GitDrawerInputs& in) {
  float rows_h = 0;
  const DrawerModel m = git_drawer_model(in.snapshot);
  const float w = std::max(avail_width(), 1.0f);
  ImGui::PushID("git_changes_drawer");
  PinWidth pin(w);
  drawer_header(open, m, in, w);
  if (open) {
    ImGui::Dummy(ImVec2(0, 5));
    switch (m.body) {
      case DrawerBody::Loading:
        weak_line("Loading Git status...");
        break;
      case DrawerBody::NotRepo:
        weak_line("Not a Git repository.");
        break;
      case DrawerBody::Clean:
        weak_line("No Git changes.");
        break;
      case DrawerBody::Groups: {
        // The rows scroll past a height of their own, so an open drawer
        // never pushes the conversation out of the panel. The child is as
        // high as its content was last frame, up to that height.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID key = ImGui::GetID("drawer_rows_height");
        // The caller's room is held between one row and the drawer's own limit: 100 stays 100, 10
        // becomes 31 and 500 becomes 240.
        const float cap = in.rows_room ? std::clamp(*in.rows_room, kRowHeight, kDrawerRowsMaxHeight)
                                       : kDrawerRowsMaxHeight;
        // The lower bound matters because ImGui reads a child height of 0 as "fill the rest of the
        // window". Before a height has been stored, the limit itself is used.
        const float h = std::clamp(storage->GetFloat(key, kDrawerRowsMaxHeight), 1.0f, cap);
        rows_h = h;
        ImGui::BeginChild("##drawer_rows", ImVec2(w, h), false);
        {
          PinWidth inner(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
          drawer_groups(panel, m, in);
        }
        // Must be read before EndChild, while the cursor is still the child's. It counts from the
        // top of the scrolled content, so scrolling doesn't change it, and the spacing added after
        // the last item is taken off.
        const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
        ImGui::EndChild();
        // Stored without the limit, which is applied on reading, so a larger room takes effect at
        // once. Differences up to half a point are ignored, which keeps rounding from rewriting
        // the value.
        if (std::fabs(storage->GetFloat(key, kDrawerRowsMaxHeight) - content) > 0.5f)
          storage->SetFloat(key, content);
        drawer_remainder(panel, m);
        break;
      }
    }
  }
  ImGui::PopID();
  return rows_h;
}

float draw_git_changes_drawer(AgentPanel& panel, const GitDrawerInputs& in) {
  // Storage and key are both taken before the frame opens, from the current window and id stack,
  // so the flag belongs to the place where the drawer is drawn. It starts closed.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(kGitDrawerOpenKey);
  bool open = storage->GetBool(key, false);
  FrameStyle style;
  style.stroke = scale_color(in.accent, 0.35f);
  style.stroke_width = 1;
  style.fill = scale_color(in.accent, 0.05f);
  style.margin_left = style.margin_right = 7;
  style.margin_top = style.margin_bottom = 2;
  style.radius = 8;
  float rows_h = 0;
  {
    FramedGroup frame(style);
    rows_h = show_git_changes_drawer(panel, open, in);
  }
  storage->SetBool(key, open);
  ImGui::Dummy(ImVec2(0, 4));
  return rows_h;
}

}  // namespace mossvane
