/*
 * Draws the card afresh each frame from `PendingAsk`, which holds the chosen options and the typed
 * text between frames. Nothing here answers the run: a click on an option, the send button and the
 * dismiss button only fill in `AskUserOutput` for the caller. The question area must be given its
 * height before its content is laid out, so each frame uses the heights measured in the one
 * before, kept in the window's state storage, and asks for a repaint when they change.
 */
#include "agent_panel/ask_user_card.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "base/hash.hpp"
#include "tool_cards/tool_cards.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr Rgba kCardText{226, 240, 228, 255};
constexpr float kMarkCell = 16.0f;

Rgba faded(Rgba c, float k) { return scale_color(c, k); }

}  // namespace

// The outline is 12 points across and the filled mark smaller, 8 for the square and 6.4 for the
// dot, so a gap shows between them. An unchosen outline is drawn fainter.
void paint_option_marker(ImDrawList& dl, ImVec2 centre, Rgba marker, bool chosen, bool multi) {
  const ImU32 outline = im_colour(faded(marker, chosen ? 0.95f : 0.45f));
  const ImU32 fill = im_colour(faded(marker, 0.95f));
  if (multi) {
    dl.AddRect(ImVec2(centre.x - 6, centre.y - 6), ImVec2(centre.x + 6, centre.y + 6), outline, 2.0f, 0,
               1.5f);
    if (chosen)
      dl.AddRectFilled(ImVec2(centre.x - 4, centre.y - 4), ImVec2(centre.x + 4, centre.y + 4), fill, 2.0f);
  } else {
    dl.AddCircle(centre, 6.0f, outline, 24, 1.5f);
    if (chosen) dl.AddCircleFilled(centre, 3.2f, fill, 16);
  }
}

void show_ask_option_content(Rgba fill, Rgba marker, bool chosen, bool multi, std::string_view text,
                             std::string_view probe) {
  // The frame itself is the row's (`question_option_row`), so that the
  // whole row is one clickable region; here its content.
  (void)fill;
  const float width = std::max(avail_width(), 1.0f);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float line_h = ImGui::GetTextLineHeight();
  // The marker is centred on the first line of text, not on the whole row, so it stays at the top
  // when the option wraps.
  paint_option_marker(*ImGui::GetWindowDrawList(),
                      ImVec2(row.x + kMarkCell / 2, row.y + std::max(line_h, kMarkCell) / 2), marker, chosen,
                      multi);
  ImGui::SetCursorScreenPos(ImVec2(row.x + kMarkCell + 6, row.y));
  // The text wraps in what the marker cell and a 6 point gap leave: a row 300 wide gives it 278.
  // The floor of 1 keeps the width positive in a very narrow column.
  PinWidth pin(std::max(width - kMarkCell - 6, 1.0f));
  ImGui::BeginGroup();
  TextStyle s = body_style(marker);
  label(text, s);
  ImGui::EndGroup();
  if (!probe.empty()) probe_last_item("ask option text:" + std::string(probe));
  // The cursor goes back to the row's start so that one dummy item spans marker and text together.
  // Its height comes from the text group, still the last item at this point, and is at least the
  // marker cell's.
  ImGui::SetCursorScreenPos(row);
  ImGui::Dummy(ImVec2(width, std::max(ImGui::GetItemRectSize().y, kMarkCell)));
}

bool question_option_row(bool selected, std::string_view text, Rgba accent, bool multi,
                         std::string_view probe) {
  // The fill is needed before the row is laid out and its hover known, so the hover of the
  // previous frame is used and the highlight follows one frame late. The key depends on the ID
  // stack, so each row must be drawn under its own pushed ID.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID hover_key = ImGui::GetID("option_row_hovered");
  const bool was_hovered = storage->GetBool(hover_key, false);
  const Rgba fill = selected ? faded(accent, 0.14f) : was_hovered ? faded(accent, 0.08f) : Rgba{};
  FrameStyle fs;
  fs.fill = fill;
  fs.margin_left = fs.margin_right = 6;
  fs.margin_top = fs.margin_bottom = 5;
  fs.radius = 4;
  fs.width = std::max(avail_width(), 1.0f);
  FramedGroup row(fs, "option_row");
  show_ask_option_content(fill, accent, selected, multi, text, probe);
  row.end();
  storage->SetBool(hover_key, row.hovered());
  if (row.hovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const Rect r = row.rect();
  // The accent bar at the left edge needs the finished frame's rectangle, so it is drawn after
  // `row.end()`.
  if (selected) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(r.x0, r.y0 + 3), ImVec2(r.x0 + 2.5f, r.y1 - 3),
                                              im_colour(accent), 1.0f);
  }
  return row.clicked();
}

void show_question_card_text(Rgba accent, const PendingAsk& ask, std::optional<std::string_view> change) {
  const float width = std::max(avail_width(), 1.0f);
  PinWidth pin(width);
  label("The agent has a question", body_style(faded(accent, 0.85f)));
  vspace(3);
  TextStyle question = body_style(kCardText);
  question.size = 14.5f;
  label(ask.question, question);
  if (change) {
    // The operator approves what they can see: the file and the lines.
    vspace(6);
    // Hashing the question's id gives the diff card the same key in every frame the question is
    // open.
    show_edit_diff_card(fnv1a64(ask.id), *change);
  }
}

