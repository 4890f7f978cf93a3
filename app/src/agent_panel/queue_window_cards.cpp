/*
 * Draws the queue window's pieces with ImGui calls that lay out a control and read its input in
 * the same frame. Typed text and the hold flag go straight into the caller's objects. Additions,
 * removals and attachments are only appended to the frame's action list, so the lists behind the
 * cards stay as they are while the cards are drawn. Each control is probed right after it is
 * drawn, because a probe names whatever item came last. The IDs pushed around headers, cards and
 * document chips keep equal labels apart.
 */
#include "agent_panel/queue_window_cards.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Orange marks a queue that is held, busy or waiting, green an idle one and the button that
// resumes.
constexpr Rgba kQueueOrange = rgb(255, 180, 84);
constexpr Rgba kResumeGreen = rgb(57, 217, 138);

// A frame may come without an action list; the press is then dropped.
void push_action(const QueueWindowFrame& frame, QueueWindowAction action) {
  if (frame.actions != nullptr) frame.actions->push_back(action);
}

void heading(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().strong_text));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  probe_last_item(text);
}

// Puts the next item at the right end of the row, `width` wide.
void at_right_end(float width) {
  // SameLine counts its offset from the window's left edge: with the content ending at 692 and a
  // width of 80, the item starts at 612. In a window narrower than the item the offset stops at
  // the line's start instead of going negative.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - width));
}

// The width ImGui::Button will take: the text and the frame padding on both sides. The label is
// measured whole, so one with a "##" part would come out too wide.
float text_button_width(const std::string& label) {
  return ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// A multi-line editor bound to `text`; true when it changed it.
bool card_editor(const char* id, std::string& text, float rows, const char* hint) {
  const float height = ImGui::GetTextLineHeight() * rows + 2 * ImGui::GetStyle().FramePadding.y;
  // The buffer size is the capacity plus one because a std::string also has room for its
  // terminator. The Multiline flag comes from ImGui's internal enum, hence the cast.
  const bool changed = ImGui::InputTextEx(
      id, hint, text.data(), static_cast<int>(text.capacity() + 1),
      ImVec2(ImGui::GetContentRegionAvail().x, height),
      static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_Multiline) | ImGuiInputTextFlags_CallbackResize,
      [](ImGuiInputTextCallbackData* data) {
        auto* s = static_cast<std::string*>(data->UserData);
        if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
          // ImGui calls this when the text's length changes. The resize keeps the string's own
          // size right and may move its storage, so Buf has to be pointed at the new place or
          // ImGui would go on writing to the old one.
          s->resize(static_cast<std::size_t>(data->BufTextLen));
          data->Buf = s->data();
        }
        return 0;
      },
      &text);
  probe_last_item(id);
  return changed;
}

// The first click to fill the slot wins: a slot that already holds a request is left alone, and
// without a slot the click is dropped.
void take_clicked_image(const QueueWindowFrame& frame, const ChipActions& chips) {
  if (!chips.image_preview || frame.clicked_image == nullptr || frame.clicked_image->has_value()) return;
  *frame.clicked_image = chips.image_preview;
}

// Queued prompts get the faint fill; drafts and document chips have the outline alone.
FrameStyle card_style(bool filled) {
  const TranscriptTheme& theme = tt();
  FrameStyle style;
  style.stroke = theme.widget_stroke;
  style.stroke_width = 1;
  if (filled) style.fill = theme.faint_bg;
  style.margin_left = style.margin_right = 8;
  style.margin_top = style.margin_bottom = 7;
  style.radius = theme.corner_radius;
  return style;
}

}  // namespace

