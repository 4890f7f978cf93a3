/*
 * Draws the TASKS list: a header with the task count, a hint for an empty list, and one card per
 * background job. A card stacks a row with state and buttons, the stop question when it is being
 * asked, the command, the HTTP readiness and the last output. The job list is read-only here;
 * buttons call the panel's functions at once, with the job or its id, and the cards show a changed
 * job state when the caller passes a newer list. Layout depends on call order, since several rows
 * align themselves to the item drawn just before them.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "terminal_panel/console_view.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kClearJobGlyph = 0xE4A6;
constexpr char32_t kKillJobGlyph = 0xE4F6;
constexpr char32_t kOpenInChatGlyph = 0xE168;
constexpr char32_t kCopyCommandGlyph = 0xE1CA;
constexpr char32_t kCopyOutputGlyph = 0xE198;

// Works out a button's width before it is drawn, so that a row can be right-aligned: the glyph
// plus the frame padding on both sides, for example 14 + 2 * 4 = 22.
float task_button_width(char32_t glyph) {
  return ImGui::CalcTextSize(icon(glyph).c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

// A card around `body`: filled and outlined in the panel's colours, 6 px
// inside; the fill goes below what the body drew.
template <typename Body>
void task_card_frame(const TerminalViewColours& c, Body&& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x - 8, 1.0f);
  // The card's height is known only after the body is laid out, so the body goes into channel 1
  // and the background into channel 0, which the merge puts underneath. Splits of one draw list do
  // not nest, so the body must not split it again.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(top_left.x + 6, top_left.y + 6));
  // The group makes each new line of the body start at the inset x instead of the window's left
  // edge.
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - 12);
  // The body receives the inner right edge in screen coordinates: a card at x 100 and 300 wide
  // passes 394.
  body(top_left.x + width - 6);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so this is the lowest point the body reached.
  const float bottom = ImGui::GetItemRectMax().y + 6;
  dl->ChannelsSetCurrent(0);
  const ImVec2 bottom_right(top_left.x + width, bottom);
  dl->AddRectFilled(top_left, bottom_right, im_colour(c.toolbar_fill), 4.0f);
  dl->AddRect(top_left, bottom_right, im_colour(c.separator), 4.0f);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(top_left.x, bottom));
  // Moving the cursor alone does not count as content; this empty item registers the card's full
  // width and lets the next card follow with the normal spacing.
  ImGui::Dummy(ImVec2(width, 0));
}

// Places four buttons against `right`, on the row of the item drawn last, so it has to be called
// straight after the state text.
void show_job_actions(TerminalPanel& panel, const BackgroundJobSummary& job,
                      const std::optional<std::filesystem::path>& project_root, float right) {
  const bool running = job.state == JobState::Running;
  // Right to left: the first listed is the rightmost.
  const char32_t end_glyph = running ? kKillJobGlyph : kClearJobGlyph;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Four widths and three gaps: with buttons of 22 and a spacing of 8 that is 112, so a right edge
  // of 394 puts the first button at 282. If the state text reaches further, the buttons follow it
  // instead of covering it.
  const float total = task_button_width(end_glyph) + task_button_width(kOpenInChatGlyph) +
                      task_button_width(kCopyCommandGlyph) + task_button_width(kCopyOutputGlyph) +
                      3 * spacing;
  const float row_y = ImGui::GetItemRectMin().y;
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - total), row_y));
  if (frameless_icon_button(kCopyOutputGlyph, "Copy output (full buffer if available, else tail)")) {
    (void)copy_task_output(panel, project_root, job);
  }
  ImGui::SameLine();
  if (frameless_icon_button(kCopyCommandGlyph, "Copy command")) copy_task_command(panel, job);
  ImGui::SameLine();
  if (frameless_icon_button(kOpenInChatGlyph, "Open in chat — focus the tool card that started this job")) {
    open_task_in_chat(panel, job);
  }
  ImGui::SameLine();
  // Kill and clear share the last place, and the choice must agree with `end_glyph` or the
  // measured width is wrong. The button comes before `project_root` in both conditions, so it is
  // drawn without a project too; a click then does nothing.
  if (running) {
    // A click asks first (the card then offers to stop it): one stray click
    // must not end a build or a server the agent is waiting on.
    if (frameless_icon_button(kKillJobGlyph, "Kill this task (whole process tree)") && project_root) {
      ask_to_stop_task(panel, job.id);
    }
  } else if (frameless_icon_button(kClearJobGlyph, "Clear this finished job from Tasks") && project_root) {
    clear_finished_task(panel, *project_root, job.id);
  }
}

void show_job_card_header(TerminalPanel& panel, const BackgroundJobSummary& job,
                          const std::optional<std::filesystem::path>& project_root,
                          const TerminalViewColours& c, float right) {
  const JobCardState state = job_card_state(job);
  const float line = ImGui::GetTextLineHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The dot, centred in a 12 × 12 cell on the text line.
  ImGui::Dummy(ImVec2(12, line));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 6, at.y + line / 2), 3.5f,
                                              im_colour(state.colour));
  ImGui::SameLine(0, 4);
  const std::string id_text = fmt::format("job {}", job.id);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(c.strong_text)));
  ImGui::TextUnformatted(id_text.c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine(0, 8);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(state.colour)));
  ImGui::TextUnformatted(state.line.c_str());
  ImGui::PopStyleColor();
  probe_last_item(state.line);
  show_job_actions(panel, job, project_root, right);
}

// The question a running task's kill button asks, under its header row.
void show_stop_question(TerminalPanel& panel, const BackgroundJobSummary& job,
                        const std::optional<std::filesystem::path>& project_root,
                        const TerminalViewColours& c) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(c.strong_text)));
  ImGui::TextUnformatted("Stop this task? Its output stays here.");
  ImGui::PopStyleColor();
  probe_last_item("Stop this task? Its output stays here.");
  // Both answers are kept until both buttons are drawn, so acting on one does not cut the row
  // short. Stopping needs a project root, keeping does not.
  const bool stop = ImGui::SmallButton("Stop task");
  probe_last_item("Stop task");
  ImGui::SameLine();
  const bool keep = ImGui::SmallButton("Keep running");
  probe_last_item("Keep running");
  if (stop && project_root) kill_task(panel, *project_root, job.id);
  if (keep) keep_task_running(panel);
}

void show_job_card(TerminalPanel& panel, const BackgroundJobSummary& job,
                   const std::optional<std::filesystem::path>& project_root, const TerminalViewColours& c) {
  // The cards repeat the same button labels, so the job id is pushed to keep their ImGui ids
  // apart.
  ImGui::PushID(static_cast<int>(job.id & 0x7FFFFFFF));
  task_card_frame(c, [&](float right) {
    // 1.
    show_job_card_header(panel, job, project_root, c, right);
    if (asking_to_stop(panel, job)) show_stop_question(panel, job, project_root, c);
    // 2.
    const std::string command = "$ " + job.command;
    mono_label(command, c.text);
    probe_last_item(command);
    // 3.
    if (job.readiness) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(c.weak_text)));
      ImGui::TextUnformatted(
          fmt::format("HTTP {}: {}", *job.readiness, job.readiness_url.value_or(std::string())).c_str());
      ImGui::PopStyleColor();
    }
    // 4.
    if (!job.tail.empty()) {
      ImGui::Dummy(ImVec2(0, 2));
      // Cleaned before it is split, and held in a local string because `rest` only points into it.
      const std::string tail = utf8_sanitize(job.tail);
      std::string_view rest = tail;
      while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // When no newline is left, `end` is npos and substr takes the whole remainder. "a\n\nb\n"
        // draws "a", an empty line and "b"; the final newline adds no further line.
        mono_label(rest.substr(0, end), c.weak_text);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
    }
  });
  ImGui::PopID();
}

}  // namespace

void show_no_tasks_hint(const TerminalViewColours& colours) {
  ImGui::Dummy(ImVec2(0, 16));
  ImGui::Indent(8);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(colours.strong_text)));
  ImGui::TextUnformatted("No background tasks");
  ImGui::PopStyleColor();
  probe_last_item("No background tasks");
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(colours.weak_text)));
  // The wrap position is local to the window: a cursor at 16 with 300 available wraps at 308. The
  // floor of 40 keeps the text readable in a very narrow panel.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - 8, 40.0f));
  ImGui::TextUnformatted(
      "When the agent runs a command with run_in_background (dev servers, long builds), it shows up here "
      "with live status and kill / clear / copy.");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::Unindent(8);
}

void show_tasks_header(TerminalPanel& panel, std::size_t count, std::size_t finished,
                       const std::optional<std::filesystem::path>& project_root) {
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Indent(8);
  const std::string title = task_count_text(count);
  ImGui::TextUnformatted(title.c_str());
  probe_last_item(title);
  if (finished > 0) {
    const std::string label = icon(kClearJobGlyph) + " Clear finished";
    const float width = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - 8;
    ImGui::SameLine();
    // Right-aligned on the title's row, but pushed to the right of the title when the panel is too
    // narrow for both.
    ImGui::SetCursorScreenPos(
        ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - width), ImGui::GetItemRectMin().y));
    const bool clicked = ImGui::SmallButton(label.c_str());
    probe_last_item("Clear finished");
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    if (ImGui::IsItemHovered()) show_tooltip("%s", clear_finished_tooltip(finished).c_str());
    if (clicked) clear_finished_tasks(panel, project_root);
  }
  ImGui::Unindent(8);
}

void show_background_tasks(TerminalPanel& panel, const std::vector<BackgroundJobSummary>& jobs,
                           const std::optional<std::filesystem::path>& project_root,
                           const TerminalViewColours& colours) {
  // Sets 6 between the cards and keeps the caller's horizontal spacing, which is 0 under
  // show_task_list_body; the card buttons then stand without gaps, and show_job_actions measures
  // with the same value.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
  for (const BackgroundJobSummary& job : jobs) show_job_card(panel, job, project_root, colours);
  ImGui::PopStyleVar();
}

void show_task_list_body(TerminalPanel& panel, const std::vector<BackgroundJobSummary>& jobs,
                         const std::optional<std::filesystem::path>& project_root,
                         const TerminalViewColours& colours) {
  // Margins of 8 left and right (the cards keep the right one), 6 top and
  // bottom.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 6));
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 8, ImGui::GetCursorPosY() + 6));
  // Holds the left margin for all cards: outside a group, the second one would start at the
  // window's own left edge.
  ImGui::BeginGroup();
  show_background_tasks(panel, jobs, project_root, colours);
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 6));
}

}  // namespace mossvane
