/*
 * Draws the rewind dialog in immediate mode: the session's conversation turns above its file
 * checkpoints. Nothing is rewound here; a click only writes to the RewindOutputs that the caller
 * passes in and that travels from the modal through the dialog and lists to the rows. Its fields
 * are set and never cleared, so a caller that keeps one across frames must reset it. Probe and
 * hover calls refer to the last item drawn, so each must directly follow its widget.
 */
#include "hub/rewind_dialog.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "hub/shared_widgets.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/text_rules.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Serves both as the spacer that holds the auto-sized window open and as the wrap column, so the
// texts fill exactly the width reserved.
constexpr float kRewindWidth = 620;

void small_weak(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  probe_last_item(text);
}

void strong(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().strong_text));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  probe_last_item(text);
}

// A label cut to one line at the space left.
void one_line(const std::string& text, Rgba colour, ImFont* font = nullptr) {
  if (font != nullptr) ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  const float room = ImGui::GetContentRegionAvail().x;
  // Clipping hides what runs past the room left, without wrapping or an ellipsis. The height of
  // 1000 merely exceeds any line, and the last argument keeps the list's own clip in force.
  ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                      ImVec2(ImGui::GetCursorScreenPos().x + room, ImGui::GetCursorScreenPos().y + 1000),
                      true);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopClipRect();
  ImGui::PopStyleColor();
  if (font != nullptr) ImGui::PopFont();
}

}  // namespace

void show_rewind_turn_row(const RewindTarget& target, RewindOutputs& out) {
  const bool enabled = target.rewindable();
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button("Rewind conversation here");
  if (!enabled) ImGui::EndDisabled();
  // Indices count from 0 but are shown from 1: index 0 gives "rewind turn #1", plus " (disabled)"
  // when the turn can't be rewound.
  probe_last_item(fmt::format("rewind turn #{}{}", target.index + 1, enabled ? "" : " (disabled)"));
  probe_last_item("rewind turn:" + target.prompt);
  // ImGui reports a disabled item as not hovered unless this flag is given, so without it the
  // reason would never show.
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    show_tooltip("This turn predates conversation rewind watermarks.");
  if (clicked && enabled) out.rewind_turn = target;
  ImGui::SameLine();
  one_line(fmt::format("#{}  {}", target.index + 1, target.prompt), tt().text, widget_fonts().mono);
}

void show_rewind_turn_list(bool enabled, const std::vector<RewindTarget>& targets, RewindOutputs& out) {
  if (!enabled) ImGui::BeginDisabled();
  const float row_h = ImGui::GetFrameHeightWithSpacing();
  // Fits the rows up to a cap, then scrolls. With rows 23 high, 3 turns take 73, while 8 would
  // need 188 and get 180.
  const float height = std::min(180.0f, row_h * static_cast<float>(targets.size()) + 4);
  ImGui::BeginChild("rewind_turns", ImVec2(0, height), false);
  rewind_list_body(targets, [&](const RewindTarget& t) { show_rewind_turn_row(t, out); });
  ImGui::EndChild();
  if (!enabled) ImGui::EndDisabled();
}

void show_checkpoint_row(const CheckpointEntry& entry, RewindOutputs& out) {
  if (ImGui::Button("Restore")) out.restore_one = entry.seq;
  probe_last_item(fmt::format("restore #{}", entry.seq));
  ImGui::SameLine();
  if (ImGui::Button("Rewind here")) out.rewind_files_from = entry.seq;
  probe_last_item(fmt::format("rewind here #{}", entry.seq));
  ImGui::SameLine();
  one_line(fmt::format("#{} {}", entry.seq, entry.path), tt().strong_text);
  ImGui::SameLine();
  // The index stores UTC with nanoseconds; the operator reads local time.
  const std::optional<LocalTimestamp> when = format_local_timestamp(entry.at);
  // When no local form can be made, the stored text is shown as it is, and the row has no tooltip.
  const std::string& shown = when ? when->local : entry.at;
  one_line(shown, tt().weak_text);
  probe_last_item(fmt::format("checkpoint time #{}:{}", entry.seq, shown));
  if (when && ImGui::IsItemHovered()) show_tooltip("%s", when->trimmed.c_str());
}

void show_checkpoint_list(const std::vector<CheckpointEntry>& entries, RewindOutputs& out) {
  const float row_h = ImGui::GetFrameHeightWithSpacing();
  const float height = std::min(300.0f, row_h * static_cast<float>(entries.size()) + 4);
  ImGui::BeginChild("rewind_checkpoints", ImVec2(0, height), false);
  // Last entry first. The test runs before the decrement, so the unsigned index goes 2, 1, 0 for
  // three entries and the body is skipped for none.
  for (std::size_t i = entries.size(); i-- > 0;) {
    // Every row repeats the same button labels; the index keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(i));
    show_checkpoint_row(entries[i], out);
    ImGui::PopID();
  }
  ImGui::EndChild();
}

void show_rewind_dialog(bool running, const std::vector<CheckpointEntry>& entries,
                        const std::vector<RewindTarget>& targets, RewindOutputs& out) {
  ImGui::PushID("rewind_dialog");
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(kRewindWidth, 0));
  // A fixed column is needed because the window sizes itself to its content, so its own edge can't
  // decide where text wraps.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kRewindWidth);
  strong("Rewind - conversation and files");
  small_weak(
      "Conversation rewind removes the selected user turn and everything after it, trims the model history "
      "to that turn's watermark, and rewinds files changed after that point. File-only controls below "
      "remain reversible too.");
  ImGui::Dummy(ImVec2(0, 8));
  strong("Conversation");
  if (running) small_weak("Conversation rewind is disabled while this session is running.");
  if (targets.empty()) {
    small_weak("No user turns in this session yet.");
  } else {
    // A running session disables this list alone; the file buttons below stay live.
    show_rewind_turn_list(!running, targets, out);
  }
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 8));
  strong("Files");
  small_weak(
      "Restore rolls back one file. Rewind here rolls every file touched from that point onward back to "
      "before that edit; both actions checkpoint current content first.");
  ImGui::Dummy(ImVec2(0, 6));
  if (entries.empty()) {
    ImGui::TextUnformatted("No checkpoints in this session yet.");
    probe_last_item("No checkpoints in this session yet.");
  } else {
    show_checkpoint_list(entries, out);
  }
  ImGui::Dummy(ImVec2(0, 8));
  if (ImGui::Button("Close")) out.close = true;
  probe_last_item("rewind:Close");
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGui::PopID();
}

void show_rewind_modal(bool running, const std::vector<CheckpointEntry>& entries,
                       const std::vector<RewindTarget>& targets, RewindOutputs& out) {
  // Opens itself on the first call, so the caller must stop calling once it closes, or the next
  // frame opens it again.
  if (!ImGui::IsPopupOpen("checkpoints_modal")) ImGui::OpenPopup("checkpoints_modal");
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Neither the backdrop nor Escape closes it: only Close or a rewind.
  if (ImGui::BeginPopupModal("checkpoints_modal", nullptr,
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
    show_rewind_dialog(running, entries, targets, out);
    // Restoring or rewinding files leaves the dialog open for further picks.
    if (out.close || out.rewind_turn) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

}  // namespace mossvane
