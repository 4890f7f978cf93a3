/*
 * Draws the controls around the chat composer with Dear ImGui: the send buttons, display settings,
 * slash and path lists, skill chip, plan bar and dispatch card. It is rebuilt on each frame from
 * the panel, session or list passed in, and an outcome leaves as a returned ComposerRequest,
 * through a reference such as picked or clicks, or as a direct change to the panel or session. The
 * hover, tooltip and glow helpers act on ImGui's last submitted item, so they have to follow their
 * button before another item is drawn. ID and style pushes must be matched by pops on every path.
 */
#include "agent_panel/composer_widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>

#include "agent_panel/composer_toolbar.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "widgets/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr float kPrimarySize = 34;
constexpr float kRoundSize = 30;
constexpr float kRoundRadius = 18;
constexpr float kControlsGap = 6;

// A round button of `size` with a glyph drawn at `glyph_size` in `ink`;
// true on a click. Disabled buttons report no click.
bool round_glyph_button(const char* id, std::string_view glyph, float size, float glyph_size, Rgba fill,
                        Rgba stroke, Rgba ink, bool enabled = true) {
  // Taken before the button is submitted, because InvisibleButton advances the cursor and the
  // circle has to be painted over the button's own rectangle.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A disabled button is still submitted, so it keeps its place in the layout and can still be
  // tested for hover when its tooltip is due.
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
  if (!enabled) ImGui::EndDisabled();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 centre(at.x + size / 2, at.y + size / 2);
  // Capping at half the size keeps the shape a full circle: size 34 gives min(18, 17) = 17 and
  // size 30 gives min(18, 15) = 15.
  const float radius = std::min(kRoundRadius, size / 2);
  dl->AddRectFilled(at, ImVec2(at.x + size, at.y + size), im_colour(fill), radius);
  if (stroke.a > 0) dl->AddRect(at, ImVec2(at.x + size, at.y + size), im_colour(stroke), radius, 0, 1.0f);
  if (!glyph.empty()) {
    ImFont* font = widget_fonts().text != nullptr ? widget_fonts().text : ImGui::GetFont();
    // Begin and end are both passed because a string_view need not be null-terminated. The
    // measured extent then centres the glyph; for instance, an extent of 16 by 18 starts 8 left of
    // and 9 above the centre.
    const ImVec2 extent =
        font->CalcTextSizeA(glyph_size, FLT_MAX, 0, glyph.data(), glyph.data() + glyph.size());
    dl->AddText(font, glyph_size, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), im_colour(ink),
                glyph.data(), glyph.data() + glyph.size());
  }
  return clicked && enabled;
}

void hover_hand_and_tip(std::string_view tip, bool enabled = true) {
  // The hover test here admits disabled items, so a greyed button can still explain itself, while
  // the hand cursor below needs an enabled one. The precision argument bounds the text, which may
  // lack a terminator.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && !tip.empty())
    show_tooltip("%.*s", static_cast<int>(tip.size()), tip.data());
  if (enabled && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

void glow_when_hovered(Rgba colour, const char* id) {
  if (!ImGui::IsItemHovered()) return;
  // The key hashes the name with the item's ID as seed, so two buttons glowing under the same name
  // still get separate keys.
  paint_hover_ring(rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), colour,
                   ImHashStr(id, 0, ImGui::GetItemID()));
}

void weak_label(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// Wrapped at the right edge of the window it is drawn in (a popup of a
// fixed width would cut it off otherwise).
void weak_wrapped(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Without a colour the theme's strong text is used; callers pass one where the label stands on a
// tinted frame or needs the accent.
void strong_label(std::string_view text, std::optional<Rgba> colour = std::nullopt) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour.value_or(tt().strong_text)));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

}  // namespace

// ---- send controls ------------------------------------------------------------------

