/*
 * Draws the memory tab's blocks: brain health, the knowledge overview, lifecycle tier counts, team
 * sharing and the team promotion preview. The framed functions put a border around the plain ones
 * and add nothing to their content. Nothing is kept here between frames: what is shown comes from
 * the arguments. Clicks leave by several routes: tidy and share call their start functions
 * directly, filter chips flip flags in MemoryTabState, preview and promote append to the action
 * list, and Dismiss sets the caller's flag.
 */
#include "memory/memory_blocks.hpp"

#include <string>

#include "memory/memory_looks.hpp"
#include "memory/memory_ui.hpp"
#include "memory/team_rules.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

namespace {

using namespace memview;

// Uses the toolkit's own shift macros, so the channels come out right whichever byte order it was
// configured with.
Rgba rgba_of(ImU32 c) {
  return Rgba{static_cast<std::uint8_t>((c >> IM_COL32_R_SHIFT) & 0xFF),
              static_cast<std::uint8_t>((c >> IM_COL32_G_SHIFT) & 0xFF),
              static_cast<std::uint8_t>((c >> IM_COL32_B_SHIFT) & 0xFF),
              static_cast<std::uint8_t>((c >> IM_COL32_A_SHIFT) & 0xFF)};
}

ImU32 faint_background() { return ImGui::GetColorU32(ImGuiCol_FrameBg); }

// A chip placed in a wrapping row.
void row_chip(WrapRow& row, const std::string& text, ImU32 colour) {
  // The row is told the width before the chip is drawn, because the decision to wrap has to come
  // before the item is placed. The same order holds for the other items put in a WrapRow here.
  row.next(chip_width(text));
  tinted_chip(text, colour);
  probe_last_item(text);
}

void row_text(WrapRow& row, const std::string& text, ImU32 colour, const char* hover = nullptr) {
  // The width asked for is capped at the room left, and the text is drawn truncated to match, so a
  // long text does not ask for more than it can get.
  row.next(std::min(text_width(text), room_left()));
  truncated_text(colour, text);
  probe_last_item(text);
  if (hover) hover_text(hover);
}

ImU32 knowledge_kind_colour(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::Lesson:
      return col(63, 174, 90);
    case MemoryKind::Warning:
      return col(208, 87, 87);
    case MemoryKind::Skill:
      return col(kMemoryViolet);
    case MemoryKind::OpenQuestion:
    case MemoryKind::Deferred:
      return col(216, 162, 0);
    default:
      return col(kMemoryTeal);
  }
}

void knowledge_counts_row(ImU32 accent, const MemoryTabState& state, std::size_t team_count) {
  WrapRow row;
  row_text(row, std::to_string(state.active_knowledge_count) + " in this project", strong_colour(),
           "Active project memories excluding events. Differs from the list when history is hidden.");
  if (team_count > 0) row_chip(row, std::to_string(team_count) + " team", col(kMemoryTeal));
  if (state.personal_knowledge_count > 0)
    row_chip(row, std::to_string(state.personal_knowledge_count) + " personal", accent);
  if (state.skill_count > 0) row_chip(row, std::to_string(state.skill_count) + " skills", col(90, 209, 230));
  std::size_t learned = 0;
  // Dereferenced unchecked: knowledge_overview_section returns early when the counts are not
  // there, and another caller would have to do the same.
  const auto& kinds = *state.kind_counts;
  for (const auto& [kind, n] : kinds) learned += n;
  if (learned > 0) row_text(row, "\u00b7 " + std::to_string(learned) + " learned", weak_colour());
  // Shows the first five kinds in the order given, while the learned total covers every kind. With
  // counts 9, 5, 4, 3, 2 and 1 the row says 24 learned and the listed kinds add up to 23.
  for (std::size_t i = 0; i < kinds.size() && i < 5; ++i) {
    row_text(row, std::string(to_string(kinds[i].first)) + " " + std::to_string(kinds[i].second),
             knowledge_kind_colour(kinds[i].first));
  }
}

