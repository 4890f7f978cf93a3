/*
 * Tidies the quest store in five ordered stages: releasing claims of vanished sessions, aborting
 * idle shells, completing stale finished missions, aborting campaign leftovers and archiving
 * closed cards. Each stage lists the quests afresh, so it works on what the earlier ones saved,
 * and a mission can pass through several stages in one run. The first stage holds the brain write
 * lock on its own; the other four share a second one. The predicates that decide idleness and
 * completion are also callable alone. Apart from that, it scores open missions against a prompt's
 * terms and turns paths into display and comparison texts.
 */
#include "brain/hygiene.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// These reasons end up as the summary of the event the abort logs, and the tests compare them word
// for word, so a change of wording must be made in both places.
constexpr const char* kOrphanReason =
    "Auto-aborted orphan Ready leftover (no plan, no claim, no campaign) — without waiting for the model.";
constexpr const char* kIdleShellReason =
    "Auto-aborted idle empty mission shell (no plan, no campaign, claim expired).";
constexpr const char* kCampaignLeftoverReason =
    "Auto-aborted leftover mission of a finished or aborted campaign.";

// An expired claim counts as no claim. The caller passes `now` so that the column and the claim
// are judged at the same instant.
bool has_live_claim(const Quest& q, Clock::time_point now) {
  return q.claim && mission_claim_is_live(*q.claim, now);
}

bool closed_column(BoardColumn c) { return c == BoardColumn::Done || c == BoardColumn::Aborted; }

// A command step with a blank value does not count as a plan, and the kind is matched without
// regard to ASCII case.
bool has_command_step(const Quest& q) {
  return std::any_of(q.verification_plan.begin(), q.verification_plan.end(), [](const VerificationStep& s) {
    return ascii_iequal(s.kind, "command") && !trim_unicode(s.value).empty();
  });
}

}  // namespace

// Takes the last entry of the log by position, not the latest time in it, so it relies on events
// being appended in order.
std::string last_activity_at(const Quest& quest) {
  if (!quest.event_log.empty()) return quest.event_log.back().at;
  if (quest.claim) return quest.claim->claimed_at;
  return quest.created_at;
}

bool older_than(const std::string& time_text, std::int64_t seconds) {
  auto at = parse_rfc3339(time_text);
  // A time that cannot be read counts as old; otherwise a mission with a damaged time would never
  // become due for cleaning.
  if (!at) return true;
  const std::int64_t now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  const std::int64_t at_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(at->time_since_epoch()).count();
  std::int64_t elapsed = 0;
  if (__builtin_sub_overflow(now_ns, at_ns, &elapsed)) {
    // Only a time near one end of the clock's range gets here: the sign of
    // the operands says which way the difference went.
    return now_ns > at_ns;
  }
  std::int64_t limit = 0;
  // The limit is turned into nanoseconds, which overflows for large arguments: INT64_MAX seconds
  // acts as an endless limit and gives false, INT64_MIN gives true.
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &limit)) {
    return seconds < 0;  // a limit beyond the range: nothing is older than +inf, everything than -inf
  }
  // Strictly greater: an age equal to the limit is not yet old. A time in the future gives a
  // negative age, which is not older than a limit of 0.
  return elapsed > limit;
}

bool is_finished_mission(const Quest& quest) {
  const auto now = Clock::now();
  const BoardColumn column = mission_board_column(quest, now);
  if (quest.campaign_id || column == BoardColumn::Done || column == BoardColumn::Aborted ||
      column == BoardColumn::Blocked || quest.status == QuestStatus::Blocked || has_live_claim(quest, now))
    return false;
  if (!quest.todos.empty()) {
    return std::all_of(quest.todos.begin(), quest.todos.end(),
                       [](const TodoItem& t) { return t.status == TodoStatus::Done; });
  }
  return std::any_of(quest.event_log.begin(), quest.event_log.end(), [](const MissionEvent& e) {
    return (e.kind == "verified" || e.kind == "checkpoint") && !e.evidence.empty();
  });
}

// An empty log passes, since `all_of` over nothing is true. One event of a kind not listed here
// marks the mission as used; "released" is such a kind, so a mission whose claim stage 1 has just
// cleared is spared by stage 2.
bool is_empty_mission_shell(const Quest& quest) {
  if (quest.campaign_id || !quest.todos.empty() || has_command_step(quest)) return false;
  return std::all_of(quest.event_log.begin(), quest.event_log.end(), [](const MissionEvent& e) {
    return e.kind == "claimed" || e.kind == "aborted" || e.kind == "verified" || e.kind == "completed" ||
           e.kind == "checkpoint";
  });
}