float send_controls_width(const AgentPanel& panel) {
  const LiveSession& s = panel.session;
  const SendButtonMode mode = send_button_mode(s, panel.busy_send_mode);
  // One primary button and three round ones, each with a gap: 34 + 3 * (30 + 6) = 142. The
  // alternate button adds 36, giving 178. The test for it is the one show_send_controls uses, so
  // both agree on whether it is there.
  float width = kPrimarySize + 3 * (kRoundSize + kControlsGap);
  if (alternate_button(s, mode)) width += kRoundSize + kControlsGap;
  return width;
}

// Lays the row out leftwards from the screen x given in right and returns what the user asked for
// in this frame, or None. Stopping agents, opening the queue window and changing display settings
// are carried out here and leave the request at None.
ComposerRequest show_send_controls(AgentPanel& panel, float right,
                                   const std::optional<std::string>& defer_note) {
  LiveSession& s = panel.session;
  const TranscriptTheme& theme = tt();
  const SendButtonMode mode = send_button_mode(s, panel.busy_send_mode);
  ComposerRequest request = ComposerRequest::None;
  ImGui::PushID("send_controls");
  const float top = ImGui::GetCursorScreenPos().y;
  float x = right;
  // Right to left: each control stands left of the one before, centred on
  // the primary button's line.
  const auto place = [&](float size) {
    // With right at 500, the primary button starts at 466 and x moves on to 460. The next round
    // button then starts at 430, lowered by (34 - 30) / 2 = 2 so that the centres line up.
    x -= size;
    ImGui::SetCursorScreenPos(ImVec2(x, top + (kPrimarySize - size) / 2));
    x -= kControlsGap;
  };

  // Primary.
  place(kPrimarySize);
  const bool stop = mode == SendButtonMode::Stop;
  const bool enabled = mode != SendButtonMode::Empty;
  // Stop is tested first, so it is red whatever else holds; otherwise an enabled button takes the
  // accent and an empty composer the faint background.
  const Rgba fill = stop ? rgb(192, 58, 58) : enabled ? theme.accent : theme.faint_bg;
  const Rgba ink = stop ? rgb(255, 255, 255) : enabled ? theme.accent_text : theme.weak_text;
  const bool primary =
      round_glyph_button("primary", send_button_glyph(mode), kPrimarySize, 18, fill, Rgba{}, ink, enabled);
  probe_last_item("primary button");
  // Indexed by the enumerator's integer value, so the order and length of this list have to follow
  // SendButtonMode; a new mode without an entry would read past the end.
  static constexpr const char* kModeNames[] = {"Send", "Queue", "Steer", "Stop", "Send"};
  probe_last_item(kModeNames[static_cast<int>(mode)]);
  const std::string tip = send_button_tooltip(mode, defer_note);
  probe_last_item("primary:" + tip);
  hover_hand_and_tip(tip, enabled);
  if (stop) {
    // The primary button is still the last item here, so its rectangle gives the centre for an 11
    // by 11 stop square painted on top.
    const ImVec2 c((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                   (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(c.x - 5.5f, c.y - 5.5f), ImVec2(c.x + 5.5f, c.y + 5.5f),
                                              im_colour(ink), 2.0f);
  } else if (enabled) {
    glow_when_hovered(theme.accent, "primary-hover");
  }
  if (primary) {
    if (stop) {
      // Stopping acts on the panel at once, whereas the other modes are only reported and left to
      // the caller to carry out.
      stop_running_agents(panel);
    } else {
      request = send_button_request(mode);
    }
  }

  // The isolated chat switch: lit once the chat works in a worktree of its
  // own; a chat that has started keeps its checkout (the request says so).
  place(kRoundSize);
  {
    // Both conditions are needed: a chat flagged as isolated that has no worktree yet stays unlit.
    // A click asks for RunIsolated in either state.
    const bool on = s.isolated && s.worktree.has_value();
    const Rgba ink = on ? theme.accent_text : theme.accent;
    const Rgba fill = on ? theme.accent : theme.faint_bg;
    if (round_glyph_button("run_isolated", "\xEE\x89\xB8", kRoundSize, 15, fill,  // U+E278
                           scale_color(theme.accent, 0.55f), ink))
      request = ComposerRequest::RunIsolated;
    probe_last_item("run isolated");
    hover_hand_and_tip(on ? "Isolated \xE2\x80\x94 this chat works in its own git worktree; finished edits "
                            "are merged back into the primary checkout."
                          : "Run isolated \xE2\x80\x94 move this new chat into a git worktree of its own so "
                            "it need not wait for the primary checkout.");
  }

  // Prompt queue.
  place(kRoundSize);
  const QueueButtonFace face = queue_button_face(panel, theme.accent);
  {
    ImFont* font = widget_fonts().text != nullptr ? widget_fonts().text : ImGui::GetFont();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The label sets the width once it outgrows the circle: text 36 wide plus 14 of padding gives
    // 50, while text of 16 or less keeps the minimum of 30.
    const float w = std::max(kRoundSize, font->CalcTextSizeA(14, FLT_MAX, 0, face.label.c_str()).x + 14);
    if (w > kRoundSize) {
      // The slot was reserved at the round size, so the extra width is taken on the left. At a
      // width of 50, both the button and x move 20 further left, which keeps the right edge in
      // place and the next control clear of it.
      x -= w - kRoundSize;
      ImGui::SetCursorScreenPos(ImVec2(at.x - (w - kRoundSize), at.y));
    }
    // Read again because the cursor may just have moved; the frame and label are painted from this
    // corner.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("prompt_queue", ImVec2(w, kRoundSize));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(origin, ImVec2(origin.x + w, origin.y + kRoundSize),
                      im_colour(scale_color(theme.widget_weak_bg, 0.35f)), kRoundRadius);
    dl->AddRect(origin, ImVec2(origin.x + w, origin.y + kRoundSize),
                im_colour(scale_color(face.colour, 0.65f)), kRoundRadius, 0, 1.0f);
    const ImVec2 extent = font->CalcTextSizeA(14, FLT_MAX, 0, face.label.c_str());
    dl->AddText(font, 14, ImVec2(origin.x + (w - extent.x) / 2, origin.y + (kRoundSize - extent.y) / 2),
                im_colour(face.colour), face.label.c_str());
    probe_last_item("prompt queue button");
    probe_last_item("prompt queue:" + face.label);
    hover_hand_and_tip(face.tooltip);
    glow_when_hovered(face.colour, "queue-mgr-hover");
    if (clicked) s.queue_window_open = true;
  }

  // Alternate.
  if (const std::optional<AlternateButton> alt = alternate_button(s, mode)) {
    // A slot is taken only when there is an alternate button, so the display button closes up to
    // the queue button otherwise.
    place(kRoundSize);
    if (round_glyph_button("alternate", alt->glyph, kRoundSize, 16, theme.faint_bg,
                           scale_color(theme.accent, 0.55f), theme.accent))
      request = alt->request;
    probe_last_item(std::string("alternate:") + std::string(alt->tooltip));
    hover_hand_and_tip(alt->tooltip);
  }

  // Chat display.
  place(kRoundSize);
  const Rgba glyph = theme.text;
  const bool display =
      round_glyph_button("chat_display", "\xEE\x8B\xB2", kRoundSize, 14,  // U+E2F2
                         scale_color(theme.widget_weak_bg, 0.35f), scale_color(glyph, 0.45f), glyph);
  probe_last_item("chat display button");
  hover_hand_and_tip("Chat display \xE2\x80\x94 view, recap, and transcript type");
  toggle_popup_below("chat_display_popup", display, 4);
  // Equal minimum and maximum fix the popup at 248 wide and leave its height free. The fixed width
  // gives the wrapped note inside an edge to wrap at. The constraint applies to the next window,
  // so it must stand right before BeginPopup.
  ImGui::SetNextWindowSizeConstraints(ImVec2(248, 0), ImVec2(248, FLT_MAX));
  if (ImGui::BeginPopup("chat_display_popup")) {
    show_chat_display_popup(panel);
    ImGui::EndPopup();
  }
  // The controls were placed by absolute position, so the cursor is wherever the last one left it.
  // Going back to the top and submitting an empty item of the primary height makes the following
  // content start below the whole row.
  ImGui::SetCursorScreenPos(ImVec2(right, top));
  ImGui::Dummy(ImVec2(0, kPrimarySize));
  ImGui::PopID();
  return request;
}

void show_view_mode_row(AgentPanel& panel) {
  const struct {
    ChatViewMode mode;
    const char* label;
  } modes[] = {
      {ChatViewMode::Focus, "Focus"}, {ChatViewMode::Timeline, "Timeline"}, {ChatViewMode::Recap, "Recap"}};
  bool first = true;
  for (const auto& m : modes) {
    if (!first) ImGui::SameLine();
    first = false;
    const bool selected = chat_view_mode_selected(panel.transcript_view, m.mode);
    // A Selectable with no size spans the full available width; giving it the label's own size
    // lets the modes share one line.
    const ImVec2 size = ImGui::CalcTextSize(m.label);
    if (ImGui::Selectable(m.label, selected, 0, size)) choose_chat_view_mode(panel, m.mode);
    probe_last_item(std::string("view:") + m.label + (selected ? " (selected)" : ""));
  }
}

void show_font_row(AgentPanel& panel) {
  ImGui::TextUnformatted("Font");
  const struct {
    ChatFont font;
    const char* label;
  } fonts[] = {{ChatFont::Sans, "Sans"}, {ChatFont::Monospace, "Monospace"}};
  for (const auto& f : fonts) {
    ImGui::SameLine();
    const bool selected = panel.chat_font == f.font;
    if (ImGui::Selectable(f.label, selected, 0, ImGui::CalcTextSize(f.label)))
      choose_chat_font(panel, f.font);
    probe_last_item(std::string("font:") + f.label + (selected ? " (selected)" : ""));
  }
}

void show_font_size_row(AgentPanel& panel) {
  ImGui::TextUnformatted("Size");
  ImGui::SameLine();
  // The slider edits a copy, so the panel changes only through choose_chat_font_size, and only in
  // a frame where the slider moved.
  float value = panel.chat_font_size;
  ImGui::SetNextItemWidth(-1);
  if (ImGui::SliderFloat("##chat_font_size", &value, 10.0f, 18.0f, "%.1f pt")) {
    // Snaps to half points: 13.3 doubles to 26.6, rounds to 27 and gives 13.5, while 13.2 gives
    // 26.4, 26 and 13.0.
    choose_chat_font_size(panel, std::round(value * 2.0f) / 2.0f);
  }
  probe_last_item("font size slider");
}

void show_chat_display_popup(AgentPanel& panel) {
  // The spacing covers the rows drawn by the helpers below as well, and has to be popped after the
  // last of them.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  strong_label("View");
  show_view_mode_row(panel);
  ImGui::Dummy(ImVec2(0, 6));
  strong_label("Typography");
  weak_wrapped("How the log reads. Code spans stay monospace.");
  probe_last_item("typography note");
  show_font_row(panel);
  show_font_size_row(panel);
  ImGui::PopStyleVar();
}

// ---- pickers ---------------------------------------------------------------------------

std::vector<SlashSuggestion> slash_suggestions_of(const std::vector<SlashCatalogEntry>& entries) {
  std::vector<SlashSuggestion> out;
  // One suggestion is made per entry, in the same order, so an index picked in the list is also
  // valid for the catalogue entries.
  out.reserve(entries.size());
  for (const SlashCatalogEntry& e : entries) {
    SlashSuggestion s;
    s.name = e.trigger;
    s.description = e.desc;
    if (e.skill_path) s.skill_path = e.skill_path->string();
    s.kind = e.kind;
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

void suggestion_kind_badge(std::string_view kind) {
  const bool skill = kind == "skill";
  std::string upper(kind);
  // The cast to unsigned char is required: passing toupper a negative char, as bytes above 127 can
  // be, is undefined behaviour.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  FrameStyle style;
  style.fill = skill ? rgb(216, 162, 0) : rgb(42, 74, 50);
  style.margin_left = style.margin_right = 4;
  style.radius = 3;
  // The extra 8 is the left and right margin of 4, so the frame fits the text exactly.
  style.width = ImGui::CalcTextSize(upper.c_str()).x + 8;
  FramedGroup frame(style);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(skill ? rgb(0, 0, 0) : rgb(176, 208, 184)));
  ImGui::TextUnformatted(upper.c_str());
  ImGui::PopStyleColor();
  probe_last_item("badge:" + upper);
}

}  // namespace

// Hovering a row moves selection and clicking one sets picked; picked is left untouched otherwise,
// so the caller has to clear it. The result is the height the rows took, without the separator and
// hint below them.
float show_slash_suggestions(const std::vector<SlashSuggestion>& entries, std::size_t& selection,
                             std::optional<std::size_t>& picked, std::optional<float> rows_height,
                             bool follow_selection) {
  ImGui::PushID("slash_suggestions");
  // Every row has the same two lines: last frame's row tells whether the
  // rows fit before they are drawn.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The storage and key are both taken before the child window opens. Inside it they would belong
  // to the child, and the height saved there would not be found here on the next frame.
  const ImGuiID row_key = ImGui::GetID("row_height");
  const ImGuiStyle& style_now = ImGui::GetStyle();
  // Used until a row has been measured: two text lines, 8 for the top and bottom margins and two
  // item gaps. With a line height of 16 and a gap of 4 that is 32 + 8 + 8 = 48.
  const float estimate = 2 * ImGui::GetTextLineHeight() + 8 + 2 * style_now.ItemSpacing.y;
  const float row_h = storage->GetFloat(row_key, estimate);
  const float needed = row_h * static_cast<float>(entries.size());
  // Without a height limit the list never scrolls. The half pixel absorbs rounding: five rows of
  // 48 need 240, which still counts as fitting in 239.6 but scrolls in 200.
  const bool scrolls = rows_height && needed > *rows_height + 0.5f;
  const float top = ImGui::GetCursorScreenPos().y;
  // ImGui takes a child height of zero as all the remaining space and a negative one as measured
  // from the end, hence the floor of 1.
  if (scrolls) ImGui::BeginChild("slash_rows", ImVec2(0, std::max(*rows_height, 1.0f)), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // All rows use the same frame name, so the index is what keeps their IDs apart.
    ImGui::PushID(static_cast<int>(i));
    const float row_top = ImGui::GetCursorPosY();
    FrameStyle style;
    if (i == selection) style.fill = rgb(18, 50, 28);
    style.margin_left = style.margin_right = 8;
    style.margin_top = style.margin_bottom = 4;
    style.radius = 3;
    FramedGroup row(style, "slash_row");
    ImGui::BeginGroup();
    strong_label("/" + entries[i].name, rgb(96, 200, 120));
    probe_last_item("slash:" + entries[i].name);
    ImGui::SameLine();
    suggestion_kind_badge(entries[i].kind);
    ImGui::EndGroup();
    // Every row keeps its two lines: a description wider than the list is
    // cut with an ellipsis, whole on hover.
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
    const bool cut = text_before(entries[i].description, row_end_x() + ImGui::GetStyle().ItemSpacing.x);
    ImGui::PopStyleColor();
    if (cut && ImGui::IsItemHovered()) show_tooltip("%s", entries[i].description.c_str());
    row.end();
    // The fill was chosen before the hover is known, so a newly hovered row shows its highlight
    // from the next frame. The row is ended first, so that its whole area is what gets tested.
    if (row.hovered()) selection = i;
    if (row.clicked()) picked = i;
    const float row_bottom = ImGui::GetCursorPosY();
    if (i == 0) storage->SetFloat(row_key, row_bottom - row_top);
    if (scrolls && follow_selection && i == selection) {
      // Row positions and the scroll offset share the child's content coordinates, so they compare
      // directly. With a view of 200 and no scroll, a row from 240 to 288 sets the scroll to 88,
      // just enough to show its bottom edge. When follow_selection is off, the wheel can move the
      // list without the selected row pulling it back.
      const float view = ImGui::GetWindowHeight();
      if (row_top < ImGui::GetScrollY()) ImGui::SetScrollY(row_top);
      if (row_bottom > ImGui::GetScrollY() + view) ImGui::SetScrollY(row_bottom - view);
    }
    ImGui::PopID();
  }
  if (scrolls) {
    ImGui::EndChild();
    probe_last_item("slash rows");
  }
  const float rows_took = ImGui::GetCursorScreenPos().y - top;
  ImGui::Separator();
  weak_label("\xEE\x82\x8E\xEE\x80\xBE navigate \xC2\xB7 Enter pick \xC2\xB7 Esc cancel");
  probe_last_item("slash hint");
  ImGui::PopID();
  return rows_took;
}

void show_path_picker_rows(const std::vector<std::string>& matches, std::size_t first, std::size_t last,
                           std::size_t& selection, std::optional<std::size_t>& picked) {
  const Rgba accent = tt().accent;
  // Draws the half-open range from first to last, also bounded by the list size. The index is the
  // position in the full list, so IDs, selection and picked do not depend on how the rows are
  // clipped.
  for (std::size_t i = first; i < last && i < matches.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // InvisibleButton does not accept a zero width, which a very narrow window could otherwise
    // produce.
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked = ImGui::InvisibleButton("path_row", ImVec2(w, 24));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Hover wins over selection with the stronger tint, but unlike in the slash list it does not
    // move the selection.
    if (hovered || i == selection) {
      dl->AddRectFilled(at, ImVec2(at.x + w, at.y + 24),
                        im_colour(scale_color(accent, hovered ? 0.28f : 0.18f)), 4);
    }
    // Only the drawn label is shortened; the match itself stays whole, and a click reports its
    // index rather than this text.
    const std::string label = "@" + ellipsize_middle(matches[i], 70);
    const float text_y = at.y + (24 - ImGui::GetTextLineHeight()) / 2;
    dl->AddText(ImVec2(at.x + 6, text_y), im_colour(tt().text), label.c_str());
    probe_last_item("mention:" + matches[i]);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clicked) picked = i;
    ImGui::PopID();
  }
}