void knowledge_overview_body(ImU32 accent, const MemoryTabState& state, std::size_t team_count) {
  ImGui::Dummy(ImVec2(0, 3));
  knowledge_counts_row(accent, state, team_count);
  if (!state.most_recalled.empty()) {
    ImGui::Dummy(ImVec2(0, 3));
    // Takes the front entry as the most used one; nothing is sorted here, so the list has to
    // arrive with the highest count first.
    const MostRecalledMemory& top = state.most_recalled.front();
    const std::string line = "Most-used: " + top.label + " (\u00d7" + std::to_string(top.recall_count) + ")";
    truncated_text(weak_colour(), line);
    probe_last_item(line);
  }
}

}  // namespace

// Reduces the scorecard to the numbers the panel shows. The accent is not filled in here, so the
// caller sets it before drawing; the panel uses it for the title when nothing needs attention.
BrainHealthInputs brain_health_inputs(const MemoryScorecardReport& scorecard) {
  BrainHealthInputs in;
  in.working_durable = scorecard.counts.working_or_durable;
  in.unproven = scorecard.frequently_recalled_unproven.size();
  in.never_recalled = scorecard.aged_never_recalled.size();
  in.to_distill = scorecard.distillation_candidates;
  in.tokens = scorecard.total_tokens;
  // Any one of the three backlogs is enough: 0 unproven, 3 never recalled and 0 to distill gives
  // true. The working/durable count and the tokens have no say.
  in.attention = in.unproven != 0 || in.never_recalled != 0 || in.to_distill != 0;
  return in;
}

void brain_health_panel(const BrainHealthInputs& in, MemoryTabState& state, const MemoryTabJobs& jobs,
                        const std::filesystem::path& workspace) {
  // Popped on the last line of the function; an early return added in between would leave the
  // toolkit's style stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  {
    WrapRow row;
    const std::string title = glyph(0xE2AC) + "  Brain health";
    row_text(row, title, in.attention ? col(255, 180, 84) : in.accent);
    row_chip(row, std::to_string(in.working_durable) + " working/durable", col(57, 217, 138));
    if (in.unproven > 0) row_chip(row, std::to_string(in.unproven) + " unproven", col(255, 180, 84));
    if (in.never_recalled > 0)
      row_chip(row, std::to_string(in.never_recalled) + " never-recalled", col(216, 162, 0));
    if (in.to_distill > 0) row_chip(row, std::to_string(in.to_distill) + " to distill", col(kMemoryLavender));
    row_text(row, "~" + std::to_string(in.tokens) + " tok", weak_colour());
  }
  {
    WrapRow row;
    const std::string consolidate = glyph(0xEC54) + "  Consolidate";
    row.next(button_width(consolidate));
    // Keeps a second tidy from being started while one runs. Begin and end are both unconditional,
    // so the pair stays balanced even if the click changes tidy_running in between.
    ImGui::BeginDisabled(state.tidy_running);
    if (ImGui::Button(consolidate.c_str())) start_tidy(state, jobs, workspace);
    probe_last_item("Consolidate");
    ImGui::EndDisabled();
    // A disabled item normally does not count as hovered; the flag keeps the explanation available
    // while a tidy is running. The test still refers to the button, as no item has been added
    // since.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      show_tooltip(
          "Run the deterministic brain tidy now: merge near-duplicates, derive edges, evaporate dead ones. "
          "Safe "
          "and reversible; does not delete memories.");
    }
    // Read again after the button, so a tidy that sets the flag on starting shows its spinner in
    // the same frame.
    if (state.tidy_running) {
      row.next(14);
      show_spinner(rgba_of(weak_colour()));
      row_text(row, "Consolidating\u2026", weak_colour());
    }
    const std::string unproven = "Unproven (" + std::to_string(in.unproven) + ")";
    row.next(chip_width(unproven));
    // The chip only reports the click and draws the state it is given; the flag is flipped here.
    // The two filters are independent and can both be on.
    if (filter_chip(unproven, col(255, 180, 84), state.unproven_filter))
      state.unproven_filter = !state.unproven_filter;
    const std::string never = "Never recalled (" + std::to_string(in.never_recalled) + ")";
    row.next(chip_width(never));
    if (filter_chip(never, col(216, 162, 0), state.never_recalled_filter))
      state.never_recalled_filter = !state.never_recalled_filter;
    // Tested after both chips, so the button appears in the very frame a filter is switched on,
    // and one click clears both.
    if (state.unproven_filter || state.never_recalled_filter) {
      row.next(button_width("Clear filters"));
      if (ImGui::SmallButton("Clear filters")) state.unproven_filter = state.never_recalled_filter = false;
      probe_last_item("Clear filters");
      hover_text("Show the full active list again");
    }
  }
  if (state.last_tidy_result) {
    truncated_text(weak_colour(), *state.last_tidy_result);
    probe_last_item(*state.last_tidy_result);
  }
  ImGui::PopStyleVar();
}