std::vector<std::string> mission_evidence_entries(const Quest& quest) {
  std::vector<std::string> out;
  for (const MissionEvent& e : quest.event_log) {
    for (const std::string& entry : e.evidence) {
      if (!trim_unicode(entry).empty()) out.push_back(entry);
    }
  }
  return out;
}

Result<HygieneReport> run_board_hygiene(const fs::path& root, std::uint64_t idle_age_secs,
                                        const std::optional<std::vector<std::string>>& live_sessions,
                                        const HygieneServices& services) {
  // A store that does not read cleanly is left for the operator: every
  // stage below would otherwise act on (and save) a store missing records.
  if (auto st = quest_store_writable(root); !st) return st.error();
  HygieneReport report;
  // A plain cast of a value above INT64_MAX would turn negative and make nearly every mission look
  // idle, so it is capped first.
  const std::int64_t idle_age = idle_age_secs > static_cast<std::uint64_t>(INT64_MAX)
                                    ? INT64_MAX
                                    : static_cast<std::int64_t>(idle_age_secs);

  // Stage 1: claims of sessions that are gone.
  if (live_sessions) {
    // This guard ends with the block, before the lock is taken again for the later stages. If it
    // cannot be had, the stage is skipped without an error.
    auto guard = brain_write_lock(root);
    if (guard.ok()) {
      for (Quest quest : list_quests(root)) {
        if (!quest.claim) continue;
        // A copy is needed: the claim is destroyed by the reset below, while the event text still
        // uses the session id.
        const std::string session = quest.claim->session_id;
        // Conductor claims are skipped by prefix, so they do not have to appear in the caller's
        // list of live sessions.
        if (session.rfind(kConductorSessionPrefix, 0) == 0) continue;
        if (std::find(live_sessions->begin(), live_sessions->end(), session) != live_sessions->end())
          continue;
        quest.claim.reset();
        push_mission_event(
            quest, "released",
            fmt::format("Lease cleared — session `{}` has no live session after reopen/restart", session),
            {});
        if (upsert_mission(root, quest)) ++report.claims_released;
      }
    }
  }

  // Held until the function returns, so the completion callback in stage 3 runs under it too.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();

  // Stage 2: idle empty shells.
  for (const Quest& quest : list_quests(root)) {
    const auto now = Clock::now();
    const BoardColumn column = mission_board_column(quest, now);
    if (quest.archived || closed_column(column) || quest.campaign_id || has_live_claim(quest, now)) continue;
    // A shell may have a "verified" event with evidence, which makes it finished as well; such a
    // mission is left for stage 3 instead of being aborted.
    if (!is_empty_mission_shell(quest) || is_finished_mission(quest)) continue;
    if (!older_than(last_activity_at(quest), idle_age)) continue;
    const char* reason = column == BoardColumn::Hailing && !quest.claim ? kOrphanReason : kIdleShellReason;
    if (abort_mission(root, quest.id, reason)) ++report.idle_shells_aborted;
  }

  // Stage 3: finished work nobody completed.
  if (services.complete_mission) {
    for (const Quest& quest : list_quests(root)) {
      if (quest.archived || !is_finished_mission(quest)) continue;
      if (!older_than(last_activity_at(quest), kFinishedMissionAgeSecs)) continue;
      std::vector<std::string> evidence = mission_evidence_entries(quest);
      // Removes only neighbouring repeats, keeping log order: log.txt, log.txt, b becomes log.txt,
      // b, while a, b, a stays as it is.
      evidence.erase(std::unique(evidence.begin(), evidence.end()), evidence.end());
      if (evidence.empty()) {
        evidence.push_back(quest.todos.empty() ? "Stale finished mission auto-closed by board hygiene"
                                               : "All mission todos were Done");
      }
      evidence.push_back(
          fmt::format("Board hygiene auto-completed after {}h idle (agent never called MissionComplete)",
                      kFinishedMissionAgeSecs / 3600));
      // A completer that returns an error or throws costs only its own mission: the loop goes on
      // with the next one and the count stays as it was.
      Status completed = fail_text("completion failed");
      try {
        completed = services.complete_mission(root, quest.id, evidence);
      } catch (...) {
        continue;
      }
      if (!completed) continue;
      if (set_mission_archived(root, quest.id, true)) ++report.finished_completed;
    }
  }

  // Stage 4: open missions of campaigns that ended or vanished. Nothing while
  // the campaign store does not read: every campaign would look vanished.
  const Result<std::vector<Campaign>> checked = load_campaigns_checked(root);
  // Whether the mission's campaign has not ended yet; while the store does
  // not read, every campaign counts as not ended.
  const auto campaign_goes_on = [&](const Quest& quest) {
    if (!checked) return true;
    // Reads `campaign_id` without a check, so callers must test it first. A campaign missing from
    // the list counts as ended, just like a done or aborted one.
    auto it = std::find_if(checked->begin(), checked->end(),
                           [&](const Campaign& c) { return c.id == *quest.campaign_id; });
    return it != checked->end() && it->status != CampaignState::Done && it->status != CampaignState::Aborted;
  };
  if (checked) {
    for (const Quest& quest : list_quests(root)) {
      if (quest.archived || !quest.campaign_id || closed_column(mission_board_column(quest))) continue;
      if (campaign_goes_on(quest)) continue;
      if (abort_mission(root, quest.id, kCampaignLeftoverReason)) ++report.campaign_leftovers_aborted;
    }
  }

  // Stage 5: archive finished cards. A campaign's finished missions stay on
  // the board until the campaign itself ends: while it runs or waits for
  // review they are its progress, which the board and its Done filter show
  // beside the campaign's own count.
  for (Quest quest : list_quests(root)) {
    if (quest.archived || !closed_column(mission_board_column(quest))) continue;
    if (quest.campaign_id && campaign_goes_on(quest)) continue;
    quest.archived = true;
    // Unlike the earlier stages, which merely leave a failed save uncounted, this one ends the run
    // with the error; cards archived before it stay archived.
    if (auto st = upsert_mission(root, quest); !st) return st.error();
    ++report.finished_archived;
  }
  return report;
}

