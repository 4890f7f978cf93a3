/*
 * Works out what the header shows from panel state and keeps the slower brain readouts fresh. The
 * channel, flash, activity and label functions are plain calculations on what they are given.
 * refresh_vexil_stats is the stateful path: it posts a job that reads the workspace, and the job's
 * update stores the result in the panel and may start a clean-up check. That check answers through
 * a channel which the next refresh drains, and its request id tells a current answer from a stale
 * one.
 */
#include "agent_panel/vexil_header.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "agent_panel/panel_updates.hpp"
#include "base/utf8.hpp"
#include "brain/index.hpp"
#include "brain/skill_stats.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (const char c : text) {
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // give non-ASCII ids another hash.
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

// A missing or unreadable file gives nullopt instead of an exception, and nullopt differs from any
// real time, so a file that appears counts as changed.
std::optional<fs::file_time_type> modified_time(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

}  // namespace

std::uint32_t vexil_channel(std::vector<std::string> ids, const std::string& agent_id) {
  // Adding the agent's own id guarantees that the loop below finds it; if the roster already has
  // it, unique removes the copy.
  ids.push_back(agent_id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::set<std::uint32_t> taken;
  for (const std::string& id : ids) {
    // If two ids both hash to 2999, the first in byte order keeps 2999 and the second gets 0. An
    // id's channel therefore depends on the ids sorted before it.
    std::uint32_t c = id.empty() ? 1261u : fnv1a(id) % 3000u;
    while (taken.contains(c)) c = c == 2999u ? 0u : c + 1u;
    taken.insert(c);
    if (id == agent_id) return c;
  }
  return 0;
}

std::string vexil_channel_label(std::uint32_t channel) {
  // 305 gives 305 / 100 + 140 = 143 and a remainder of 5, padded to "143.05".
  return fmt::format("{}.{:02}", channel / 100 + 140, channel % 100);
}

std::optional<std::string> foreground_channel_label(const AgentPanel& panel) {
  if (!panel.session.pinned_agent) return std::nullopt;
  std::vector<std::string> ids;
  for (const Agent& a : panel.roster_cache) ids.push_back(a.id);
  return vexil_channel_label(vexil_channel(std::move(ids), panel.session.pinned_agent->id));
}

float activity_flash(double now, double last) {
  // Frame times carry rounding: a flash whose time is up is off.
  const double faded = (now - last) / kFlashSeconds;
  // 10.6 - 10.0 comes out slightly under 0.6 in doubles, so without the tolerance a faint flash
  // would remain.
  if (faded >= 1.0 - 1e-9) return 0.0f;
  // A `last` later than `now` makes `faded` negative; the clamp holds the flash at 1.
  return static_cast<float>(std::clamp(1.0 - faded, 0.0, 1.0));
}

std::uint8_t vexil_activity_state(const LiveSession& s, double now, bool background_running) {
  // The moment the run's first output arrived, as the drain recorded it:
  // `output_seen` is the first-output chime's, taken by the frame that
  // plays it, so the link would never turn live.
  if (s.running) return now - s.launched_at >= 1.0 && s.first_output_at ? 2 : 1;
  // A quick run's reply is still being written out on screen: the link is
  // live while the answer appears, not offline.
  if (s.streaming_item) return 2;
  return s.parked_on_background && background_running ? 3 : 0;
}

bool chosen_route_served(const AgentPanel& panel) {
  // A chosen account counts as served without a look at the sign-in snapshot; only subscriptions
  // need one.
  if (panel.selected_account) return true;
  if (!panel.connections) return false;
  const ConnectionSnapshot& c = *panel.connections;
  switch (panel.provider) {
    case SubscriptionProvider::Grok:
      return c.grok_signed_in;
    case SubscriptionProvider::Codex:
      return c.codex_signed_in;
    case SubscriptionProvider::Copilot:
      return c.gh_account.has_value() || panel.gh_account.has_value();
  }
  return false;
}

std::string vexil_model_label(const AgentPanel& panel, const std::string& chosen) {
  const LiveSession& s = panel.session;
  const bool run_named = s.model_label && !is_blank_text(*s.model_label);
  if (s.running && run_named) return *s.model_label;
  // A running session that has not named its model, or gave a blank name, also falls through to
  // here.
  if (!is_blank_text(chosen) && chosen_route_served(panel)) return chosen;
  return std::string();
}

std::int32_t brain_percent(float fraction) {
  const double v = std::round(static_cast<double>(fraction) * 100.0);
  // Only NaN differs from itself, and converting it to an integer would be undefined.
  if (!(v == v)) return 0;
  // Clamping comes before the cast because an out-of-range conversion is undefined. The result is
  // not limited to 0 to 100.
  return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

void drain_cleanup_results(AgentPanel& panel) {
  while (true) {
    auto got = panel.cleanup_results.receiver.try_recv();
    if (!got.has_message()) break;
    if (got.value->request_id == panel.cleanup_request_id) panel.memory_cleanup_recommended = got.value->recommended;
  }
}

bool cleanup_check_wanted(const AgentPanel& panel, const std::optional<fs::file_time_type>& mtime,
                          std::uint64_t hash) {
  // Once a hash is kept the time no longer matters, so rewriting the file with the same content
  // asks for nothing.
  if (panel.cleanup_corpus_hash) return *panel.cleanup_corpus_hash != hash;
  return mtime != panel.cleanup_memories_mtime;
}

void start_cleanup_check(AgentPanel& panel, const fs::path& root, const std::optional<fs::file_time_type>& mtime,
                         std::uint64_t hash, const CleanupStarter& starter) {
  // Both are kept whether or not the job starts, so the same corpus does not ask again at the next
  // read.
  panel.cleanup_memories_mtime = mtime;
  panel.cleanup_corpus_hash = hash;
  ++panel.cleanup_request_id;
  if (panel.cleanup_cancel) panel.cleanup_cancel->store(true);
  // Each check gets its own flag: the older job still holds the previous one, and resetting that
  // would undo its cancellation.
  panel.cleanup_cancel = std::make_shared<std::atomic<bool>>(false);
  const bool started = starter ? starter(panel.cleanup_results.sender, root, panel.cleanup_cancel, panel.cleanup_request_id)
                               : start_memory_cleanup_check(panel.cleanup_results.sender, root, panel.cleanup_cancel,
                                                            panel.cleanup_request_id);
  (void)started;  // a thread that cannot start is logged by the brain job
}

namespace {

// Everything the header draws of a read (not when it was made).
bool same_vexil_readout(const VexilStats& a, const VexilStats& b) {
  // A newly drawn field must be compared here too, or a change in it alone would not count as a
  // change worth a frame.
  return a.agent_id == b.agent_id && a.memories_mtime == b.memories_mtime && a.skills_mtime == b.skills_mtime &&
         a.corpus_hash == b.corpus_hash && a.memory_count == b.memory_count && a.skill_count == b.skill_count &&
         a.brain_level == b.brain_level && a.brain_fraction == b.brain_fraction &&
         a.agent_level == b.agent_level && a.agent_fraction == b.agent_fraction &&
         a.agent_strength == b.agent_strength;
}

}  // namespace

VexilStats read_vexil_stats(const fs::path& root, const std::optional<Agent>& agent) {
  VexilStats stats;
  if (agent) stats.agent_id = agent->id;
  stats.memories_mtime = modified_time(brain_dir(root) / "memories.json");
  stats.skills_mtime = modified_time(brain_dir(root) / "skills.json");
  stats.corpus_hash = memory_store_fingerprint(root);
  const BrainLevelProgress brain = brain_level_progress(root);
  stats.memory_count = brain.memory_count;
  stats.skill_count = brain.skill_count;
  stats.brain_level = brain.level;
  stats.brain_fraction = brain.progress;
  if (agent) {
    stats.agent_level = agent_level(root, *agent);
    stats.agent_fraction = level_progress_from_count(agent->runs).fraction;
    stats.agent_strength = agent_strength(root, *agent);
  }
  return stats;
}

void refresh_vexil_stats(AgentPanel& panel, const PanelGui& gui, const fs::path& root, const CleanupStarter& starter) {
  // Draining comes before the early returns, so answers are applied even when no read is due.
  drain_cleanup_results(panel);
  if (panel.vexil_stats_reading) return;
  const std::optional<Agent>& agent = panel.session.pinned_agent;
  const std::optional<std::string> agent_id = agent ? std::optional<std::string>(agent->id) : std::nullopt;
  const double now = gui.now();
  const std::optional<VexilStats>& kept = panel.vexil_stats_cache;
  // The last condition forces a new read if the clock has gone back, instead of holding the old
  // one until the clock catches up.
  if (kept && kept->agent_id == agent_id && now - kept->read_at < 1.0 && now >= kept->read_at) return;
  panel.vexil_stats_reading = true;
  // A read that finds what the header shows wakes nobody; its inputs of
  // the clean-up check are those the shown read already judged.
  const std::optional<VexilStats> shown = kept && kept->agent_id == agent_id ? kept : std::nullopt;
  // The captures are copies, so the job does not touch the panel. If the pinned agent changes
  // meanwhile, the stored id no longer matches and the next refresh reads again.
  const bool started = post_panel_refresh(panel, gui, [root, agent, now, starter, shown]() {
    auto stats = std::make_shared<VexilStats>(read_vexil_stats(root, agent));
    // The age counts from the request, not from the end of the read.
    stats->read_at = now;
    const bool changes = !shown || !same_vexil_readout(*shown, *stats);
    return PanelRefresh{[root, stats, starter](AgentPanel& panel, const PanelGui&) {
                          panel.vexil_stats_reading = false;
                          panel.vexil_stats_cache = *stats;
                          if (cleanup_check_wanted(panel, stats->memories_mtime, stats->corpus_hash))
                            start_cleanup_check(panel, root, stats->memories_mtime, stats->corpus_hash, starter);
                        },
                        changes};
  });
  // No update will come to clear the flag, and left set it would block every later refresh.
  if (!started) panel.vexil_stats_reading = false;
}

}  // namespace mossvane
