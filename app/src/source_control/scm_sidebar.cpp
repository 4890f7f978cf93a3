/*
 * Draws one frame of the source control sidebar and turns clicks into calls on the shared state
 * and services. The entry point takes its own reference to the current status snapshot, picks a
 * card from it, and draws either the full repository view or a single explanatory card. The
 * repository view runs top to bottom: branch bar, commit box, banner, review extras, findings,
 * then a scrolling change list above an optional graph. The drawing is immediate mode, so what
 * must last between frames lives in the state object, and a change made by one section is seen by
 * the sections drawn after it.
 */
#include "source_control/scm_sidebar.hpp"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/perf.hpp"
#include "source_control/branch_bar.hpp"
#include "source_control/change_impact_view.hpp"
#include "source_control/change_rows.hpp"
#include "source_control/leftover_worktrees.hpp"
#include "source_control/scm_painters.hpp"
#include "source_control/scm_rules.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Tall enough for the two 12-point text lines of a finding, drawn at offsets 1 and 13 and so
// ending at 25, and for the 16-point badge centred beside them.
constexpr float kFindingRowHeight = 26.0f;

// Draws the card for each case other than a usable repository. The snapshot may be null here, so
// only the fallback case reads it, and it checks first. The reading card returns before the
// 8-point gap that the other cards get above them.
void show_status_cards(SourceControlState& state, ScmServices& services, ScmCard card,
                       const GitStatusSnapshot* snapshot) {
  if (card == ScmCard::Reading) {
    notice_card(kScmTeal, scm_icon::kArrowsClockwise, "Reading git status...",
                "Checking the working tree in the background.");
    return;
  }
  ImGui::Dummy(ImVec2(0, 8));
  switch (card) {
    case ScmCard::NoFolder:
      notice_card(kScmTeal, scm_icon::kInfo, "No repository",
                  "No folder is open, so there is no git repository to show.",
                  "Open a project folder to see its changes here.");
      break;
    case ScmCard::NotARepository:
      notice_card(kScmTeal, scm_icon::kInfo, "Not a git repository",
                  "This workspace is not under version control yet.",
                  "Initialize Git outside Mossvane, then refresh this panel.");
      break;
    case ScmCard::GitMissing: {
      notice_card(
          kScmRed, scm_icon::kWarning, "Git is not installed",
          "Install git with your package manager \xE2\x80\x94 `sudo apt install git` on Debian/Ubuntu/Mint, "
          "`sudo dnf install git` on Fedora \xE2\x80\x94 then restart Mossvane so it picks up the new PATH.",
          "Mossvane runs the git command line for all version control; it has no built-in fallback.");
      // Both button results are held until both buttons are drawn and probed, because a probe
      // refers to the last item and must directly follow its own button.
      const bool get = scm_text_button("##get_git", "Get Git");
      probe_last_item("Get Git");
      ImGui::SameLine();
      const bool again =
          scm_text_button("##check_again", "Check again",
                          "Re-check for git. If you just installed it and this still fails, restart "
                          "Mossvane \xE2\x80\x94 a new PATH doesn't reach an already-running program.");
      probe_last_item("Check again");
      if (get) start_open_git_download(state, services);
      if (again) start_git_recheck(state, services);
      break;
    }
    default: {
      // The body stays empty when there is no snapshot or the snapshot carries no error; the title
      // and hint still show.
      const std::string body = snapshot && snapshot->error ? *snapshot->error : std::string();
      notice_card(kScmRed, scm_icon::kWarning, "Git status unavailable", body,
                  "Open a Git repository or fix the git error, then refresh.");
      const bool retry = scm_icon_button("##retry_status", scm_icon::kArrowsClockwise, "Retry git status");
      probe_last_item("Retry git status");
      if (retry) refresh_git_status(state, services);
      break;
    }
  }
}