// The order of the tests is the priority: a held queue says so even during a run, and
// `waiting_for` is read only when the queue is neither held nor running.
QueueBanner queue_banner(bool held, bool run_active, std::optional<std::string_view> waiting_for) {
  if (held) {
    return {
        "\xEE\x8E\x9E",
        "Queue is held \xE2\x80\x94 items stay here so you can edit them. Resume when you want them to run.",
        kQueueOrange};
  }
  if (run_active) {
    return {"\xEE\xAD\x84",
            "Agent is working \xE2\x80\x94 Run queues a draft to go next. It won't interrupt.", kQueueOrange};
  }
  // The reason is formatted into the owned message, so the view passed in need only last for this
  // call.
  if (waiting_for) {
    return {"\xEE\xAD\x84",
            fmt::format("Waiting \xE2\x80\x94 {}. Run queues a draft; it starts by itself when it can.",
                        *waiting_for),
            kQueueOrange};
  }
  return {"\xEE\x86\x84", "Agent is idle \xE2\x80\x94 Run starts a draft now.", kResumeGreen};
}

void show_queue_banner_row(const QueueBanner& banner) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(banner.colour));
  // A string_view promises no terminator, so the end is passed as well.
  ImGui::TextUnformatted(banner.glyph.data(), banner.glyph.data() + banner.glyph.size());
  ImGui::SameLine();
  ImGui::TextUnformatted(banner.message.data(), banner.message.data() + banner.message.size());
  ImGui::PopStyleColor();
  probe_last_item(banner.message);
}

void show_up_next_header(std::size_t queued, bool& hold, Rgba pill) {
  ImGui::PushID("up_next_header");
  heading("Up next");
  ImGui::SameLine();
  const std::string count = fmt::format("{} queued", queued);
  draw_status_pill(count, pill, tt().dark);
  probe_last_item("pill:" + count);
  if (hold) {
    ImGui::SameLine();
    draw_status_pill("held", pill, tt().dark);
    probe_last_item("pill:held");
  }
  const std::string label = hold ? "\xEE\x8F\x90  Resume" : "\xEE\x8E\x9E  Hold";
  at_right_end(text_button_width(label));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(hold ? kResumeGreen : kQueueOrange));
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::PopStyleColor();
  probe_last_item(hold ? "queue window:Resume" : "queue window:Hold");
  if (ImGui::IsItemHovered()) {
    show_tooltip("%s", hold
                                ? "Let queued prompts run again, one per turn"
                                : "Stop auto-run when the agent finishes \xE2\x80\x94 items stay here so you "
                                  "can edit them");
  }
  // Flipped after the pill, label, colour and tooltip were chosen: this frame is drawn wholly in
  // the old state and the next one wholly in the new.
  if (clicked) hold = !hold;
  ImGui::PopID();
}

void show_drafts_header(std::size_t drafts, const QueueWindowFrame& frame) {
  ImGui::PushID("drafts_header");
  heading("Drafts");
  ImGui::SameLine();
  draw_status_pill(fmt::format("{}", drafts), frame.pill, tt().dark);
  const std::string label = "\xEE\x8F\x94  New draft";
  at_right_end(text_button_width(label));
  if (!frame.workspace_open) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label.c_str());
  if (!frame.workspace_open) ImGui::EndDisabled();
  probe_last_item(frame.workspace_open ? "New draft" : "New draft (disabled)");
  // Without the flag a disabled item never counts as hovered, and the disabled button is the one
  // whose tooltip has to say what is needed.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    show_tooltip("%s", frame.workspace_open ? "Add a prompt to run later" : "Open a folder first");
  if (clicked && frame.workspace_open) push_action(frame, {QueueWindowActionKind::new_draft});
  ImGui::PopID();
}

