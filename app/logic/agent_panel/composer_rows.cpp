/*
 * Works out the offers and texts shown above the composer from panel state, background jobs and
 * files. The two offers take a round trip: refresh_composer_offers posts a job,
 * read_composer_offers reads the files in it, and an update stores the result in the panel, where
 * resume_offer and project_start_offered look it up. The reading flag keeps a second job from
 * starting while one is in flight. The CI watch, activity and admission texts are computed afresh
 * from their arguments.
 */
#include "agent_panel/composer_rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "agent_panel/panel_updates.hpp"
#include "agent_panel/traffic.hpp"
#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "project_init/project_init.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The keys are compared as plain text, which follows time only while the stamps share one format
// and zone, as 2026-03-10T08:00:00Z and 2026-03-09T10:00:00Z do.
const std::string& resume_order_key(const Quest& q) { return q.claim ? q.claim->claimed_at : q.created_at; }

bool same_resume_offer(const std::optional<AgentPanel::ComposerOffers::Resume>& a,
                       const std::optional<AgentPanel::ComposerOffers::Resume>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->id == b->id && a->name == b->name && a->next_action == b->next_action;
}

bool starts_with_words(std::string_view command, std::string_view prefix) {
  return trim_unicode(command).starts_with(prefix);
}

}  // namespace

// ---- mission resume and project start ------------------------------------------

std::optional<Quest> pick_resume_mission(const std::vector<Quest>& quests,
                                         const std::optional<std::string>& claimed_by_chat,
                                         std::chrono::system_clock::time_point now) {
  const Quest* best = nullptr;
  for (const Quest& q : quests) {
    const BoardColumn column = mission_board_column(q, now);
    if (column == BoardColumn::Done || column == BoardColumn::Aborted) continue;
    if (q.campaign_id) continue;
    if (claimed_by_chat && q.id == *claimed_by_chat) continue;
    if (!q.next_action && q.event_log.empty()) continue;
    // The comparison is strict, so of two missions with equal keys the earlier in the list stays.
    if (!best || resume_order_key(q) > resume_order_key(*best)) best = &q;
  }
  if (!best) return std::nullopt;
  return *best;
}

ComposerOffersRead read_composer_offers(const fs::path& root, const std::string& key,
                                        const std::optional<fs::file_time_type>& known_stamp,
                                        bool read_initialized) {
  ComposerOffersRead out;
  std::error_code ec;
  // The stamp is taken before the store is read. A write that lands in between then leaves an
  // older stamp behind and the next recheck reads again; the other order could miss it.
  const fs::file_time_type stamp = fs::last_write_time(quests_file_path(root), ec);
  if (!ec) out.stamp = stamp;
  // An empty known_stamp forces the read, and so does a file that has vanished since, as an empty
  // stamp differs from the known time.
  if (!known_stamp || out.stamp != known_stamp) {
    out.quests_read = true;
    const std::optional<Quest> claimed = find_session_claimed_mission(root, key);
    const std::optional<Quest> pick = pick_resume_mission(
        list_quests(root), claimed ? std::optional<std::string>(claimed->id) : std::nullopt,
        std::chrono::system_clock::now());
    if (pick) out.resume = AgentPanel::ComposerOffers::Resume{pick->id, pick->name, pick->next_action};
  }
  if (read_initialized) {
    out.initialized = is_project_initialized(root);
    LooksNewCache cache;
    out.looks_new = project_looks_new_cached(cache, root);
  }
  return out;
}

