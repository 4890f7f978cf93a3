/*
 * Draws the panel's notices: the question before a working chat is closed, the Command Console
 * card, the jump-to-latest button, the list of memories in mind and the consult report. The draw
 * functions run every frame, return at once when the panel's flags ask for nothing, and otherwise
 * open the window or frame. The show functions lay out or paint the content, and presses come back
 * through a reference or the input struct. The panel is changed once the content is drawn, so a
 * notice is shown whole in the frame that closes it.
 */
#include "agent_panel/panel_notices.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "agent_panel/card_bodies.hpp"
#include "agent_panel/channel_tabs.hpp"
#include "agent_panel/conversation_header.hpp"
#include "agent_panel/panel_bubbles.hpp"
#include "agent_panel/transcript/work_cards_view.hpp"
#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "widgets/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Esc taken by this dialog or popup, so it does not also stop the run.
bool take_escape() {
  // The false turns key repeat off, so an Escape held down closes one notice and not the next one
  // as well.
  if (!ImGui::IsKeyPressed(ImGuiKey_Escape, false)) return false;
  consume_escape();
  return true;
}

constexpr Rgba kConsoleGreen{63, 174, 90, 255};
constexpr Rgba kCloseRed{192, 58, 58, 255};
// Opening, asking whether it is open and drawing must all use this same id, or the popup opened is
// not the one drawn.
constexpr const char* kCloseDialogId = "close-chat-confirm";

// Has to be called between a window's Begin and End, since it measures that window. The right and
// lower edges count as outside: a window at x 100 that is 50 wide holds 100 up to, but not
// including, 150.
bool pressed_outside_current_window() {
  if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return false;
  const ImVec2 at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  return at.x < pos.x || at.y < pos.y || at.x >= pos.x + size.x || at.y >= pos.y + size.y;
}

}  // namespace

// Leaves decision alone when neither button is pressed, so the caller sets it to Undecided
// beforehand. Each probe follows its button directly because it records the last item drawn.
void show_close_chat_buttons(CloseChatDecision& decision) {
  if (ImGui::Button("Keep open")) decision = CloseChatDecision::KeepOpen;
  probe_last_item("Keep open");
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Button, im_colour(kCloseRed));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
  if (ImGui::Button("Close chat")) decision = CloseChatDecision::Close;
  probe_last_item("Close chat");
  // Takes back both colours pushed above; a different count would leak the red into later buttons
  // or upset ImGui's style stack.
  ImGui::PopStyleColor(2);
}

void show_close_chat_dialog(std::string_view title, CloseChatDecision& decision) {
  PinWidth pin(320);
  // The popup sizes itself to its content, and this item without height holds it at 320 points
  // even when the lines are shorter.
  ImGui::Dummy(ImVec2(320, 0));
  label("Close this chat?", strong_style());
  ImGui::Separator();
  label("\"" + std::string(title) + "\" is still working. Closing it stops the agent. Close anyway?",
        body_style());
  vspace(10);
  show_close_chat_buttons(decision);
}

void draw_close_chat_confirm(AgentPanel& panel) {
  if (!panel.close_confirm) return;
  const std::string title = close_confirm_title(panel);
  CloseChatDecision decision = CloseChatDecision::Undecided;
  bool dismissed = false;
  // Opened from the panel's state and not from the click. The check keeps it from being opened
  // anew on every frame.
  if (!ImGui::IsPopupOpen(kCloseDialogId)) ImGui::OpenPopup(kCloseDialogId);
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal(kCloseDialogId, nullptr,
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                 ImGuiWindowFlags_NoSavedSettings)) {
    show_close_chat_dialog(title, decision);
    probe_rect(kCloseDialogId,
               rect_of(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                     ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)));
    // Measured here, while the popup is the current window. After EndPopup the same call would
    // test the window behind it.
    dismissed = take_escape() || pressed_outside_current_window();
    if (decision != CloseChatDecision::Undecided || dismissed) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  // Runs on every frame the question stands; Undecided without a dismissal means no answer yet. As
  // long as close_confirm stays set, the next frame opens the popup again.
  resolve_close_confirm(panel, decision, dismissed);
}

void show_command_console_card(Rgba title_colour, bool& dismissed) {
  const float width = std::max(avail_width(), 1.0f);
  PinWidth pin(width);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  TextStyle head = strong_style();
  head.colour = title_colour;
  head.wrap = Wrap::None;
  label(icon(0xE164) + "  Command Console", head);
  const float after = ImGui::GetCursorScreenPos().y;
  // Goes back to the title's row to put the button at its right end: in a card 300 points wide it
  // starts 278 from the left.
  ImGui::SetCursorScreenPos(ImVec2(row.x + width - 22, row.y));
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  if (ImGui::SmallButton((icon(0xE4F6) + "##console_dismiss").c_str())) dismissed = true;
  ImGui::PopStyleColor();
  probe_last_item("Dismiss Command Console");
  if (ImGui::IsItemHovered()) show_tooltip("Dismiss");
  // Continues below the title or the button, whichever reaches further down, so the text overlaps
  // neither.
  ImGui::SetCursorScreenPos(ImVec2(row.x, std::max(after, ImGui::GetCursorScreenPos().y)));
  vspace(4);
  label(
      "This is your one conversation. Talk to the lead here \xE2\x80\x94 ask it to hand work off and it "
      "dispatches a specialist agent in the background; each result folds back as a card below. You can also "
      "type /dispatch <task> yourself, and /cancel a queued one.",
      weak_style(true));
}

