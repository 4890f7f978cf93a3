/*
 * Runs the panel's file work as jobs on the agent runtime and brings the results back over two
 * channels, one for run ends and one for rosters. A job works on values it owns, sends its result
 * and then asks for a repaint; the drain functions apply it on the interface thread. A run-end
 * result finds its conversation by ticket, so the conversation may have moved to the background or
 * into a parked project meanwhile. Roster copies are kept per root, with flags that tell whether
 * one is usable, being read, up to date or due for another read. Checkpoint seeding sends nothing
 * back and writes to shared atomics instead.
 */
#include "agent_panel/panel_jobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/ascii.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/memory_scores.hpp"
#include "brain/missions.hpp"
#include "brain/outcome_credit.hpp"
#include "memory/store.hpp"
#include "remote/publisher.hpp"
#include "sessions/evicted_log.hpp"
#include "tools/edit/checkpoints.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace re = remote_event;

namespace {

// Lists the active memories, events aside, whose ids are not in `known`. The result is therefore
// only as good as the moment that set was taken. A summary that is blank after trimming is
// replaced by the start of the memory's text.
std::vector<re::LearnedItem> learned_memories(const fs::path& brain_root,
                                              const std::set<std::string>& known) {
  std::vector<re::LearnedItem> out;
  for (const MemoryRecord& m : load_project_memories_or_empty(brain_root)) {
    if (m.status != MemoryStatus::Active || m.kind == MemoryKind::Event) continue;
    if (known.count(m.id) != 0) continue;
    std::string text =
        trim_unicode(m.summary).empty() ? std::string(utf8_cut(trim_unicode(m.text), 140)) : m.summary;
    out.push_back({std::string(to_string(m.kind)), std::move(text)});
  }
  return out;
}

// Sums up the mission's checks from its plan and its event log. A mission that cannot be found
// still yields a snapshot with its id and title, and the counts and evidence at their defaults.
VerifySnapshot verify_snapshot(const fs::path& brain_root, const std::string& mission_id,
                               const std::optional<std::string>& mission_title) {
  VerifySnapshot v;
  v.mission_id = mission_id;
  v.mission_title = mission_title;
  const Result<Quest> quest = find_mission(brain_root, mission_id);
  if (!quest) return v;
  for (const VerificationStep& step : quest->verification_plan) {
    if (ascii_iequal(step.kind, "command")) ++v.command_count;
  }
  bool any_verified = false;
  for (const MissionEvent& e : quest->event_log) {
    if (e.kind == "verified" || e.kind == "completed") {
      any_verified = true;
      for (const std::string& text : e.evidence) v.evidence.push_back(text);
    }
  }
  // `unique` drops only neighbours that are equal, so the sort has to come first: b, a, b becomes
  // a, b. The evidence ends up in text order, not in the order of the events.
  std::sort(v.evidence.begin(), v.evidence.end());
  v.evidence.erase(std::unique(v.evidence.begin(), v.evidence.end()), v.evidence.end());
  // A verified or completed event counts as a run even without evidence, and so does a completed
  // mission with no such event.
  v.ran = !v.evidence.empty() || any_verified || quest->status == QuestStatus::Completed;
  return v;
}

// The conversation that waits for `ticket`, wherever it sits.
LiveSession* waiting_conversation(AgentPanel& panel, std::uint64_t ticket) {
  auto waits = [ticket](const LiveSession& s) {
    return std::find(s.run_end_tickets.begin(), s.run_end_tickets.end(), ticket) != s.run_end_tickets.end();
  };
  // The conversation in front is tried first, then the background ones, then each parked project's
  // own front and background. Null means that nobody waits for the ticket, and the callers then
  // drop the result.
  if (waits(panel.session)) return &panel.session;
  for (LiveSession& s : panel.background_sessions) {
    if (waits(s)) return &s;
  }
  for (ParkedProject& p : panel.parked_projects) {
    if (waits(p.session)) return &p.session;
    for (LiveSession& s : p.background_sessions) {
      if (waits(s)) return &s;
    }
  }
  return nullptr;
}

// Searches from the newest item back, first in the live transcript and then in the folded one.
// Null does not stop the caller: the archived messages are still dropped from the history.
TranscriptItem* summary_with_ticket(LiveSession& s, std::uint64_t ticket) {
  for (std::size_t i = s.transcript.size(); i-- > 0;) {
    if (s.transcript[i].run_end_ticket == ticket) return &s.transcript.edit(i);
  }
  // The fold may have moved it meanwhile.
  for (auto it = s.folded_transcript.rbegin(); it != s.folded_transcript.rend(); ++it) {
    if (it->run_end_ticket == ticket) return &*it;
  }
  return nullptr;
}

void apply_run_end_result(AgentPanel& panel, LiveSession& c, RunEndResult result) {
  if (TranscriptItem* summary = summary_with_ticket(c, result.ticket)) {
    // Zero marks the summary as filled, so a later search no longer matches it.
    summary->run_end_ticket = 0;
    summary->revision = {};
    if (summary->progression) {
      summary->progression->learned = std::move(result.learned);
      if (result.credit) {
        // The id is copied before the credit is moved into the summary; the other way round it
        // would be read from a moved-from value.
        summary->progression->mission = result.credit->mission_id;
        summary->progression->credit = std::move(result.credit);
      }
      if (result.foreground && panel.phone_events) {
        // The phone reads a progression's mission as completed; the desktop
        // keeps the mission the run served as its card's link. Only a
        // completion's credit names it to the phone.
        RunProgression phone = *summary->progression;
        if (!phone.credit) phone.mission.reset();
        broadcast_phone_event(*panel.phone_events, RemoteEvent(std::move(phone)));
      }
    }
    if (summary->run_record) {
      if (result.verify) summary->run_record->verify = std::move(*result.verify);
      // Zero means no checkpoint was found, and the summary's restore point stays as it was. A
      // sequence of 7 is labelled "checkpoint #7".
      if (result.restore_seq != 0) {
        summary->run_record->restore_seq = result.restore_seq;
        summary->run_record->restore_label = fmt::format("checkpoint #{}", result.restore_seq);
      }
    }
  }
  // The archived messages leave the history only while they still lead it
  // (a run's `History` may have replaced them meanwhile).
  const std::size_t n = result.archived.size();
  // The size is compared first because `equal` reads as many history messages as were archived,
  // and a shorter history would be read past its end.
  if (n != 0 && c.api_messages.size() >= n &&
      std::equal(result.archived.begin(), result.archived.end(), c.api_messages.begin())) {
    c.api_messages.erase(c.api_messages.begin(), c.api_messages.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<std::uint64_t>& revisions = c.api_message_revisions;
    // The revision list may be shorter than the history, so the cut is bounded by its own length:
    // 5 archived messages with 3 revisions erase 3.
    revisions.erase(revisions.begin(),
                    revisions.begin() + static_cast<std::ptrdiff_t>(std::min(n, revisions.size())));
    history_changed_from(c, revisions.size());
    // Stops at zero: with 5 messages dropped, a prefix of 12 becomes 7 and one of 3 becomes 0.
    c.history_prefix = c.history_prefix > n ? c.history_prefix - n : 0;
    // Turns recorded since the run ended (a queued prompt started at once)
    // hold indexes into the history as it was before the drop; those whose
    // messages were archived keep the old generation, so no rewind cuts
    // the history at a place that no longer exists.
    const std::uint64_t generation = ++c.history_generation;
    // With 10 messages dropped, a watermark of 14 becomes 4 and one of 10 becomes 0, while one of
    // 7 pointed into the dropped part and is left alone.
    const auto moves = [n](const TranscriptItem& item) {
      return item.history_watermark && *item.history_watermark >= n;
    };
    const auto shift = [n, generation](TranscriptItem& item) {
      *item.history_watermark -= n;
      item.revision = {};
      // Only an item of the generation just before this drop is carried over. When the generation
      // goes from 4 to 5, an item at 4 becomes 5, but one at 3 was already out of date and must
      // stay so.
      if (item.history_generation && *item.history_generation + 1 == generation)
        item.history_generation = generation;
    };
    // Items are tested through plain read access, and `edit` is called only for those that really
    // shift.
    for (std::size_t i = 0; i < c.transcript.size(); ++i) {
      if (moves(c.transcript[i])) shift(c.transcript.edit(i));
    }
    for (TranscriptItem& item : c.folded_transcript) {
      if (moves(item)) shift(item);
    }
    TranscriptItem note;
    note.role = TurnRole::Note;
    note.text = fmt::format(
        "Consolidated {} older turns - durable knowledge is in memory + the mission; the raw words are "
        "archived and recoverable.",
        n);
    c.transcript.push_back(std::move(note));
  }
  // Done whether or not a summary was found; a ticket left here would keep the wait at exit going
  // until its limit.
  std::erase(c.run_end_tickets, result.ticket);
  c.dirty = true;
}

}  // namespace

std::optional<re::CompletionCredit> read_completion_credit(const fs::path& brain_root,
                                                           const std::string& mission_id,
                                                           std::chrono::system_clock::time_point since) {
  // An unfinished mission, or one without a completion time that can be parsed, pays out nothing.
  const Result<Quest> quest = find_mission(brain_root, mission_id);
  if (!quest || quest->status != QuestStatus::Completed || !quest->completed_at) return std::nullopt;
  // The stored time has whole seconds at best: a completion within the
  // run's first second still counts.
  const auto completed = parse_rfc3339(*quest->completed_at);
  // For a run started at 10:00:00.7, a completion stored as 10:00:00 counts, since one second
  // later is past the start; one stored as 09:59:59 does not.
  if (!completed || *completed + std::chrono::seconds(1) < since) return std::nullopt;
  re::CompletionCredit credit;
  credit.mission_id = quest->id;
  credit.mission_title = quest->name;
  for (const XpAward& award : quest->xp_awards) {
    credit.skill_gains.push_back(re::CreditedSkill{award.slug, award.gained, award.leveled_up,
                                                   award.old_level, award.new_level, award.new_strength});
  }
  const std::vector<MemoryRecord> memories = load_project_memories_or_empty(brain_root);
  // Links and the current time are taken once before the loop, so all the memories are scored
  // against the same state and moment.
  const LinkCounts links = edge_link_counts(load_memory_edges(brain_root));
  const auto now = ScoreClock::now();
  for (const MemoryRecord& m : memories) {
    // A memory is credited when the mission's id is among those its outcomes name, however many
    // others it also names.
    const std::vector<std::string> ids = outcome_mission_ids(m);
    if (std::find(ids.begin(), ids.end(), quest->id) == ids.end()) continue;
    const std::string_view summary = trim_unicode(m.summary);
    credit.memory_credits.push_back(re::CreditedMemory{
        m.id, std::string(to_string(m.kind)),
        std::string(summary.empty() ? utf8_cut(trim_unicode(m.text), 140) : summary), m.recall_count,
        m.outcome_count, memory_strength(m, link_count_of(links, m.id), now)});
  }
  return credit;
}

RunEndResult do_run_end_work(RunEndWork work) {
  RunEndResult out;
  // Set before any step, so the result can be matched to its conversation even when every step
  // below fails.
  out.ticket = work.ticket;
  out.foreground = work.foreground;
  // Each step stands alone: one that fails leaves the others' results.
  const auto step = [](auto&& f) {
    try {
      f();
    } catch (...) {
    }
  };
  if (work.work_root && !work.evicted.empty()) {
    step([&] {
      // The messages are handed on only once the append has reported success. The interface drops
      // from the history exactly what is in `archived`, so a failed write leaves the
      // conversation's history whole.
      if (append_evicted_messages(*work.work_root, work.session_id, serialize_api_messages(work.evicted))) {
        out.archived = std::move(work.evicted);
      }
    });
  }
  if (work.brain_root) {
    const fs::path& brain = *work.brain_root;
    if (work.learn) step([&] { out.learned = learned_memories(brain, work.known_memory_ids); });
    // Credit is read only together with the learned memories, as both are shown in the run's
    // progression.
    if (work.learn && work.credit_mission) {
      step([&] { out.credit = read_completion_credit(brain, *work.credit_mission, work.run_started_wall); });
    }
    if (work.mission_id && !work.mission_id->empty()) {
      step([&] { out.verify = verify_snapshot(brain, *work.mission_id, work.mission_title); });
    }
    if (!work.checkpoint_key.empty()) {
      step([&] {
        // The sequence is stored in the result before the shared counter is touched, so the
        // summary gets its restore point even for a conversation without a counter.
        out.restore_seq = latest_checkpoint_seq(brain, work.checkpoint_key);
        if (work.checkpoint_counter) raise_checkpoint_counter(*work.checkpoint_counter, out.restore_seq);
      });
    }
    if (work.telemetry) step([&] { append_run_telemetry(brain, std::move(*work.telemetry)); });
  }
  return out;
}

namespace {

// A run end's job: its result is sent once. A job the runtime refuses or
// drops unrun (the program is ending) does its work where it is dropped,
// inside the exit's bounded wait: what the run learned, its archive and its
// telemetry line are never lost to a quick quit.
struct RunEndJob {
  RunEndWork work;
  Sender<RunEndResult> sender;
  std::shared_ptr<Waker> waker;
  bool sent = false;