void show_question_card_options(Rgba accent, PendingAsk& ask, std::optional<std::string>& answer) {
  const float width = std::max(avail_width(), 1.0f);
  PinWidth pin(width);
  // Keeps one flag for each option, so the indexing below stays in range; added flags start
  // unchosen.
  ask.selected.resize(ask.options.size(), false);
  for (std::size_t i = 0; i < ask.options.size(); ++i) {
    // The index, not the text, tells rows apart, so two options with the same wording don't share
    // an ID.
    ImGui::PushID(static_cast<int>(i));
    const std::string text = question_option_label(ask, i);
    const bool clicked = question_option_row(ask.selected[i], text, accent, ask.multi, ask.options[i]);
    probe_last_item("ask option:" + ask.options[i]);
    // The loop goes on reading `ask` after a click, so the question must stay in place until the
    // card is drawn; the click leaves its answer in `answer`.
    if (clicked) click_question_option(ask, i, answer);
    ImGui::PopID();
    vspace(2);
  }
}

void show_question_card_body(Rgba accent, PendingAsk& ask, std::optional<std::string>& answer,
                             std::optional<std::string_view> change) {
  show_question_card_text(accent, ask, change);
  vspace(8);
  show_question_card_options(accent, ask, answer);
}

void show_ask_user_actions(PendingAsk& ask, AskUserOutput& out) {
  const std::vector<std::string> gathered = gathered_ask_answer(ask);
  // Read once, so that the begin and end of the disabled state match. With nothing gathered the
  // button can't send an empty answer.
  const bool enabled = !gathered.empty();
  if (!enabled) ImGui::BeginDisabled();
  const bool send = ImGui::Button("Send answer");
  probe_last_item("Send answer");
  if (!enabled) ImGui::EndDisabled();
  if (send && enabled) {
    std::string joined;
    // Parts are joined in the order gathered: "one", "three" and "and tests" become "one; three;
    // and tests".
    for (const std::string& part : gathered) {
      if (!joined.empty()) joined += "; ";
      joined += part;
    }
    out.answer = std::move(joined);
  }
  ImGui::SameLine();
  if (ImGui::Button("Dismiss")) out.dismissed = true;
  probe_last_item("Dismiss");
  if (ImGui::IsItemHovered())
    show_tooltip("%s", "Close without choosing \xE2\x80\x94 the agent is told you didn't answer.");
}

void show_ask_user_card(PendingAsk& ask, float width, float max_question_height, AskUserOutput& out,
                        std::optional<std::string_view> change) {
  PinWidth pin(std::max(width, 1.0f));
  // Fetched before the child window begins, so the heights are stored with the outer window.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID height_key = ImGui::GetID("ask_question_height");
  const float measured = storage->GetFloat(height_key, 80.0f);
  // The options an edit review shows under the area take their part of the
  // height the area and they may have together.
  const ImGuiID options_key = ImGui::GetID("ask_options_height");
  const float options_h = change ? storage->GetFloat(options_key, 0.0f) : 0.0f;
  // The options' height is taken off the limit, but the area keeps 80 points, or the whole limit
  // if that is less. With a limit of 400 and options of 120 the area may take 280; with a limit of
  // 150 it gets 80, not 30.
  const float room = std::max(max_question_height - options_h, std::min(max_question_height, 80.0f));
  // The lower bound of 1 matters because ImGui reads a child height of 0 as "fill the remaining
  // space".
  const float area_h = std::clamp(measured, 1.0f, std::max(room, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::BeginChild("ask_question_area", ImVec2(width, area_h), false);
  const float top = ImGui::GetCursorScreenPos().y;
  // An edit review's change may be tall: its options stand under the area,
  // in sight, rather than scrolled away below the change.
  if (change) {
    show_question_card_text(kAskAccent, ask, change);
  } else {
    show_question_card_body(kAskAccent, ask, out.answer, change);
  }
  // Both positions shift together when the area scrolls, so the difference is the full content
  // height at any scroll offset.
  const float content = ImGui::GetCursorScreenPos().y - top;
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // The half-point tolerance stops rounding differences from asking for repaints without end.
  if (std::fabs(content - measured) > 0.5f) {
    storage->SetFloat(height_key, content);
    request_repaint_after(0);
  }
  if (change) {
    const float options_top = ImGui::GetCursorScreenPos().y;
    vspace(8);
    show_question_card_options(kAskAccent, ask, out.answer);
    // Includes the 8 point gap above the options, so the room worked out in the next frame allows
    // for it too.
    const float shown = ImGui::GetCursorScreenPos().y - options_top;
    if (std::fabs(shown - options_h) > 0.5f) {
      storage->SetFloat(options_key, shown);
      request_repaint_after(0);
    }
  }
  if (!ask.options.empty()) {
    vspace(6);
    label("Or type your own answer:", small_style(faded(kCardText, 0.6f)));
  }
  ImGui::SetNextItemWidth(width);
  // ImGui edits the string's own buffer; the size passed counts the terminating null, and the
  // resize callback grows the string when typing outruns its capacity.
  ImGui::InputTextWithHint("##ask_custom_answer", "Type a custom answer...", ask.other_text.data(),
                           ask.other_text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, resize_string,
                           &ask.other_text);
  probe_last_item("ask custom answer");
  vspace(8);
  // Drawn after the field, so the send button already takes account of text typed in this frame.
  show_ask_user_actions(ask, out);
}

}  // namespace mossvane