// The message is edited in place in the state, so the hint, the label and the enabled check below
// already see what was typed in this frame.
void show_commit_box(SourceControlState& state, ScmServices& services, const GitStatusSnapshot& snapshot) {
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const float height = ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
  // ImGui counts the terminating null in the buffer size while a string's capacity leaves it out,
  // hence the extra 1. When the text outgrows that, ImGui calls the resize callback with the
  // string as user data; without it, typing would stop at the current capacity.
  ImGui::InputTextMultiline("##commit_message", state.commit_message.data(),
                            state.commit_message.capacity() + 1, ImVec2(width, height),
                            ImGuiInputTextFlags_CallbackResize, resize_string, &state.commit_message);
  probe_last_item("Commit message");
  if (state.commit_message.empty()) {
    // The multi-line box has no hint of its own.
    const char* hint = snapshot.staged.empty() ? "Stage changes to commit\xE2\x80\xA6"
                                               : "Commit message (staged changes)\xE2\x80\xA6";
    field_hint(hint, im_colour(widget_colours().weak_text));
    probe_text("Commit hint", hint);
  }

  const std::size_t staged = snapshot.staged.size();
  const std::string label = commit_button_label(staged, state.commit_running, glyph_text(scm_icon::kCheck));
  const bool enabled = commit_enabled(staged, state.commit_message, state.commit_running);
  ImGui::BeginDisabled(!enabled);
  const bool clicked = scm_text_button("##commit", label);
  ImGui::EndDisabled();
  probe_text(enabled ? "Commit enabled" : "Commit disabled", label);
  probe_last_item("Commit");
  if (clicked && enabled) start_commit(state, services);
}