void draw_command_console_card(AgentPanel& panel) {
  // A card dismissed in an earlier run is turned into a dismissal of this one before the check
  // below.
  if (panel.console_intro_seen) panel.command_console_dismissed = true;
  if (!command_console_intro_shown(panel)) return;
  vspace(4);
  bool dismissed = false;
  {
    // The braces end the frame before the probe, so that the last item is the whole card and not
    // something inside it.
    FramedGroup frame(FrameStyle{Rgba{32, 87, 45, 128}, 1, tt().faint_bg, 12, 12, 10, 10, 6});
    show_command_console_card(kConsoleGreen, dismissed);
  }
  probe_last_item("Command Console");
  vspace(6);
  if (dismissed) {
    panel.command_console_dismissed = true;
    panel.console_intro_seen_request = true;
  }
}

// Only paints: it takes no press and does not move the cursor, and the caller says whether the
// pointer is over it. The shadow is four stacked layers that reach out 8, 6, 4 and 2 points in
// all, each with alpha 10, or 17 when hovered, so it darkens towards the button.
void show_jump_latest_button(Rgba fill, Rgba stroke, bool hovered, Rgba glyph_colour) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float size = 15.0f + 12.0f;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  for (int i = 0; i < 4; ++i) {
    const float grow = 8.0f * static_cast<float>(4 - i) / 4.0f;
    const auto alpha = static_cast<unsigned>((hovered ? 70.0f : 40.0f) / 4.0f);
    dl.AddRectFilled(ImVec2(p.x - grow / 2, p.y + 2 - grow / 2),
                     ImVec2(p.x + size + grow / 2, p.y + size + 2 + grow / 2), IM_COL32(0, 0, 0, alpha),
                     14 + grow / 2);
  }
  dl.AddRectFilled(p, ImVec2(p.x + size, p.y + size), im_colour(fill), 14);
  dl.AddRect(p, ImVec2(p.x + size, p.y + size), im_colour(stroke), 14, 0, 1.0f);
  const std::string glyph = icon(0xE05C);
  ImFont* font = body_font() ? body_font() : ImGui::GetFont();
  const ImVec2 e = font->CalcTextSizeA(15, FLT_MAX, 0, glyph.c_str());
  dl.AddText(font, 15, ImVec2(p.x + (size - e.x) / 2, p.y + (size - e.y) / 2),
             im_colour(scale_color(glyph_colour, hovered ? 1.0f : 0.75f)), glyph.c_str());
}

void show_in_mind_popup(const std::vector<InMindEntry>& entries) {
  PinWidth pin(380);
  ImGui::Dummy(ImVec2(380, 0));
  label("In mind \xC2\xB7 " + std::to_string(entries.size()) + " memories", strong_style());
  vspace(2);
  ImGui::Separator();
  // Fetched with its key before BeginChild, because the child window has a storage and an id stack
  // of its own.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID hkey = ImGui::GetID("in_mind_height");
  // The height comes from the last frame, 60 the first time. A list of 250 points is drawn at 60,
  // measured, and drawn at 250 in the next frame; one of 900 stays at 400 and scrolls.
  const float h = std::clamp(storage->GetFloat(hkey, 60.0f), 1.0f, 400.0f);
  ImGui::BeginChild("in_mind_list", ImVec2(380, h), false);
  const float y0 = ImGui::GetCursorPosY();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) vspace(6);
    // The index keeps two memories with the same text apart.
    ImGui::PushID(static_cast<int>(i));
    {
      FramedGroup frame(FrameStyle{Rgba{}, 0, tt().faint_bg, 8, 8, 6, 6, 5});
      draw_status_pill(unicode_upper(entries[i].kind), in_mind_kind_colour(entries[i].kind), tt().dark);
      vspace(4);
      label(entries[i].text, body_style());
    }
    probe_last_item("in mind:" + entries[i].text);
    ImGui::PopID();
  }
  const float measured = ImGui::GetCursorPosY() - y0;
  ImGui::EndChild();
  // Compared with the stored height and not with the limited h: a list of 900 points would
  // otherwise differ from 400 on every frame and ask for repaints without end.
  if (std::fabs(measured - storage->GetFloat(hkey, 60.0f)) > 0.5f) {
    storage->SetFloat(hkey, measured);
    request_repaint_after(0);
  }
}