void show_path_picker(bool scanning, const std::vector<std::string>& matches, std::size_t& selection,
                      std::optional<std::size_t>& picked) {
  ImGui::PushID("path_picker");
  ImGui::BeginGroup();
  ImGui::PushItemWidth(420);
  strong_label("\xEE\x8E\x9A file context");  // U+E39A
  // Scanning takes precedence over the other two messages, yet rows already found are still listed
  // below while it runs.
  const char* status = scanning          ? "Scanning workspace paths..."
                       : matches.empty() ? "No matching files"
                                         : "Pick a file to insert an @path token";
  weak_label(status);
  probe_last_item(status);
  ImGui::Dummy(ImVec2(0, 4));
  if (!matches.empty()) {
    const float row_h = 26 + ImGui::GetStyle().ItemSpacing.y;
    // The list shrinks to a few matches and is capped at 208. With a gap of 4, three matches ask
    // for 90, while seven would ask for 210 and get 208.
    const float height = std::min(208.0f, row_h * static_cast<float>(matches.size()));
    ImGui::BeginChild("path_rows", ImVec2(420, height), false);
    // The clipper hands out just the range in view, so a long list costs no more to draw than a
    // screenful.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(matches.size()), row_h);
    while (clipper.Step()) {
      show_path_picker_rows(matches, static_cast<std::size_t>(clipper.DisplayStart),
                            static_cast<std::size_t>(clipper.DisplayEnd), selection, picked);
    }
    ImGui::EndChild();
  }
  ImGui::Separator();
  weak_label("\xEE\x82\x8E\xEE\x80\xBE navigate \xC2\xB7 Tab pick \xC2\xB7 Esc cancel");
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::PopID();
}