// Passing the end pointer means the view needs no terminating null, and a percent sign in the text
// is drawn as it stands.
void small_row_text(std::string_view text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// The repository's own filter commands, asked about once: what they run,
// and that they are off until trusted.
void show_filters_question(SourceControlState& state, ScmServices& services) {
  // The two dereferences on the next line rely on this check: they need a status that is present
  // and has its filters set.
  if (!filters_question_open(state)) return;
  const RepositoryFilters& filters = *state.status->filters_off;
  std::string commands;
  // Joins the definitions with line breaks between them and none at the ends: "a" and "b" become
  // "a", a break, then "b".
  for (const std::string& line : filters.definitions) commands += (commands.empty() ? "" : "\n") + line;
  const std::string body = filters_off_text(filters);
  notice_card(kScmRed, scm_icon::kWarning, "Run this repository's git filters?", body, commands);
  probe_text("Filters question", body);
  const bool trust =
      scm_text_button("##trust_filters", "Trust filters", "Let git run these commands in this repository");
  probe_last_item("Trust filters");
  ImGui::SameLine();
  const bool keep_off = scm_text_button("##keep_filters_off", "Keep off", "Leave the filters off");
  probe_last_item("Keep filters off");
  if (trust) start_trust_filters(state, services);
  // The refusal is stored as the hash of this set of filters, not as a plain yes or no.
  if (keep_off) state.filters_kept_off = filters.sha256;
}

// The filters question comes first and does not displace the rest. Below it at most one banner
// shows: a running sync hides an error, and an error hides a notice. The hidden ones stay in the
// state and appear once what covers them is gone.
void show_banner(SourceControlState& state, ScmServices& services, const GitStatusSnapshot& snapshot) {
  show_filters_question(state, services);
  if (state.sync_running) {
    const std::string body = sync_banner_body(state, services.now());
    notice_card(kScmTeal, scm_icon::kArrowsClockwise, "Syncing with remote", body);
    probe_text("Banner body", body);
    return;
  }
  if (state.error) {
    const std::string error = *state.error;
    notice_card(kScmRed, scm_icon::kWarning, "Source Control needs attention", error);
    probe_text("Banner body", error);
    const bool dismiss = scm_text_button("##dismiss_error", "Dismiss", "Hide this error");
    probe_last_item("Dismiss error");
    ImGui::SameLine();
    const bool retry = scm_text_button("##retry_sync", "Retry sync", "Try pulling and pushing again");
    probe_last_item("Retry sync");
    if (dismiss) state.error.reset();
    // Retrying leaves the error in place here; the flag tells the sync whether the branch has an
    // upstream.
    if (retry) start_sync(state, services, snapshot.upstream.has_value());
    return;
  }
  if (!state.notice) return;
  const std::string notice = *state.notice;
  // With changes in the tree the notice gets a full card; in an unchanged tree it shrinks to one
  // line with a small button beside it.
  if (tree_has_changes(snapshot)) {
    notice_card(kScmDoneGreen, scm_icon::kCheckCircle, "Sync complete", notice);
    probe_text("Banner body", notice);
    const bool dismiss = scm_text_button("##dismiss_notice", "Dismiss", "Hide this notice");
    probe_last_item("Dismiss notice");
    if (dismiss) state.notice.reset();
    return;
  }
  const std::string line = glyph_text(scm_icon::kCheckCircle) + "  " + notice;
  ImGui::AlignTextToFramePadding();
  small_row_text(line, kScmDoneGreen);
  probe_text("Notice line", notice);
  ImGui::SameLine();
  // Less vertical padding keeps the button low enough to sit within the text line; it is popped
  // straight after so that later widgets keep the normal frame.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 1));
  const bool dismiss = scm_text_button("##dismiss_notice_line", "Dismiss", "Hide this notice");
  ImGui::PopStyleVar();
  probe_last_item("Dismiss notice");
  if (dismiss) state.notice.reset();
}

void show_findings(SourceControlState& state, ScmServices& services, const GitStatusSnapshot& snapshot) {
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::Separator();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Findings");
  ImGui::SameLine();
  const std::string count = findings_count_text(state.review_findings.size());
  small_row_text(count, widget_colours().weak_text);
  // The button is placed from the right edge by its text width plus padding on both sides: text of
  // 30 and padding of 4 take 38, so with an edge at 300 it starts at 262.
  const float clear_width = ImGui::CalcTextSize("Clear").x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - clear_width));
  const bool clear = scm_text_button("##clear_findings", "Clear", "Dismiss AI review findings");
  probe_last_item("Clear findings");

  const ChromeColours& colours = widget_colours();
  // A clicked row is only remembered during the loop and opened after it, so the list is not
  // handed on for changes while it is being walked.
  std::optional<std::size_t> open;
  for (std::size_t i = 0; i < state.review_findings.size(); ++i) {
    const ReviewFinding& f = state.review_findings[i];
    // Every row's button has the same name, so the index on the id stack is what tells them apart.
    ImGui::PushID(static_cast<int>(i));
    // Taken before the button moves the cursor. The invisible button reserves the row and takes
    // the mouse; everything visible is then painted over that rectangle in screen coordinates.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const bool clicked = ImGui::InvisibleButton("##finding", ImVec2(width, kFindingRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    probe_text("Finding", f.title);
    const ImVec2 max(min.x + width, min.y + kFindingRowHeight);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    if (hovered) dl.AddRectFilled(min, max, im_colour(scale_color(colours.hovered_fill, 0.24f)), 4.0f);

    const Rgba c = finding_color(f.severity, colours.weak_text);
    // The spare height is split evenly: (26 - 16) / 2 puts the badge 5 points below the row's top.
    // Across, it covers 4 to 62, so the text starts at 70.
    const ImVec2 badge_min(min.x + 4, min.y + (kFindingRowHeight - 16) / 2);
    const ImVec2 badge_max(badge_min.x + 58, badge_min.y + 16);
    dl.AddRectFilled(badge_min, badge_max, im_colour(scale_color(c, 0.18f)), 3.0f);
    dl.AddRect(badge_min, badge_max, im_colour(scale_color(c, 0.75f)), 3.0f, 0, 1.0f);
    const std::string badge = finding_badge_text(f.severity);
    paint_text_centred(dl, scm_text_font(), 11.0f,
                       ImVec2((badge_min.x + badge_max.x) / 2, (badge_min.y + badge_max.y) / 2), im_colour(c),
                       badge);
    if (item_probe_on()) probe_rect("Finding badge " + badge, rect_of(badge_min, badge_max));

    const float text_x = badge_max.x + 8;
    const float limit = max.x - 8;
    const std::string location = finding_location(f);
    paint_clipped_text(dl, scm_text_font(), 12.0f, ImVec2(text_x, min.y + 1), colours.text, location, limit);
    paint_clipped_text(dl, scm_text_font(), 12.0f, ImVec2(text_x, min.y + 13), colours.weak_text, f.title,
                       limit);
    // A row whose file cannot be opened still lights up under the mouse, but shows no hand and
    // ignores clicks.
    const bool openable = finding_file_openable(f.file, snapshot.repo_root);
    if (hovered && openable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clicked && openable) open = i;
    ImGui::PopID();
  }
  if (open) {
    // Copied out of the list, so the name stays valid whatever the call does to the findings.
    const std::string file = state.review_findings[*open].file;
    open_change_review_file(state, services, file, finding_opens_staged(snapshot, file));
  }
  // Must stay last: emptying the list earlier would leave the remembered index pointing at
  // nothing.
  if (clear) state.review_findings.clear();
}