void show_queued_prompt_card(QueuedPrompt& item, std::size_t index, const QueueWindowFrame& frame,
                             const CardActions& row_actions) {
  ImGui::PushID("queued_prompt");
  // Keyed by the prompt's id and not by its place, so the editor keeps its focus and caret with
  // the same prompt when the queue is reordered. The index only gives the number shown: index 0
  // reads "#1".
  ImGui::PushID(static_cast<int>(item.id));
  FramedGroup card(card_style(true));
  draw_status_pill(fmt::format("#{}", index + 1), frame.pill, tt().dark);
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
  ImGui::TextUnformatted(frame.held ? "\xEE\x8E\x9E held" : "\xEE\x86\x9A next fresh turn");
  ImGui::PopStyleColor();
  if (row_actions) {
    ImGui::SameLine();
    row_actions();
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (card_editor("##queued_text", item.display, 3, "Edit this prompt before it runs\xE2\x80\xA6")) {
    // What runs is what the operator now sees.
    item.prompt = item.display;
    // The new text is already in the item, so the action carries no id and only reports that
    // something changed.
    push_action(frame, {QueueWindowActionKind::queued_edited});
  }
  if (!item.images.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    take_clicked_image(frame, show_image_chips(item.images, false));
  }
  card.end();
  ImGui::PopID();
  ImGui::PopID();
}

void show_draft_card(PromptDraft& draft, std::size_t index, const std::vector<DraftImageChip>& chips,
                     const QueueWindowFrame& frame, const CardActions& row_actions,
                     const std::function<void(std::size_t)>& document_chip) {
  ImGui::PushID("draft_card");
  ImGui::PushID(static_cast<int>(draft.id));
  FramedGroup card(card_style(false));
  draw_status_pill(fmt::format("#{}", index + 1), frame.pill, tt().dark);
  if (row_actions) {
    ImGui::SameLine();
    row_actions();
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (card_editor("##draft_text", draft.text, 2, "Write a prompt to run later\xE2\x80\xA6"))
    push_action(frame, {QueueWindowActionKind::draft_edited});
  ImGui::Dummy(ImVec2(0, 4));
  // The press only asks for the attachment; the draft's id travels with it because the draft may
  // have moved by the time files are chosen.
  if (ImGui::SmallButton("\xEE\x8B\x8A  Image"))
    push_action(frame, {QueueWindowActionKind::attach_draft_images, draft.id});
  probe_last_item("draft:Image");
  if (ImGui::IsItemHovered()) show_tooltip("Attach image(s) to this draft");
  ImGui::SameLine();
  if (ImGui::SmallButton("\xEE\x88\xBA  File"))
    push_action(frame, {QueueWindowActionKind::attach_draft_documents, draft.id});
  probe_last_item("draft:File");
  if (ImGui::IsItemHovered()) show_tooltip("Attach text file(s) to this draft");
  if (!draft.images.empty() || !draft.documents.empty()) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
    // Counts what the draft stores, not the chips: two images of which one does not decode read "2
    // img" above a single chip.
    ImGui::Text("%zu img \xC2\xB7 %zu file", draft.images.size(), draft.documents.size());
    ImGui::PopStyleColor();
  }
  if (!chips.empty()) {
    ImGui::Dummy(ImVec2(0, 4));
    std::vector<ImageAttachment> images;
    images.reserve(chips.size());
    // The order is kept, so a position reported by the chip row is also a position in `chips`.
    for (const DraftImageChip& chip : chips) images.push_back(chip.image);
    const ChipActions acts = show_image_chips(images, true);
    take_clicked_image(frame, acts);
    // The chip's stored place, not its place in the row: images that do
    // not decode have no chip.
    if (acts.image_removal && *acts.image_removal < chips.size()) {
      // With two stored images of which the first does not decode, `chips` has one entry whose
      // stored_index is 1, so removing chip 0 is sent as index 1.
      push_action(frame, {QueueWindowActionKind::remove_draft_image, draft.id,
                          chips[*acts.image_removal].stored_index});
    }
  }
  if (!draft.documents.empty()) {
    ImGui::Dummy(ImVec2(0, 2));
    for (std::size_t i = 0; i < draft.documents.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (i > 0) ImGui::SameLine();
      FrameStyle style = card_style(false);
      style.margin_left = style.margin_right = style.margin_top = style.margin_bottom = 6;
      style.width = 180;
      FramedGroup chip(style);
      // The callback replaces the whole content of the chip; name and location are drawn here only
      // when none was given.
      if (document_chip) {
        document_chip(i);
      } else {
        ImGui::TextUnformatted(draft.documents[i].name.c_str());
        ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
        ImGui::TextUnformatted(draft_document_location(draft.documents[i]).c_str());
        ImGui::PopStyleColor();
      }
      chip.end();
      ImGui::PopID();
    }
  }
  card.end();
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace mossvane
