/*
 * Compares the workspace's background jobs, the transcript's campaign cards, the attention items
 * and the mission store with what `PhoneMirrorMemory` says was last sent, and broadcasts what
 * differs. `mirror_work_board` takes the cards, the attention list and the board in that order,
 * while the job list has its own entry in `check_phone_jobs`. Ship state, level progress and
 * missions are read inside posted jobs: the outer lambda works on captured copies, and the lambda
 * it returns gets the panel back and publishes. Change is judged per kind, by a signature string,
 * list equality, rounded thousandths or a hash, and `resync` sends cards and board again even when
 * these match.
 */
#include "agent_panel/phones/phone_mirror_board.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "agent_panel/attention.hpp"
#include "agent_panel/chat_missions.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "remote/publisher.hpp"
#include "run/phone_notify.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace re = remote_event;

namespace {

// Without an event channel the event is dropped, yet callers still update the mirror's memory as
// if it had gone out.
void board_publish(const AgentPanel& panel, RemoteEvent event) {
  if (panel.phone_events) broadcast_phone_event(*panel.phone_events, event);
}

// The limit counts characters, not bytes, and the ellipsis takes one of them: a command of 161
// characters becomes its first 159 plus the ellipsis, 160 in total.
std::string board_job_command(std::string_view command) {
  const std::string_view trimmed = trim_unicode(command);
  if (utf8_count(trimmed) <= kPhoneJobCommandChars) return std::string(trimmed);
  std::string out(utf8_cut(trimmed, kPhoneJobCommandChars - 1));
  out += "\xE2\x80\xA6";
  return out;
}

// Lengths go before the texts, so no command can pass for two fields.
void board_sign_text(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

// One FNV-1a round per byte: xor first, then multiply, wrapping modulo 2^64. The cast to unsigned
// char keeps bytes above 0x7F from being sign-extended into the upper bits.
void board_hash_bytes(std::uint64_t& h, std::string_view text) {
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
}

// The length prefix keeps neighbouring fields apart: "ab" then "c" hashes as "2:ab1:c", while "a"
// then "bc" hashes as "1:a2:bc".
void board_hash_field(std::uint64_t& h, std::string_view text) {
  board_hash_bytes(h, std::to_string(text.size()));
  board_hash_bytes(h, ":");
  board_hash_bytes(h, text);
}

// The leading flag separates an absent text ("0") from a present but empty one ("1" followed by
// "0:").
void board_hash_optional(std::uint64_t& h, const std::optional<std::string>& text) {
  board_hash_bytes(h, text ? "1" : "0");
  if (text) board_hash_field(h, *text);
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without a name here. The return after it covers values outside the listed ones.
std::string_view board_attention_kind(AttentionKind kind) {
  switch (kind) {
    case AttentionKind::Ask:
      return "ask";
    case AttentionKind::Dispatch:
      return "dispatch";
    case AttentionKind::CampaignStuck:
      return "campaign-stuck";
    case AttentionKind::Merge:
      return "merge";
    case AttentionKind::CampaignReview:
      return "campaign-review";
    case AttentionKind::AiReview:
      return "ai-review";
    case AttentionKind::AutomationPaused:
      return "automation-paused";
    case AttentionKind::AutomationResult:
      return "automation-result";
  }
  return "ask";
}

// Filters twice: the signature ends the frame early when no input moved, and the status remembered
// per card then picks which cards go out.
void mirror_campaign_cards(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                           bool resync) {
  PhoneMirrorMemory& memory = panel.phone_mirror;
  // These point into the transcript and are used only during this call. The job below captures a
  // copy of the card, because the transcript may have changed by the time the job runs.
  std::vector<const re::CampaignCard*> cards;
  std::vector<std::string> ids;
  for (const TranscriptItem& item : panel.session.transcript) {
    if (!item.campaign_card || item.campaign_card->kind != "create") continue;
    cards.push_back(&*item.campaign_card);
    ids.push_back(item.campaign_card->id);
  }
  // Sorting and dropping repeats makes the signature depend on which cards exist, not on their
  // order or on how often one appears.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::string> live = live_campaign_ids(panel, gui, in_flight_mission_ids(panel), root);
  std::sort(live.begin(), live.end());
  const std::string active = panel.active_campaign.value_or("");
  auto joined = [](const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& s : list) {
      if (!out.empty()) out += ',';
      out += s;
    }
    return out;
  };
  // With one card "qst_k", no live campaign and none active this reads "qst_k||"; once that
  // campaign is active it reads "qst_k||qst_k", and the cards are looked at again.
  std::string signature = joined(ids) + "|" + joined(live) + "|" + active;
  if (!resync && memory.campaign_signature == signature) return;
  memory.campaign_signature = std::move(signature);
  std::set<std::string> seen;
  for (const re::CampaignCard* card : cards) {
    // The first card with an id wins; later ones with the same id are skipped, so one pass posts
    // at most one job per campaign.
    if (!seen.insert(card->id).second) continue;
    std::string status = campaign_is_running(card->id, panel.active_campaign, live) ? "running" : "ready";
    const auto known = memory.campaign_status.find(card->id);
    // A changed signature may concern a single campaign. Cards whose status is still the one sent
    // before stay quiet.
    if (!resync && known != memory.campaign_status.end() && known->second == status) continue;
    // Remembered when the job is posted, not when it finishes, so a signature change in between
    // does not post the same status again.
    memory.campaign_status[card->id] = status;
    // The ship state reads the campaign's worktree and store: a job, and
    // the card goes out when it is done.
    (void)post_panel_job(panel, gui, [root, card = *card, status = std::move(status)]() -> PanelUpdate {
      const CampaignShipLabels labels = campaign_ship_state(root, card.id);
      re::CampaignCard event = campaign_card_event(card, status, labels.summary, labels.isolated);
      return [event = std::move(event)](AgentPanel& panel, const PanelGui&) {
        board_publish(panel, RemoteEvent(event));
      };
    });
  }
}

void mirror_attention(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                      bool resync) {
  PhoneMirrorMemory& memory = panel.phone_mirror;
  // An empty remembered list means either that nothing was sent or that the last list was empty;
  // in both cases a phone has nothing to clear, so closing the workspace sends one empty list at
  // most.
  if (!root) {
    if (!memory.attention.empty()) {
      memory.attention.clear();
      board_publish(panel, RemoteEvent(re::Attention{}));
    }
    return;
  }
  std::vector<re::AttentionItem> items;
  for (const AttentionItem& item : collect_attention_items(panel, gui, root, gui.now()))
    items.push_back(phone_attention_item(item));
  if (!resync && items == memory.attention) return;
  // Copied before the list is moved into the event in the next statement; the other way round the
  // memory would hold a moved-from list.
  memory.attention = items;
  board_publish(panel, RemoteEvent(re::Attention{std::move(items)}));
}

// What the board's job read, applied on the interface thread.
void board_apply_read(AgentPanel& panel, float fraction, std::vector<re::BoardEntry> items, bool force) {
  PhoneMirrorMemory& memory = panel.phone_mirror;
  // Cleared whatever the read found, since `board_refresh` starts no new read while this is set.
  memory.board_reading = false;
  // Rounding absorbs tiny float differences: 0.12345 becomes 123 and is sent as 0.123, so 0.1234
  // afterwards sends nothing.
  const std::int64_t thousandths = std::llround(std::clamp(fraction, 0.0f, 1.0f) * 1000.0f);
  if (force || !memory.strength || *memory.strength != thousandths) {
    memory.strength = thousandths;
    board_publish(panel, RemoteEvent(re::MemoryStrength{static_cast<float>(thousandths) / 1000.0f}));
  }
  // Must be computed before the list is moved into the event. Keeping the hash alone spares the
  // memory a copy of the whole board.
  const std::uint64_t hash = board_hash(items);
  if (force || !memory.board_hash || *memory.board_hash != hash) {
    memory.board_hash = hash;
    board_publish(panel, RemoteEvent(re::Board{std::move(items)}));
  }
}

void board_refresh(AgentPanel& panel, const PanelGui& gui, const fs::path& root, bool resync) {
  PhoneMirrorMemory& memory = panel.phone_mirror;
  // Stored rather than used directly, so a resync that arrives while a read is out survives until
  // the next read starts.
  if (resync) memory.board_force = true;
  const double now = gui.now();
  // After a read started at 10.0 the next is due at 14.0. The last test covers a clock that reads
  // earlier than the stored time, which would otherwise hold the board back until it caught up.
  const bool due = memory.board_force || !memory.board_at || now - *memory.board_at >= kPhoneBoardSeconds ||
                   now < *memory.board_at;
  if (!due || memory.board_reading) return;
  // Stamped at the start of the read, so the interval runs from start to start, however long the
  // read takes.
  memory.board_at = now;
  memory.board_reading = true;
  // Takes the flag along with this read and clears it, so that a resync during the read can set it
  // anew and bring another one.
  const bool force = std::exchange(memory.board_force, false);
  const bool posted = post_panel_job(panel, gui, [root, force]() -> PanelUpdate {
    const float fraction = brain_level_progress(root).progress;
    std::vector<re::BoardEntry> items = board_items(list_quests(root), load_campaigns_newest_first(root));
    return [fraction, items = std::move(items), force](AgentPanel& panel, const PanelGui&) mutable {
      board_apply_read(panel, fraction, std::move(items), force);
    };
  });
  // No job means no `board_apply_read` to clear the reading flag, and a flag left set would stop
  // the board for good. Restoring the force makes the next frame try again; an ordinary refresh
  // waits for its next interval.
  if (!posted) {
    memory.board_reading = false;
    memory.board_force = memory.board_force || force;
  }
}

}  // namespace

std::vector<re::BgJobEntry> phone_job_list(const AgentPanel& panel, const std::optional<fs::path>& root) {
  std::vector<re::BgJobEntry> out;
  if (!root) return out;
  const LiveSession& front = panel.session;
  for (const BackgroundJobSummary& job : list_background_jobs()) {
    if (!same_path(job.workspace_root, *root)) continue;
    re::BgJobEntry e;
    e.id = job.id;
    e.command = board_job_command(job.command);
    e.elapsed_secs = job.elapsed_secs;
    e.started_unix_ms = job.started_at_ms;
    e.running = job.state == JobState::Running;
    // The exit code is filled in only for a job that no longer runs, so a phone never sees one
    // beside a running job.
    if (!e.running) e.exit = job.exit_code;
    e.readiness = job.readiness;
    // True when the conversation in front is parked on this very job. The check for an empty
    // session id keeps a job with an empty run id from matching, and a job without any readiness
    // counts as not ready yet.
    e.awaits_active_session = front.parked_on_background && !front.mission_session_id.empty() &&
                              job.run_id == front.mission_session_id && e.running &&
                              job.readiness != std::optional<std::string>("ready");
    out.push_back(std::move(e));
  }
  return out;
}

// A running job 4 with command "ls", no exit code and no readiness gives "4|r|2:ls|none||-;".
std::string phone_job_signature(const std::vector<re::BgJobEntry>& jobs) {
  std::string out;
  for (const re::BgJobEntry& j : jobs) {
    out += std::to_string(j.id);
    out += j.running ? "|r|" : "|-|";
    board_sign_text(out, j.command);
    out += j.exit ? "|" + std::to_string(*j.exit) : "|none";
    out += '|';
    if (j.readiness) board_sign_text(out, *j.readiness);
    out += j.awaits_active_session ? "|a;" : "|-;";
  }
  return out;
}

// Signature and running flag are taken before the list is moved away. No notification is pushed
// here, so a caller that publishes directly also uses up the "first running job" that
// `check_phone_jobs` looks for.
void publish_phone_jobs(AgentPanel& panel, std::vector<re::BgJobEntry> jobs) {
  PhoneMirrorMemory& memory = panel.phone_mirror;
  memory.jobs_signature = phone_job_signature(jobs);
  memory.jobs_running =
      std::any_of(jobs.begin(), jobs.end(), [](const re::BgJobEntry& j) { return j.running; });
  board_publish(panel, RemoteEvent(re::BgJobs{std::move(jobs)}));
}

void check_phone_jobs(AgentPanel& panel, const std::optional<fs::path>& root) {
  std::vector<re::BgJobEntry> jobs = phone_job_list(panel, root);
  if (panel.phone_mirror.jobs_signature == phone_job_signature(jobs)) return;
  const auto first_running =
      std::find_if(jobs.begin(), jobs.end(), [](const re::BgJobEntry& j) { return j.running; });
  // `jobs_running` still describes the list sent before; `publish_phone_jobs` below overwrites it
  // and empties `jobs`, so both this test and the use of `first_running` have to come first.
  if (first_running != jobs.end() && !panel.phone_mirror.jobs_running) {
    std::string folder = root ? root->filename().string() : std::string();
    // A root such as "/" has no file name, and the title would otherwise start with the dash.
    if (folder.empty()) folder = "Mossvane";
    notify_phone_status(panel.phone_notify, PhoneNotificationKind::Completion,
                        folder + " \xE2\x80\x94 background task", first_running->command);
  }
  publish_phone_jobs(panel, std::move(jobs));
}

// The active campaign counts as running even when it is not in the live list.
bool campaign_is_running(std::string_view campaign_id, const std::optional<std::string>& active,
                         const std::vector<std::string>& live) {
  if (active && *active == campaign_id) return true;
  return std::find(live.begin(), live.end(), campaign_id) != live.end();
}

re::CampaignCard campaign_card_event(const re::CampaignCard& card, std::string status, std::string placement,
                                     bool promote_is_merge) {
  re::CampaignCard out;
  out.id = card.id;
  out.title = card.title;
  out.goal = card.goal;
  out.mission_count = card.mission_count;
  // Folds any kind other than "ready_for_review" into "create", so the phone gets one of two
  // values.
  out.kind = card.kind == "ready_for_review" ? "ready_for_review" : "create";
  out.status = std::move(status);
  out.placement = std::move(placement);
  out.promote_is_merge = promote_is_merge;
  return out;
}

// Compares the label's exact text, so a column renamed in `board_column_label` must be renamed
// here too, or its missions would count as open.
bool is_closed_column(std::string_view label) { return label == "Done" || label == "Aborted"; }

re::BoardEntry board_item(const Quest& quest, const std::map<std::string, std::string>& campaign_titles,
                          std::chrono::system_clock::time_point now) {
  re::BoardEntry e;
  e.id = quest.id;
  e.title = quest.name;
  e.status = std::string(board_column_label(mission_board_column(quest, now)));
  e.deps = quest.depends_on;
  e.agent = quest.assigned_agent;
  e.campaign = quest.campaign_id;
  if (quest.campaign_id) {
    // A campaign id without a known title is still sent, just without the title.
    if (const auto it = campaign_titles.find(*quest.campaign_id); it != campaign_titles.end())
      e.campaign_title = it->second;
  }
  return e;
}

// Needs separate passes, because a campaign's closed missions may be stored before the open one
// that keeps it listed. 70 missions of an open campaign plus 10 loose ones give 70 entries; 5 plus
// 70 loose ones give 5 and 55.
std::vector<re::BoardEntry> board_items(const std::vector<Quest>& quests,
                                        const std::vector<Campaign>& campaigns,
                                        std::chrono::system_clock::time_point now) {
  std::map<std::string, std::string> titles;
  // `emplace` keeps the first title seen for an id, so the order of `campaigns` decides between
  // duplicates.
  for (const Campaign& c : campaigns) titles.emplace(c.id, c.title);
  std::vector<bool> open(quests.size(), false);
  std::set<std::string> open_campaigns;
  for (std::size_t i = 0; i < quests.size(); ++i) {
    const Quest& q = quests[i];
    // Skipped before the open test, so an archived mission never keeps its campaign on the board.
    if (q.archived) continue;
    open[i] = !is_closed_column(board_column_label(mission_board_column(q, now)));
    if (open[i] && q.campaign_id) open_campaigns.insert(*q.campaign_id);
  }
  std::vector<re::BoardEntry> items;
  std::vector<bool> listed(quests.size(), false);
  for (std::size_t i = 0; i < quests.size(); ++i) {
    const Quest& q = quests[i];
    if (q.archived || !q.campaign_id || !open_campaigns.contains(*q.campaign_id)) continue;
    items.push_back(board_item(q, titles, now));
    listed[i] = true;
  }
  // The others fill the list up to 60 (a campaign's own may pass it).
  for (std::size_t i = 0; i < quests.size() && items.size() < kPhoneBoardOpenLimit; ++i) {
    // An open mission with a campaign was already listed above, so what is added here belongs to
    // none.
    if (listed[i] || quests[i].archived || !open[i]) continue;
    items.push_back(board_item(quests[i], titles, now));
  }
  return items;
}

std::uint64_t board_hash(const std::vector<re::BoardEntry>& items) {
  std::uint64_t h = 14695981039346656037ULL;
  board_hash_field(h, std::to_string(items.size()));
  for (const re::BoardEntry& e : items) {
    board_hash_optional(h, e.campaign);
    board_hash_optional(h, e.campaign_title);
    board_hash_field(h, e.id);
    board_hash_field(h, e.title);
    board_hash_field(h, e.status);
    // The count marks where the dependencies end. Their order matters too: the same ids rearranged
    // give another hash.
    board_hash_field(h, std::to_string(e.deps.size()));
    for (const std::string& d : e.deps) board_hash_field(h, d);
    board_hash_optional(h, e.agent);
  }
  return h;
}

re::AttentionItem phone_attention_item(const AttentionItem& item) {
  re::AttentionItem out;
  out.id = item.id;
  out.kind = std::string(board_attention_kind(item.kind));
  out.title = item.title;
  out.source = item.source;
  // Picks where a tap leads and the button's text from the type of the target. The last branch
  // takes the remaining types, so a target type added later compiles without a change here and is
  // sent to the desktop.
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        namespace at = attention_target;
        if constexpr (std::is_same_v<T, at::Current>) {
          out.target = re::AttentionTarget{"chat", std::nullopt};
          out.action = "Open chat";
        } else if constexpr (std::is_same_v<T, at::Conversation>) {
          out.target = re::AttentionTarget{"session", std::to_string(t.seq)};
          out.action = "Open chat";
        } else if constexpr (std::is_same_v<T, at::Dispatch>) {
          out.target = re::AttentionTarget{"dispatch", std::to_string(t.dispatch_id)};
          out.action = "Review dispatch";
        } else if constexpr (std::is_same_v<T, at::Campaign>) {
          out.target = re::AttentionTarget{"campaign", t.id};
          out.action = "Open campaign";
        } else if constexpr (std::is_same_v<T, at::Mission>) {
          out.target = re::AttentionTarget{"mission", t.id};
          out.action = "Open mission";
        } else {
          out.target = re::AttentionTarget{"source", std::nullopt};
          out.action = "Review on desktop";
        }
      },
      item.target);
  return out;
}

void mirror_work_board(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                       bool resync) {
  mirror_campaign_cards(panel, gui, root, resync);
  mirror_attention(panel, gui, root, resync);
  // Without a workspace there is no store to read, and the remembered board and strength stay as
  // they are.
  if (root) board_refresh(panel, gui, *root, resync);
}

}  // namespace mossvane