void framed_brain_health_panel(const BrainHealthInputs& in, MemoryTabState& state, const MemoryTabJobs& jobs,
                               const std::filesystem::path& workspace) {
  // Attention swaps the border's cyan for amber, in step with the title's colour inside the panel.
  const ImU32 border = in.attention ? scaled(col(216, 162, 0), 0.55f) : scaled(col(90, 209, 230), 0.45f);
  framed_block(scaled(faint_background(), 0.45f), border, 7, 6, 6,
               [&] { brain_health_panel(in, state, jobs, workspace); });
  ImGui::Dummy(ImVec2(0, 5));
}

void knowledge_overview_section(ImU32 accent, const MemoryTabState& state, std::size_t team_count) {
  // Counts that have not been provided draw nothing, not even the header. This check is also what
  // makes the dereference in knowledge_counts_row valid.
  if (!state.kind_counts) return;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  // The toolkit takes the item's identity from the part starting at ###, so the open or closed
  // state survives a change of the visible title.
  const std::string title = glyph(0xE74E) + "  What Mossvane knows###mem_knowledge_overview";
  ImGui::PushStyleColor(ImGuiCol_Text, accent);
  const bool open = ImGui::CollapsingHeader(title.c_str());
  // Popped before the body is drawn, so the accent colours only the header.
  ImGui::PopStyleColor();
  probe_last_item("What Mossvane knows");
  if (open) knowledge_overview_body(accent, state, team_count);
  ImGui::PopStyleVar();
}

void framed_knowledge_overview(ImU32 accent, const MemoryTabState& state, std::size_t team_count) {
  // The body captures its arguments by reference, so it must be run before this call returns and
  // not stored. The other framed blocks rely on the same.
  framed_block(scaled(faint_background(), 0.4f), scaled(accent, 0.5f), 7, 6, 6,
               [&] { knowledge_overview_section(accent, state, team_count); });
  ImGui::Dummy(ImVec2(0, 5));
}

// Tiers appear in the order given, with empty ones left out. The total is the caller's figure and
// is not summed from the counts here.
void lifecycle_tier_row(std::vector<std::pair<MemoryLifecycleTier, std::size_t>> counts, std::size_t total) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  WrapRow row;
  for (const auto& [tier, n] : counts) {
    if (n == 0) continue;
    const TierLook look = tier_look(tier);
    row_text(row, std::string(look.label) + " " + std::to_string(n), look.colour, look.hover);
  }
  row_text(row, "\u00b7 " + std::to_string(total) + " total", weak_colour());
  ImGui::PopStyleVar();
}

