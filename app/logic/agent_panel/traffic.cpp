#include "agent_panel/traffic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/utf8.hpp"
#include "run/delegation.hpp"
#include "run/main_tree_writer.hpp"

namespace mossvane {

namespace rr = run_request;

std::string_view defer_note_text(DeferReason reason) {
  switch (reason) {
    case DeferReason::MainTreeWriterBusy:
      return "main-tree writer busy";
    case DeferReason::OperatorPromptWaiting:
      return "operator prompt waiting";
    case DeferReason::PendingKickoffWaiting:
      return "pending kickoff waiting";
    case DeferReason::DispatchConfirmationWaiting:
      return "dispatch confirmation waiting";
    case DeferReason::IsolatedWorktreeSlotsExhausted:
      return "isolated worktree slots exhausted";
    case DeferReason::MergeBacklogSerializesWorktrees:
      return "merge backlog serializes worktrees";
  }
  return "";
}

std::uint32_t effective_mission_concurrency(std::uint32_t setting, const char* env_value,
                                            std::uint32_t worker_parallelism) {
  std::uint32_t value = std::max<std::uint32_t>(setting, 1);
  if (env_value) {
    std::string_view text = trim_unicode(env_value);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint64_t parsed = 0;
    bool ok = !text.empty();
    for (char c : text) {
      if (c < '0' || c > '9' || parsed > 0xFFFFFFFFull) {
        ok = false;
        break;
      }
      parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok && parsed > 0 && parsed <= 0xFFFFFFFFull) value = static_cast<std::uint32_t>(parsed);
  }
  return std::min(value, std::max<std::uint32_t>(worker_parallelism, 1));
}

std::uint32_t effective_mission_concurrency(std::uint32_t setting) {
  // The machine's parallelism as the run machinery counts it (at most 8).
  return effective_mission_concurrency(setting, std::getenv("MOSSVANE_MISSION_CONCURRENCY"),
                                       static_cast<std::uint32_t>(worker_parallelism()));
}

AgentTraffic snapshot_agent_traffic(const AgentPanel& panel) {
  AgentTraffic t;
  // A run writes the main checkout once it claims it (its first call that
  // writes); another chat's run that only answers in text holds nothing.
  // The conversation in front (the one asking to start) counts while its
  // own run goes: a chat runs one run at a time. A run that cannot be asked
  // counts as writing.
  auto count = [&](const LiveSession& s, bool asking) {
    if (s.pending_ask) ++t.asking_sessions;
    if (!s.running) return;
    // What the operator sees going: a chat that streams without writing
    // holds no lane, but it is working all the same.
    ++t.running_sessions;
    if (!s.pending_ask) ++t.working_sessions;
    if (s.worktree) {
      ++t.worktrees;
    } else if (asking || s.run_id == 0 || main_tree_writers().holds_any(std::to_string(s.run_id))) {
      ++t.writers;
    }
  };
  count(panel.session, true);
  for (const LiveSession& s : panel.background_sessions) count(s, false);
  t.writer_limit = 1;
  t.worktree_limit = std::max<std::uint64_t>(effective_mission_concurrency(panel.mission_concurrency), 1);
  t.pending_merges = panel.merge_queue.size();
  t.open_sessions = panel.background_sessions.size() + 1;
  t.queued_prompts = panel.session.queue.size() + panel.session.roster_held.size();
  t.pending_kickoffs = panel.session.pending_kickoff ? 1 : 0;
  t.pending_dispatches = panel.session.pending_dispatch ? 1 : 0;
  t.pending_asks = panel.session.pending_ask ? 1 : 0;
  t.background_wakeups = 0;
  t.inflight_missions = panel.inflight_missions.size();
  t.retrying_missions = panel.mission_retries.size();
  t.conductor_active = panel.active_campaign.has_value();
  return t;
}

std::optional<DeferReason> check_run_admission(const AgentTraffic& t, const RunRequest& request) {
  bool isolated = false;
  if (const auto* r = std::get_if<rr::OperatorPrompt>(&request)) isolated = r->isolated;
  if (const auto* r = std::get_if<rr::OperatorQueue>(&request)) isolated = r->isolated;
  if (const auto* r = std::get_if<rr::CampaignMission>(&request)) isolated = r->isolated;
  const bool kickoff = std::holds_alternative<rr::PendingKickoff>(request);
  const bool phone = std::holds_alternative<rr::PhonePrompt>(request);

  // 1.
  if (!isolated && !kickoff && t.pending_kickoffs != 0) return DeferReason::PendingKickoffWaiting;
  // 2.
  const bool waits_for_queue = (std::holds_alternative<rr::CampaignMission>(request) && !isolated) ||
                               std::holds_alternative<rr::BackgroundWakeup>(request) || phone ||
                               std::holds_alternative<rr::AutomationFire>(request);
  if (waits_for_queue && t.queued_prompts != 0) return DeferReason::OperatorPromptWaiting;
  // 3.
  if (!isolated && !phone && !kickoff && t.pending_dispatches != 0)
    return DeferReason::DispatchConfirmationWaiting;
  // 4.
  if (isolated) {
    if (t.worktree_limit <= t.worktrees) return DeferReason::IsolatedWorktreeSlotsExhausted;
    if (t.pending_merges != 0 && t.worktree_limit < 2) return DeferReason::MergeBacklogSerializesWorktrees;
    return std::nullopt;
  }
  // 5.
  if (t.writer_limit <= t.writers) return DeferReason::MainTreeWriterBusy;
  return std::nullopt;
}

AgentTraffic admission_traffic(const AgentPanel& panel, const RunRequest& request) {
  AgentTraffic t = snapshot_agent_traffic(panel);
  // The operator's own prompt in a chat's main checkout starts beside
  // another chat's run that writes: it answers in text at once, and its
  // run waits for the checkout only at its first call that writes (saying
  // so), so a claim held elsewhere does not hold it back here. Its own
  // chat's run, and a run that cannot claim, still count.
  const bool own_prompt = std::holds_alternative<rr::OperatorPrompt>(request) ||
                          std::holds_alternative<rr::OperatorQueue>(request) ||
                          std::holds_alternative<rr::PhonePrompt>(request);
  if (!own_prompt) return t;
  std::uint64_t writers = panel.session.running && !panel.session.worktree ? 1 : 0;
  for (const LiveSession& s : panel.background_sessions) {
    if (s.running && !s.worktree && s.run_id == 0) ++writers;
  }
  t.writers = writers;
  return t;
}

std::optional<DeferReason> admission_defer_reason(const AgentPanel& panel, const RunRequest& request) {
  return check_run_admission(admission_traffic(panel, request), request);
}

void note_deferred_run(AgentPanel& panel, std::string_view what, DeferReason reason) {
  std::string note = fmt::format("{} deferred: {}", what, defer_note_text(reason));
  if (!panel.traffic_notes.empty() && panel.traffic_notes.back() == note) return;
  panel.traffic_notes.push_back(std::move(note));
  while (panel.traffic_notes.size() > 8) panel.traffic_notes.pop_front();
}

remote_event::Traffic traffic_report(const AgentPanel& panel) {
  const AgentTraffic t = snapshot_agent_traffic(panel);
  remote_event::Traffic r;
  r.writers = t.writers;
  r.writer_limit = t.writer_limit;
  r.worktrees = t.worktrees;
  r.worktree_limit = t.worktree_limit;
  r.pending_merges = t.pending_merges;
  r.queued_prompts = t.queued_prompts;
  r.pending_kickoffs = t.pending_kickoffs;
  r.pending_dispatches = t.pending_dispatches;
  r.pending_asks = t.pending_asks;
  r.background_wakeups = t.background_wakeups;
  r.conductor_active = t.conductor_active;
  r.inflight_missions = t.inflight_missions;
  r.retrying_missions = t.retrying_missions;
  r.deferrals.assign(panel.traffic_notes.begin(), panel.traffic_notes.end());
  return r;
}

}  // namespace mossvane