void refresh_composer_offers(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  AgentPanel::ComposerOffers& offers = panel.composer_offers;
  // A change of workspace or conversation during a job waits here; once that job lands, same is
  // false on the next call and a new one starts.
  if (offers.reading) return;
  const std::string key = panel.session.mission_session_id;
  const bool same = offers.root && same_path(*offers.root, root) && offers.session_key == key;
  const double now = gui.now();
  if (same && offers.read_once && now - offers.read_at < kComposerOffersRecheckSeconds) return;
  // The set-up state is asked for when the workspace is new to the offers or the cache doesn't
  // hold it, not on a plain recheck.
  const bool read_initialized = !offers.root || !same_path(*offers.root, root) ||
                                !panel.initialized_cache.first ||
                                !same_path(*panel.initialized_cache.first, root);
  // The stamp counts only within one conversation: the offer leaves out that chat's own claim, so
  // another chat needs a fresh pick even from an unchanged store.
  const std::optional<fs::file_time_type> known = same ? offers.quests_stamp : std::nullopt;
  offers.reading = true;
  // What the rows show now: a re-read that finds the same wakes nobody.
  std::optional<std::optional<AgentPanel::ComposerOffers::Resume>> shown;
  // An empty outer optional means there is nothing to compare with, and the result counts as a
  // change; an empty inner one means no mission was on offer.
  if (same && offers.read_once && !read_initialized) shown = offers.resume;
  // The job works on copies and leaves the panel alone; the update it returns does the writing, on
  // the panel it receives as an argument.
  const bool posted = post_panel_refresh(panel, gui, [root, key, known, read_initialized, now, shown] {
    auto read =
        std::make_shared<ComposerOffersRead>(read_composer_offers(root, key, known, read_initialized));
    const bool changes = !shown || (read->quests_read && !same_resume_offer(*shown, read->resume));
    return PanelRefresh{[root, key, now, read](AgentPanel& panel, const PanelGui&) {
      AgentPanel::ComposerOffers& offers = panel.composer_offers;
      offers.reading = false;
      // Compared before root and key are overwritten below, or it would always be true.
      const bool same = offers.root && same_path(*offers.root, root) && offers.session_key == key;
      offers.root = root;
      offers.session_key = key;
      // This is the time the job was posted, so the recheck interval counts from there and not
      // from the landing.
      offers.read_at = now;
      offers.read_once = true;
      offers.quests_stamp = read->stamp;
      if (read->quests_read) {
        offers.resume = read->resume;
      } else if (!same) {
        offers.resume.reset();
      }
      if (read->initialized) {
        offers.looks_new = read->looks_new;
        // A set-up done meanwhile (the card's button) stays done.
        const auto& cached = panel.initialized_cache;
        if (!cached.first || !same_path(*cached.first, root))
          panel.initialized_cache = {root, *read->initialized};
      }
    }, changes};
  });
  // Without a job no update would clear the flag, and each later refresh would return at once.
  if (!posted) offers.reading = false;
}

// The pointer leads into panel.composer_offers, so it must not be kept past an update that
// replaces or resets the offer.
const AgentPanel::ComposerOffers::Resume* resume_offer(const AgentPanel& panel, const fs::path& root) {
  const AgentPanel::ComposerOffers& offers = panel.composer_offers;
  if (!panel.session.transcript.empty() || !offers.resume || !offers.root) return nullptr;
  if (!same_path(*offers.root, root) || offers.session_key != panel.session.mission_session_id)
    return nullptr;
  return &*offers.resume;
}

// False while the state is unread, so the card doesn't appear before the answer is known.
bool project_start_offered(const AgentPanel& panel, const fs::path& root) {
  const auto& cached = panel.initialized_cache;
  return cached.first && same_path(*cached.first, root) && !cached.second;
}

// ---- CI watch row ------------------------------------------------------------------

std::vector<CiWatchEntry> watched_ci_runs(const std::vector<BackgroundJobSummary>& jobs,
                                          const std::optional<fs::path>& workspace) {
  std::vector<CiWatchEntry> out;
  if (!workspace) return out;
  for (const BackgroundJobSummary& job : jobs) {
    if (job.state != JobState::Running || !starts_with_words(job.command, "gh run watch")) continue;
    if (job.workspace_root.empty() || !same_path(job.workspace_root, *workspace)) continue;
    std::istringstream words(job.command);
    std::string word;
    std::string id = "?";
    // Takes the word after the first "watch": "gh run watch 12345 --exit-status" gives 12345, and
    // a command that ends there keeps the question mark.
    while (words >> word) {
      if (word != "watch") continue;
      if (words >> word) id = word;
      break;
    }
    out.push_back({std::move(id), job.id, job.elapsed_secs});
  }
  return out;
}