void show_repository(SourceControlState& state, ScmServices& services, const ScmSidebarContext& context,
                     const GitStatusSnapshot& snapshot) {
  const BranchRequests requests = show_branch_bar(state, services, snapshot);
  // Creating a branch wins if both requests arrive in one frame. The name field is emptied and its
  // form closed before the work starts.
  if (requests.create_branch_request) {
    state.new_branch_name.clear();
    state.create_branch_open = false;
    start_create_branch(state, services, *requests.create_branch_request);
  } else if (requests.switch_branch_request) {
    start_switch_branch(state, services, *requests.switch_branch_request);
  }
  ImGui::Separator();
  show_commit_box(state, services, snapshot);
  show_banner(state, services, snapshot);

  const bool changes = tree_has_changes(snapshot);
  const std::size_t notes = counted_review_notes(state);
  // The callback is optional, and the row is skipped when there are no changes, findings or notes
  // to speak of.
  if ((changes || !state.review_findings.empty() || notes > 0) && context.review_notes_row)
    context.review_notes_row(state, services, changes, snapshot, notes);
  if (changes && !state.linked_mission_run_ids.empty()) {
    for (std::size_t i = 0; i < state.linked_mission_run_ids.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      linked_id_chip(state.linked_mission_run_ids[i]);
    }
  }
  if (!state.review_findings.empty()) show_findings(state, services, snapshot);
  ImGui::Separator();

  // The graph's panel takes the bottom; the changes scroll above it.
  const float below = ImGui::GetContentRegionAvail().y;
  // No panel means no height; otherwise the callback works it out from the space left, or the
  // fixed height is used, and negative results become 0.
  const float graph = !context.graph_panel        ? 0.0f
                      : context.graph_height_for ? std::max(0.0f, context.graph_height_for(below))
                                                 : std::max(0.0f, context.graph_height);
  // The list gets what the graph leaves, but at least 40 points: 500 with a graph of 200 gives
  // 300, while 100 with a graph of 90 gives 40 instead of 10.
  const float list_height = std::max(40.0f, below - graph);
  if (ImGui::BeginChild("##scm_changes", ImVec2(0, list_height), false)) {
    show_changes_scroll_area(state, services, snapshot);
  }
  // ImGui needs this call even when BeginChild returns false, so it stays outside the condition.
  ImGui::EndChild();
  if (context.graph_panel) context.graph_panel(state, graph);
}

}  // namespace

// The local reference keeps the snapshot alive to the end of the frame, even if an action started
// while drawing replaces the one in the state. Sections therefore all draw from the same snapshot
// passed down to them.
void scm_sidebar(SourceControlState& state, ScmServices& services, const ScmSidebarContext& context) {
  PerfSpan span("scm.sidebar");
  // The snapshot is shared: this frame keeps its own reference.
  const std::shared_ptr<const GitStatusSnapshot> snapshot = state.status;
  const ScmCard card = scm_card(snapshot.get(), state.workspace_root.has_value());
  if (card == ScmCard::Repository) {
    // Dereferencing is sound only because the repository card stands for a snapshot that exists;
    // the other branch passes the pointer on, null or not.
    show_repository(state, services, context, *snapshot);
  } else {
    show_status_cards(state, services, card, snapshot.get());
  }
  span.end();
}

}  // namespace mossvane