// ---- bars ------------------------------------------------------------------------------

void show_skill_chip_row(LiveSession& s) {
  // Without a picked skill nothing is submitted, so the row takes no space.
  if (!s.picked_skill) return;
  const TranscriptTheme& theme = tt();
  FrameStyle style;
  style.fill = theme.accent;
  style.margin_left = style.margin_right = 8;
  style.margin_top = style.margin_bottom = 4;
  style.radius = 4;
  FramedGroup frame(style);
  ImGui::PushID("skill_chip");
  strong_label("/" + s.picked_skill->name, theme.accent_text);
  probe_last_item("picked skill");
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(scale_color(theme.accent_text, 0.75f)));
  ImGui::TextUnformatted("skill attached \xE2\x80\x94 type your request");
  ImGui::PopStyleColor();
  // The close button's width, glyph plus padding on both sides, is needed before it is drawn so
  // that it can be set against the right edge.
  const float cross = ImGui::CalcTextSize("\xC3\x97").x + 2 * ImGui::GetStyle().FramePadding.x;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - cross));
  ImGui::PushStyleColor(ImGuiCol_Button, 0);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(theme.accent_text));
  const bool remove = ImGui::SmallButton("\xC3\x97");
  ImGui::PopStyleColor(2);
  probe_last_item("remove skill");
  // Cleared after the label has been drawn, since the name above is read straight from
  // picked_skill.
  if (remove) s.picked_skill.reset();
  ImGui::PopID();
}

