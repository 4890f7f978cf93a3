/*
 * Turns the state of the agent panel into the words, colours, counts and heights the oversight
 * views show. Most functions map their arguments straight to a value. Campaign readiness copies
 * the panel's queues into a planner state and lets the planner decide, and the readiness colour
 * and explanation then describe each decision. Working notes take a longer path: a panel job reads
 * the file and hands back an update, which stores the text only if the entry's revision has not
 * moved.
 */
#include "review_queue/oversight_rules.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent_panel/panel_updates.hpp"
#include "base/utf8.hpp"
#include "memory/agent_notes.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::string_view attention_kind_word(AttentionKind kind) {
  switch (kind) {
    case AttentionKind::Ask:
      return "Ask";
    case AttentionKind::Dispatch:
      return "Dispatch";
    case AttentionKind::CampaignReview:
      return "Campaign review";
    case AttentionKind::CampaignStuck:
      return "Campaign stuck";
    case AttentionKind::Merge:
      return "Merge";
    case AttentionKind::AiReview:
      return "AI review";
    case AttentionKind::AutomationPaused:
      return "Automation";
    case AttentionKind::AutomationResult:
      return "Automation result";
  }
  // Reached only by a value outside the listed kinds. With no default label above, a compiler that
  // warns about switches can point out a newly added kind.
  return "Ask";
}

Rgba attention_kind_accent(AttentionKind kind) {
  switch (kind) {
    case AttentionKind::CampaignReview:
      return kOversightViolet;
    case AttentionKind::CampaignStuck:
      return kOversightRed;
    case AttentionKind::Merge:
    case AttentionKind::AutomationPaused:
      return kOversightAmber;
    case AttentionKind::AutomationResult:
      return kOversightGreen;
    case AttentionKind::Ask:
    case AttentionKind::Dispatch:
    case AttentionKind::AiReview:
      return kOversightCyan;
  }
  return kOversightCyan;
}

// Decides the colour of the "need you" pill: one such entry among many turns it amber.
bool attention_is_urgent(AttentionKind kind) {
  return kind == AttentionKind::Ask || kind == AttentionKind::Dispatch ||
         kind == AttentionKind::CampaignStuck;
}

ReviewRowsShown review_rows_shown(std::size_t entries, bool show_all) {
  ReviewRowsShown out;
  if (entries <= kReviewRowCap) {
    out.shown = entries;
    return out;
  }
  if (show_all) {
    out.shown = entries;
    return out;
  }
  out.shown = kReviewRowCap;
  // Cannot wrap, as the count is above the cap here: 620 entries give 500 shown and 120 hidden.
  // Exactly 500 returned earlier with nothing hidden.
  out.hidden = entries - kReviewRowCap;
  return out;
}

std::string review_ids_line(const AttentionItem& item) {
  std::string out;
  if (item.mission) out = "mission " + short_id_label(*item.mission);
  if (item.campaign) {
    // The separator, a middle dot in UTF-8, is added only when a mission precedes it, so a
    // campaign alone starts the line.
    if (!out.empty()) out += " \xC2\xB7 ";
    out += "campaign " + short_id_label(*item.campaign);
  }
  return out;
}

// The floor keeps the list usable in a low window: at 310 or less the height stays 200.
float review_scroll_height(float window_height) { return std::max(window_height - 110.0f, 200.0f); }
// Here the floor of 240 takes over at a window height of 362 or less.
float command_center_scroll_height(float window_height) { return std::max(window_height - 122.0f, 240.0f); }

std::optional<OversightPill> need_you_pill(const std::vector<AttentionItem>& items) {
  if (items.empty()) return std::nullopt;
  const bool urgent = std::any_of(items.begin(), items.end(),
                                  [](const AttentionItem& item) { return attention_is_urgent(item.kind); });
  return OversightPill{fmt::format("{} need you", items.size()), urgent ? kOversightAmber : kOversightCyan};
}

std::vector<OversightPill> command_center_pills(const AgentTraffic& traffic,
                                                const std::vector<AttentionItem>& items) {
  std::vector<OversightPill> pills{
      {"main-tree writer", kOversightCyan},
      {fmt::format("{}/{} active", traffic.writers, traffic.writer_limit), kOversightCyan},
      {fmt::format("{}/{} isolated slots", traffic.worktrees, traffic.worktree_limit), kOversightCyan},
      {fmt::format("{} pending merges", traffic.pending_merges), kOversightAmber},
  };
  // The last pill is present only when something waits, so the row has four or five pills.
  if (std::optional<OversightPill> need = need_you_pill(items)) pills.push_back(std::move(*need));
  return pills;
}