// Results keep store order and are not sorted by score; ranking is up to the caller. The reasons
// are listed in the order in which they were found.
std::vector<MissionScanCandidate> scan_open_missions(const std::vector<Quest>& quests, const TermSet& query) {
  std::vector<MissionScanCandidate> out;
  const auto now = Clock::now();
  for (const Quest& quest : quests) {
    const BoardColumn column = mission_board_column(quest, now);
    if (closed_column(column)) continue;
    MissionScanCandidate c{quest, {}, 0.0f, false};
    if (!query.empty()) {
      std::vector<std::string> shared;
      for (const TermWord& t : query_term_words(quest.name + " " + quest.description)) {
        if (query.contains(t.term)) shared.push_back(t.word);
      }
      if (!shared.empty()) {
        std::sort(shared.begin(), shared.end());
        std::string joined;
        for (std::size_t i = 0; i < shared.size(); ++i) joined += (i > 0 ? ", " : "") + shared[i];
        c.reasons.push_back("matches: " + joined);
        // Each shared term is worth 2: a query for "parser bug" against "Fix the parser" shares
        // one term and scores 2, and an in-progress column lifts that to 4.
        c.score = 2.0f * static_cast<float>(shared.size());
      }
    }
    switch (column) {
      case BoardColumn::Assigned:
        c.score += 1.0f;
        c.reasons.emplace_back("assigned");
        break;
      case BoardColumn::InProgress:
        c.score += 2.0f;
        c.reasons.emplace_back("in progress");
        break;
      case BoardColumn::Review:
        c.score += 1.5f;
        c.reasons.emplace_back("in review");
        break;
      case BoardColumn::Blocked:
        // The score may fall below zero: a blocked mission with no match and nothing else in its
        // favour ends at -1.
        c.score -= 1.0f;
        c.reasons.emplace_back("blocked");
        break;
      default:
        break;
    }
    if (quest.next_action && !trim_unicode(*quest.next_action).empty()) {
      c.score += 0.5f;
      c.reasons.emplace_back("has next action");
    }
    if (quest.claim && !mission_claim_is_live(*quest.claim, now)) {
      c.score += 0.5f;
      c.reasons.emplace_back("stale claim (resumable)");
      c.stale_claim = true;
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::string path_display_text(const fs::path& path) {
  std::string text = path.string();
  // Both prefixes are four characters long, so one erase serves either.
  if (text.rfind("\\\\?\\", 0) == 0 || text.rfind("//?/", 0) == 0) text.erase(0, 4);
  return text;
}

std::string path_compare_key(const fs::path& path) {
  std::error_code ec;
  // Canonicalising resolves links but fails for a path that does not exist; the error code form
  // avoids a throw, and the path is then used as given.
  fs::path canonical = fs::canonical(path, ec);
  if (ec) canonical = path;
  std::string key = path_display_text(canonical);
  std::replace(key.begin(), key.end(), '\\', '/');
  // With case folded, the key serves for comparing paths, not for opening them.
  return ascii_lowered(key);
}

}  // namespace mossvane