namespace {

// Puts the next item, `width` wide, beside the last one when it fits in
// what is left of the line, else at the start of the next line: a narrow
// column keeps every button of a bar inside its frame.
void same_line_if_it_fits(float width) {
  // SameLine comes first so that the width measured is what remains of the current line; NewLine
  // then takes it back if the item would not fit.
  ImGui::SameLine();
  if (avail_width() < width) ImGui::NewLine();
}

}  // namespace

void show_plan_approval_bar(LiveSession& s, PermissionMode& mode) {
  if (!plan_bar_shown(s)) return;
  const TranscriptTheme& theme = tt();
  FrameStyle style;
  style.stroke = scale_color(theme.accent, 0.55f);
  style.stroke_width = 1;
  style.fill = theme.faint_bg;
  style.margin_left = style.margin_right = 10;
  style.margin_top = style.margin_bottom = 6;
  style.radius = 8;
  FramedGroup frame(style);
  ImGui::PushID("plan_bar");
  strong_label("Plan ready", theme.accent);
  probe_last_item("Plan ready");
  const char* lead_in = "\xE2\x80\x94 review it above, then:";
  same_line_if_it_fits(ImGui::CalcTextSize(lead_in).x);
  weak_label(lead_in);
  // The width has to be that of the very next item, which is why it is worked out from the same
  // caption before the button exists.
  same_line_if_it_fits(button_width("Approve & implement"));
  const bool approve = ImGui::Button("Approve & implement");
  probe_last_item("Approve & implement");
  if (ImGui::IsItemHovered())
    show_tooltip("Switch to Auto and have the agent carry out the plan it just proposed.");
  same_line_if_it_fits(button_width("Dismiss"));
  const bool dismiss = ImGui::Button("Dismiss");
  probe_last_item("Dismiss plan");
  ImGui::PopID();
  // Ended by hand rather than left to the end of the scope, so that the rectangle is complete when
  // it is read for the probe.
  frame.end();
  probe_rect("plan bar", frame.rect());
  // The clicks are acted on once the bar is fully drawn, so a change to the session cannot alter
  // it halfway through a frame.
  if (approve) {
    approve_plan(s, mode);
  } else if (dismiss) {
    dismiss_plan(s);
  }
}