void draw_in_mind_popup(AgentPanel& panel, const Rect& anchor) {
  if (!panel.in_mind_open) return;
  std::vector<InMindEntry> entries;
  for (const remote_event::RecalledItem& r : panel.session.recalled)
    entries.push_back(InMindEntry{r.kind, r.text});
  // Placed anew on every frame, so the popup follows its anchor when the panel moves.
  ImGui::SetNextWindowPos(ImVec2(anchor.x0, anchor.y1 + 6), ImGuiCond_Always);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  bool close = false;
  if (ImGui::Begin("agent_in_mind_popup", nullptr, flags)) {
    show_in_mind_popup(entries);
    probe_rect("In mind",
               rect_of(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                     ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)));
    const ImVec2 at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
    // A press on the anchor does not count as outside; it is left to whatever is drawn there.
    close = take_escape() || (pressed_outside_current_window() && !anchor.contains(at.x, at.y));
  }
  // ImGui wants End after every Begin, even one that returned false, so it stands outside the
  // block.
  ImGui::End();
  if (close) panel.in_mind_open = false;
}

void draw_consult_report(AgentPanel& panel) {
  if (!panel.consult_report) return;
  // These are references into the panel's report, so the report may be reset only at the very end,
  // after their last use.
  const auto& [title, body] = *panel.consult_report;
  const ImVec2 screen = ImGui::GetMainViewport()->Size;
  // Keeps the smallest width from exceeding the largest. A screen of 1000 points gives 300 and
  // 984; one of 200 gives 200 for both, since 200 - 16 would fall below the minimum.
  const float w_min = std::clamp(screen.x, 120.0f, 300.0f);
  const float w_max = std::max(screen.x - 16, w_min);
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  // Left of and above the centre, but never off a small screen.
  ImGui::SetNextWindowPos(ImVec2(std::max(centre.x - 260, 0.0f), std::max(centre.y - 210, 0.0f)),
                          ImGuiCond_FirstUseEver);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;
  if (panel.consult_report_collapsed) {
    const float w = std::min(w_max, 420.0f);
    ImGui::SetNextWindowSize(ImVec2(w, 52), ImGuiCond_Always);
    flags |= ImGuiWindowFlags_NoResize;
  } else {
    ImGui::SetNextWindowSize(ImVec2(520, 420), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(w_min, 180), ImVec2(w_max, std::max(screen.y - 24, 120.0f)));
  }
  // The specialist the report is by, when the roster knows them, with
  // their portrait.
  std::string by = title;
  std::optional<TextureRef> portrait;
  for (const Agent& a : panel.roster_cache) {
    // The title may be a display name, a class or an id, in any case, and the first match wins.
    // With no match the title itself serves as the name and there is no portrait.
    if (ascii_iequal(a.display_name, title) || ascii_iequal(to_string(a.agent_class), title) ||
        ascii_iequal(a.id, title)) {
      by = a.display_name;
      if (const auto it = panel.avatar_textures.find(a.id); it != panel.avatar_textures.end())
        portrait = it->second;
      break;
    }
  }
  bool open = true;
  bool keep = true;
  // What follows ### is the window's whole identity, so it keeps its place and size when the name
  // in the title changes.
  if (ImGui::Begin(("Consult report \xC2\xB7 " + by + "###consult_report_window").c_str(), &open, flags)) {
    probe_rect("consult_report_window",
               rect_of(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                     ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)));
    const Agent* specialist = nullptr;
    for (const Agent& a : panel.roster_cache) {
      if (a.display_name == by) specialist = &a;
    }
    ConsultReportInput card;
    card.card_color = tt().faint_bg;
    // The theme's accent stands in both for an unknown specialist and for a colour that does not
    // parse.
    card.accent = specialist ? parse_hex_color(specialist->color).value_or(tt().accent) : tt().accent;
    card.sigil = specialist;
    // An id of 0 is treated as no texture, and the card is then drawn without a portrait.
    if (portrait && portrait->id != 0) {
      card.portrait = CachedTexture{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(portrait->id)),
                                    portrait->width, portrait->height};
      probe_rect("consult portrait:" + by, rect_of(ImGui::GetCursorScreenPos(), ImGui::GetCursorScreenPos()));
    }
    card.name = by;
    card.collapsed = panel.consult_report_collapsed;
    card.report = body;
    // Static, so the state lasts from frame to frame; it is shared by all reports drawn here, one
    // after another.
    static MarkdownState markdown;
    show_consult_report(card, [&](std::string_view report) { show_consult_report_body(report, markdown); });
    // The card may have flipped the flag while drawing. Stored here, it decides the window's size
    // on the next frame.
    panel.consult_report_collapsed = card.collapsed;
    if (!card.shown) keep = false;
    if (take_escape()) keep = false;
  }
  ImGui::End();
  // The title bar's button, the card's own close and Escape all end here. The collapse is cleared
  // too, so that the next report opens in full.
  if (!open || !keep) {
    panel.consult_report.reset();
    panel.consult_report_collapsed = false;
  }
}

}  // namespace mossvane