  RunEndJob(RunEndWork w, Sender<RunEndResult> s, std::shared_ptr<Waker> k)
      : work(std::move(w)), sender(std::move(s)), waker(std::move(k)) {}
  // A copy would carry its own unset `sent` flag, and its destructor would do the work a second
  // time.
  RunEndJob(const RunEndJob&) = delete;
  RunEndJob& operator=(const RunEndJob&) = delete;
  // Runs when the last handle goes, on whichever thread holds it. After a normal run `sent` is set
  // and nothing happens here.
  ~RunEndJob() {
    if (!sent) run();
  }

  void run() {
    RunEndResult result;
    try {
      result = do_run_end_work(std::move(work));
    } catch (...) {
      // Ticket and flag are plain values, still readable after `work` was moved from. The
      // otherwise empty result must be sent so that the conversation stops waiting.
      result.ticket = work.ticket;
      result.foreground = work.foreground;
    }
    deliver(std::move(result));
  }

  void deliver(RunEndResult result) {
    // Set before the send, so the destructor cannot start the work again once delivery has begun.
    sent = true;
    (void)sender.send(std::move(result));
    // Asked for after the send, so the frame it brings finds the result in the channel.
    if (waker) waker->request_repaint();
  }
};

}  // namespace

void start_run_end_work(AgentPanel& panel, RunEndWork work) {
  // This function does not record the ticket: it must be in the conversation's `run_end_tickets`
  // by the time the result is drained, or the result is dropped.
  AgentRuntime& runtime = ensure_agent_runtime(panel);
  auto job =
      std::make_shared<RunEndJob>(std::move(work), panel.run_end_results.sender, runtime.shared_waker());
  // A runtime that refuses the job has stopped: the program is ending and
  // no frame follows, so the refused job does its work as it is dropped.
  (void)runtime.spawn([job](std::stop_token) { job->run(); });
}

namespace {

// Looks in the same places as `waiting_conversation`. The two must agree: a place left out here
// would end the wait at exit too early.
bool any_run_end_waiting(const AgentPanel& panel) {
  auto waits = [](const LiveSession& s) { return !s.run_end_tickets.empty(); };
  if (waits(panel.session)) return true;
  for (const LiveSession& s : panel.background_sessions) {
    if (waits(s)) return true;
  }
  for (const ParkedProject& p : panel.parked_projects) {
    if (waits(p.session)) return true;
    for (const LiveSession& s : p.background_sessions) {
      if (waits(s)) return true;
    }
  }
  return false;
}

}  // namespace

bool settle_run_end_work(AgentPanel& panel, const PanelGui& gui, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    (void)drain_run_end_results(panel, gui);
    // Tested before the deadline, so even a limit of zero applies the results that have already
    // arrived and can report success.
    if (!any_run_end_waiting(panel)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Waits in slices of 20 ms so that the deadline is looked at in between. A message received
    // here has left the channel, so it is applied at once and not by the next drain.
    auto got = panel.run_end_results.receiver.recv(std::chrono::milliseconds(20));
    if (!got.has_message()) continue;
    if (LiveSession* c = waiting_conversation(panel, got.value->ticket))
      apply_run_end_result(panel, *c, std::move(*got.value));
  }
}

bool drain_run_end_results(AgentPanel& panel, const PanelGui& gui) {
  bool changed = false;
  while (true) {
    auto got = panel.run_end_results.receiver.try_recv();
    if (!got.has_message()) break;
    RunEndResult result = std::move(*got.value);
    // A result that no conversation waits for is taken off the channel but does not count as a
    // change.
    if (LiveSession* c = waiting_conversation(panel, result.ticket)) {
      apply_run_end_result(panel, *c, std::move(result));
      changed = true;
    }
  }
  (void)gui;  // the job asked for its own frame
  return changed;
}

RosterCopy read_roster_copy(const fs::path& root) {
  return RosterCopy{root, read_ranking_inputs(root), list_skills(root)};
}

bool request_roster_copy(AgentPanel& panel, const fs::path& root) {
  // The first request for a root creates its entry with nothing kept. False is also returned when
  // a fresh copy is already held, since no read is then on its way.
  KeptRoster& kept = panel.roster_copies[root];
  if (kept.fresh || kept.loading) return kept.loading;
  kept.loading = true;
  AgentRuntime& runtime = ensure_agent_runtime(panel);
  auto sender = panel.roster_results.sender;
  const bool spawned = runtime.spawn([sender, root, waker = runtime.shared_waker()](std::stop_token) mutable {
    RosterCopy copy;
    try {
      copy = read_roster_copy(root);
    } catch (...) {
      // Sent even when the read failed: only an arriving copy clears `loading`, and without one no
      // later request for this root would start a read.
      copy.root = root;  // an unreadable roster ranks no one
    }
    (void)sender.send(std::move(copy));
    if (waker) waker->request_repaint();
  });
  // A refused job clears the flag again, so a later request may try once more.
  kept.loading = spawned;
  return spawned;
}

void mark_roster_copies_stale(AgentPanel& panel) {
  for (auto& [root, kept] : panel.roster_copies) {
    // A read already under way may have seen the files before the change, so its copy must not
    // count as fresh. No read starts here; the next request starts it.
    if (kept.loading) kept.reload = true;
    kept.fresh = false;
  }
}

bool refresh_roster_copy(AgentPanel& panel, const fs::path& root) {
  KeptRoster& kept = panel.roster_copies[root];
  if (kept.loading) kept.reload = true;
  kept.fresh = false;
  // With a read already out, this starts no second one and returns true. When that copy arrives,
  // `reload` keeps it from being fresh, and the next request reads again.
  return request_roster_copy(panel, root);
}

void roster_file_changed(AgentPanel& panel, const fs::path& root) {
  const auto it = panel.roster_copies.find(root);
  // A root that was never asked for has no copy to renew, and no entry is created for it.
  if (it == panel.roster_copies.end()) return;
  KeptRoster& kept = it->second;
  // Clearing `have` makes `kept_ranking_inputs` and `kept_skills` return null until the new copy
  // is in.
  if (kept.ranking.agents.empty()) kept.have = false;
  (void)refresh_roster_copy(panel, root);
}

// The pointer leads into the kept copy, which a later `drain_roster_results` overwrites, so it
// should not be held across frames.
const RankingInputs* kept_ranking_inputs(const AgentPanel& panel, const fs::path& root) {
  const auto it = panel.roster_copies.find(root);
  if (it == panel.roster_copies.end() || !it->second.have) return nullptr;
  return &it->second.ranking;
}

const std::vector<Skill>* kept_skills(const AgentPanel& panel, const fs::path& root) {
  const auto it = panel.roster_copies.find(root);
  if (it == panel.roster_copies.end() || !it->second.have) return nullptr;
  return &it->second.skills;
}

bool drain_roster_results(AgentPanel& panel, const std::optional<fs::path>& workspace_root) {
  bool arrived = false;
  while (true) {
    auto got = panel.roster_results.receiver.try_recv();
    if (!got.has_message()) break;
    arrived = true;
    RosterCopy copy = std::move(*got.value);
    KeptRoster& kept = panel.roster_copies[copy.root];
    kept.ranking = std::move(copy.ranking);
    kept.skills = std::move(copy.skills);
    kept.have = true;
    kept.loading = false;
    // Takes and clears the request for another read in one step. A change during the read gives a
    // copy that is usable but not fresh; otherwise it is fresh.
    kept.fresh = !std::exchange(kept.reload, false);
    // Only the open workspace's copy also refills the panel's plain agent list; copies of other
    // roots stay in the map alone.
    if (workspace_root && *workspace_root == copy.root) {
      panel.roster_cache.clear();
      for (const RankingAgent& a : kept.ranking.agents) panel.roster_cache.push_back(a.agent);
      panel.roster_cache_root = copy.root;
    }
  }
  return arrived;
}

void seed_checkpoint_counter(AgentPanel& panel, const fs::path& root) {
  LiveSession& s = panel.session;
  // Nothing is done until the conversation has both a session id to look up and a counter to
  // raise, so a call made too early can be repeated later.
  if (s.checkpoint_seeded || s.mission_session_id.empty() || !s.latest_checkpoint) return;
  // Set before the job starts so that repeated calls do not queue a second one, and taken back
  // below when the runtime refuses it.
  s.checkpoint_seeded = true;
  const fs::path state_root = s.brain_root.value_or(root);
  // The job gets its own copies of the shared counter, the path and the key, so it does not touch
  // the panel from the worker or depend on the conversation staying where it is.
  if (!ensure_agent_runtime(panel).spawn([counter = s.latest_checkpoint, known = s.checkpoint_known,
                                          state_root, key = s.mission_session_id](std::stop_token) {
        raise_checkpoint_counter(*counter, latest_checkpoint_seq(state_root, key));
        // Stored after the counter was raised, so whoever sees true also finds the seeded value.
        if (known) known->store(true);
      })) {
    s.checkpoint_seeded = false;
  }
}

}  // namespace mossvane