// ---- dispatch confirmation ---------------------------------------------------------------

void draw_dispatch_card(PendingDispatchConfirmation& pending, DispatchCardClicks& clicks) {
  ImGui::PushID("dispatch_card");
  strong_label("Dispatch to");
  if (!pending.confident) {
    ImGui::SameLine();
    weak_label("\xC2\xB7 best guess");
    probe_last_item("best guess");
    if (ImGui::IsItemHovered()) show_tooltip("No clear winner \xE2\x80\x94 pick the right specialist.");
  }
  // Fixed for the whole frame: a click below writes pending.selection, while the highlights, combo
  // caption and posture line still show this value and catch up on the next frame.
  const std::string selection = dispatch_selection(pending);
  for (std::size_t i = 0; i < pending.candidates.size(); ++i) {
    const Agent& agent = pending.candidates[i];
    // Scores run parallel to the candidates but may be fewer; a candidate without one is shown
    // with 0.
    const float score = i < pending.scores.size() ? pending.scores[i] : 0.0f;
    const std::string label = dispatch_candidate_label(agent, score);
    const bool selected = agent.id == selection;
    if (i > 0) {
      const float w = ImGui::CalcTextSize(label.c_str()).x;
      // The space to the right of the previous candidate, in window coordinates. If the content
      // ends at 300 and that candidate at 200, room is 100. With a spacing of 8, a label of 80
      // needs 96 and stays on the line, while one of 90 needs 106 and wraps.
      const float room =
          ImGui::GetContentRegionMax().x - (ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x);
      if (room > w + 2 * ImGui::GetStyle().ItemSpacing.x) ImGui::SameLine();
    }
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(label.c_str(), selected, 0, ImGui::CalcTextSize(label.c_str())))
      pending.selection = agent.id;
    probe_last_item("candidate:" + agent.display_name + (selected ? " (selected)" : ""));
    probe_last_item(label);
    ImGui::PopID();
  }
  const Agent* chosen = dispatch_roster_agent(pending, selection);
  // The combo appears only when the roster holds more agents than the candidates already shown.
  if (pending.roster.size() > pending.candidates.size()) {
    const std::string face =
        chosen ? std::string(class_sigil_glyph(chosen->agent_class)) + " " + chosen->display_name
               : std::string("Pick\xE2\x80\xA6");
    if (ImGui::BeginCombo("##dispatch_override", face.c_str())) {
      for (std::size_t i = 0; i < pending.roster.size(); ++i) {
        const Agent& agent = pending.roster[i];
        const std::string label = fmt::format("{} {} \xC2\xB7 {}", class_sigil_glyph(agent.agent_class),
                                              agent.display_name, to_string(agent.agent_class));
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(label.c_str(), agent.id == selection)) pending.selection = agent.id;
        probe_last_item("roster:" + agent.display_name);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    probe_last_item("dispatch override");
  }
  if (chosen) {
    // Pointer subtraction gives the agent's index, which holds only while chosen points into
    // pending.roster itself; a pointer to a copy would break it.
    const std::size_t at = static_cast<std::size_t>(chosen - pending.roster.data());
    // The agent's own override comes first, then the posture at the same index as in the roster,
    // then Full when that list is too short.
    const ToolPosture posture = chosen->posture_override       ? *chosen->posture_override
                                : at < pending.postures.size() ? pending.postures[at]
                                                               : ToolPosture::Full;
    const std::string line = fmt::format("posture: {}", posture_message_form(posture));
    weak_label(line);
    probe_last_item(line);
  }
  // The button is the left operand so that it is drawn even when the flag is already set; swapped,
  // the short circuit would skip it. A flag once set stays set, so the caller has to reset it.
  clicks.run = ImGui::Button("Run") || clicks.run;
  probe_last_item("dispatch:Run");
  ImGui::SameLine();
  clicks.cancel = ImGui::Button("Cancel") || clicks.cancel;
  probe_last_item("dispatch:Cancel");
  ImGui::PopID();
}

}  // namespace mossvane