std::string card_initials(std::string_view name) {
  if (name.empty()) return "A";
  // The cut is by characters, not bytes, so a multi-byte letter is not split; the minimum keeps
  // the length within a shorter name.
  std::string out(name.substr(0, std::min(name.size(), utf8_byte_offset(name, 2))));
  for (char& c : out) {
    // Only ASCII letters are raised. Bytes of multi-byte characters lie outside this range and
    // stay intact: "ada" gives "AD", "élan" gives "éL".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string card_model_text(std::string_view model) { return ellipsize_middle(model, 18); }

std::vector<DispatchPlanEntry> active_campaign_readiness(const AgentPanel& panel,
                                                         const std::vector<Quest>& missions,
                                                         std::uint64_t concurrency) {
  // Must come first: the campaign's id is dereferenced below.
  if (!panel.active_campaign) return {};
  ConductorState state;
  // The three loops take the panel's missions without filtering by campaign, so work outside the
  // active campaign reaches the planner as well. Only the candidate list passed below is limited
  // to that campaign.
  for (const PendingMerge& merge : panel.merge_queue) state.pending_merges.push_back(merge.mission_id);
  for (const auto& [id, run] : panel.inflight_missions) state.in_flight.insert(id);
  for (const auto& [id, attempt] : panel.mission_retries) state.retrying[id] = attempt;
  return plan_campaign_dispatch(list_runnable_campaign_missions(missions, *panel.active_campaign), state,
                                concurrency);
}

Rgba readiness_colour(DispatchDecision::Kind kind) {
  switch (kind) {
    case DispatchDecision::Kind::Ready:
      return kOversightGreen;
    case DispatchDecision::Kind::WaitingDependency:
      return kOversightViolet;
    case DispatchDecision::Kind::Blocked:
      return kOversightRed;
    case DispatchDecision::Kind::Running:
    case DispatchDecision::Kind::PendingMerge:
    case DispatchDecision::Kind::WaitingCapacity:
    case DispatchDecision::Kind::RetryPending:
      return kOversightAmber;
  }
  return kOversightAmber;
}

// Each variable text relies on one field of the decision: the dependency, the attempt or the
// reason. A blocked mission shows its reason unchanged, and a value outside the listed kinds gives
// an empty text.
std::string readiness_explanation(const DispatchDecision& decision) {
  switch (decision.kind) {
    case DispatchDecision::Kind::Ready:
      return "Admitted by campaign readiness and no traffic gate is holding it.";
    case DispatchDecision::Kind::Running:
      return "Already dispatched to an isolated worktree.";
    case DispatchDecision::Kind::PendingMerge:
      return "Run finished; waiting for serialized merge-back.";
    case DispatchDecision::Kind::WaitingDependency:
      return fmt::format("Waiting for dependency {} to leave its worktree/merge state.", decision.dependency);
    case DispatchDecision::Kind::WaitingCapacity:
      return "All isolated worker slots are occupied.";
    case DispatchDecision::Kind::RetryPending:
      return fmt::format("Prior run ended without terminal status; retry attempt {} is pending.",
                         decision.attempt);
    case DispatchDecision::Kind::Blocked:
      return decision.reason;
  }
  return {};
}

WorkerState worker_state(const LiveSession& session) {
  // Running is tested first, so a session that is running with an ask pending reads "running".
  if (session.running) return {"running", kOversightAmber};
  if (session.pending_ask) return {"waiting on ask", kOversightViolet};
  return {"idle", kOversightGreen};
}

void clear_traffic_notes(AgentPanel& panel) { panel.traffic_notes.clear(); }

const std::string& working_notes_of(const AgentPanel& panel, const fs::path& workspace) {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  // A reference to real notes is good only while the panel keeps that entry.
  static const std::string kNone;
  const auto it = panel.working_notes.find(workspace);
  return it == panel.working_notes.end() ? kNone : it->second.text;
}

void request_working_notes(AgentPanel& panel, const PanelGui& gui, const fs::path& workspace) {
  // Creates the entry if there is none, so there is a revision to compare later. It must be read
  // before the job is posted, as it marks the state the file read may replace.
  const std::uint64_t revision = panel.working_notes[workspace].revision;
  (void)post_panel_job(panel, gui, [workspace, revision]() -> PanelUpdate {
    // Runs in the job, which holds only its own copies of the path and revision. The panel is
    // touched by the returned update alone.
    std::string text = read_working_notes(workspace);
    return [workspace, revision, text = std::move(text)](AgentPanel& panel, const PanelGui&) {
      AgentPanel::WorkingNotes& kept = panel.working_notes[workspace];
      // If the revision was 3 when the job was posted and is 4 now, newer notes have arrived, and
      // the text from the file is dropped.
      if (kept.revision != revision) return;
      kept.text = text;
      // Set even when the text is empty, which tells a finished read from one that has not landed.
      kept.read = true;
    };
  });
}

}  // namespace mossvane