void team_share_row(MemoryTabState& state, std::vector<MemoryAction>& actions, const MemoryTabJobs& jobs,
                    const std::filesystem::path& workspace) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  WrapRow row;
  // The outbox count is part of the label only when there is something in it, and the probe notes
  // the button under the same text, so its probe name changes with the count.
  const std::string share = state.outbox_count > 0
                                ? glyph(0xE68E) + " Share " + std::to_string(state.outbox_count) + " to team"
                                : glyph(0xE68E) + " Share to team";
  const std::string preview = glyph(0xE4C0) + "  Preview pinned & outcome-proven";
  // Covers both buttons, so neither a second share nor a preview can be requested while a share is
  // under way.
  ImGui::BeginDisabled(state.sharing);
  ImGui::PushStyleColor(ImGuiCol_Text, col(kMemoryTeal));
  row.next(button_width(share));
  // The click is only remembered here and acted on once the colour and disabled scopes are closed.
  const bool share_clicked = ImGui::Button(share.c_str());
  probe_last_item(share);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    show_tooltip(
        "Publish exact outbox content from .mossvane-team/ (revision-checked). Unrelated team files, your "
        "other "
        "staged changes, and non-team branch commits are never included.");
  }
  row.next(button_width(preview));
  if (ImGui::Button(preview.c_str()))
    actions.emplace_back(std::in_place_type<memory_action::PreviewTeamCandidates>);
  probe_last_item("Preview pinned & outcome-proven");
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    show_tooltip(
        "Preview durable pinned or actual-use-proven memories before moving them to the local team brain. "
        "This "
        "never commits or pushes Git; Share to team is separate.");
  }
  ImGui::PopStyleColor();
  ImGui::EndDisabled();
  // Comes before the check of state.sharing, so a share that raises the flag on starting shows its
  // spinner in this frame.
  if (share_clicked) start_team_share(state, jobs, workspace);
  if (state.sharing) {
    row.next(14);
    show_spinner(rgba_of(weak_colour()));
    row_text(row, "Sharing\u2026", weak_colour());
  } else if (state.last_share_message) {
    row_text(row, *state.last_share_message, weak_colour());
  }
  ImGui::PopStyleVar();
}

void team_promotion_preview(const TeamPromotionPlan& plan, std::vector<MemoryAction>& actions,
                            bool& dismiss) {
  const ImU32 teal = col(kMemoryTeal);
  colored_text(teal, "Team promotion preview");
  probe_last_item("Team promotion preview");
  ImGui::PushStyleColor(ImGuiCol_Text, weak_colour());
  // The wrap position is relative to the window while the row's edge is in screen points: an edge
  // at 900 in a window starting at 300 wraps at 600.
  ImGui::PushTextWrapPos(row_right_edge() - ImGui::GetWindowPos().x);
  ImGui::TextUnformatted(
      "Promotion moves eligible memories only into the local team brain and retires their project copies. "
      "Outcome credit is actual-use telemetry, not AI quality review. Sharing/commit/push remains separate.");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  for (const PromotionCandidate& entry : plan.eligible) {
    const std::string line = entry.id + " \u2014 " + promotion_reason_text(entry.reason);
    truncated_text(strong_colour(), line);
    probe_last_item(line);
  }
  // At most eight skipped entries are listed and the rest are counted: 11 skipped give eight lines
  // and "3 more skipped". Eligible entries are not capped, because the button below promotes all
  // of them.
  for (std::size_t i = 0; i < plan.skipped.size() && i < 8; ++i) {
    const std::string line = plan.skipped[i].id + " skipped \u2014 " + plan.skipped[i].reason;
    truncated_text(col(255, 180, 84), line);
    probe_last_item(line);
  }
  if (plan.skipped.size() > 8) {
    const std::string more = std::to_string(plan.skipped.size() - 8) + " more skipped";
    colored_text(weak_colour(), more);
    probe_last_item(more);
  }
  // The buttons.
  ImGui::BeginDisabled(plan.eligible.empty());
  if (ImGui::Button("Promote locally")) {
    // The ids are copied out of the plan and moved into the action, so the queued action does not
    // depend on the plan staying alive.
    std::vector<std::string> ids;
    for (const PromotionCandidate& entry : plan.eligible) ids.push_back(entry.id);
    actions.emplace_back(std::in_place_type<memory_action::PromoteToTeam>, std::move(ids));
  }
  probe_last_item("Promote locally");
  ImGui::EndDisabled();
  ImGui::SameLine();
  // Outside the disabled scope, so a plan with nothing eligible can still be dismissed. The flag
  // is only ever set here, so the caller must start it at false and clear it.
  if (ImGui::SmallButton("Dismiss")) dismiss = true;
  probe_last_item("Dismiss");
}

void framed_team_promotion_preview(const TeamPromotionPlan& plan, std::vector<MemoryAction>& actions,
                                   bool& dismiss) {
  // The fill has zero alpha, so only the teal border shows and the background behind the block is
  // left as it is.
  framed_block(IM_COL32(0, 0, 0, 0), scaled(col(kMemoryTeal), 0.65f), 6, 6, ImGui::GetStyle().FrameRounding,
               [&] { team_promotion_preview(plan, actions, dismiss); });
}

}  // namespace mossvane