namespace {

// Caps at the largest value where secs * 1000 would wrap round to a small one.
std::string elapsed_text(std::uint64_t secs) {
  const std::uint64_t ms = secs > std::numeric_limits<std::uint64_t>::max() / 1000
                               ? std::numeric_limits<std::uint64_t>::max()
                               : secs * 1000;
  return format_elapsed_ms(ms);
}

}  // namespace

std::optional<std::string> ci_watch_row_text(const std::vector<CiWatchEntry>& runs) {
  if (runs.empty()) return std::nullopt;
  std::uint64_t longest = 0;
  for (const CiWatchEntry& r : runs) longest = std::max(longest, r.elapsed_secs);
  if (runs.size() == 1)
    return fmt::format("watching run {} \xC2\xB7 {}", runs[0].run_id, elapsed_text(longest));
  return fmt::format("watching {} runs \xC2\xB7 {}", runs.size(), elapsed_text(longest));
}

std::string ci_watch_count_line(std::size_t count) { return fmt::format("In progress: {}", count); }

std::string ci_watch_entry_line(const CiWatchEntry& entry) {
  return fmt::format("run {} \xC2\xB7 {} \xC2\xB7 job {}", entry.run_id, elapsed_text(entry.elapsed_secs),
                     entry.job_id);
}

// The sine is brought from -1..1 to 0..1 and then to 0.3..0.75, with 0.525 at zero seconds and a
// full swing about every 2.86 seconds.
float ci_strip_stroke_factor(double seconds) {
  return static_cast<float>(0.3 + 0.45 * (0.5 + 0.5 * std::sin(2.2 * seconds)));
}

// ---- activity line ---------------------------------------------------------------

std::string activity_verb(const std::vector<TranscriptItem>& transcript) {
  // Walks back from the newest item; the first with a tool decides, whatever text came after it.
  // An unlisted tool name ends the search as "working" and doesn't fall through to an older call.
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    if (!it->tool) continue;
    const std::string& name = it->tool->name;
    const auto any = [&](std::initializer_list<std::string_view> names) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (any({"Read", "ReadExternal"})) return "reading";
    if (any({"Glob", "Grep", "RepoMap", "Symbols", "References", "Definition", "CodeSearch",
             "DocumentSymbols", "WorkspaceSymbols"}))
      return "searching";
    if (any({"Edit", "Write", "MultiEdit", "ApplyPatch"})) return "editing";
    if (name == "Bash") return "running";
    if (any({"MemoryList", "SkillsList", "MemoryRecall", "ProjectEvents", "MossvanePrepare"}))
      return "consulting";
    return "working";
  }
  return "working";
}

std::string activity_line_text(const std::vector<TranscriptItem>& transcript, double elapsed_seconds) {
  const std::string verb = activity_verb(transcript);
  const double elapsed = std::max(0.0, elapsed_seconds);
  if (elapsed < 1.0) return verb + "...";
  const double ms = elapsed * 1000.0;
  // The maximum rounds up to 2^64 as a double, a value the cast can't hold, so equality must take
  // the capped branch too.
  const std::uint64_t whole = ms >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : static_cast<std::uint64_t>(ms);
  return fmt::format("{}... {} \xC2\xB7 Steer, Queue, or Stop anytime", verb, format_elapsed_ms(whole));
}

// ---- admission hint ---------------------------------------------------------------

std::optional<std::string> admission_hint_text(const AgentPanel& panel) {
  const LiveSession& s = panel.session;
  if (s.running) return std::nullopt;
  // The chat's isolated flag goes in with the question, as an isolated prompt may start where a
  // main-tree one waits.
  const std::optional<DeferReason> reason =
      admission_defer_reason(panel, run_request::OperatorPrompt{s.isolated});
  if (!reason) return std::nullopt;
  return fmt::format(
      // U+E4E2; the Run isolated button is a glyph (U+E278) without a word.
      "\xEE\x93\xA2 Queued while {}. It will start automatically, or choose Run isolated (the \xEE\x89\xB8 "
      "button) to work now.",
      defer_note_text(*reason));
}

}  // namespace mossvane
