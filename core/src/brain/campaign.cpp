/*
 * Reads and writes the campaigns file, and decides from a campaign's missions what can run next.
 * Campaign records live in their own JSON file, while missions come from the quest store and are
 * tied to a campaign by its id. Changes to one campaign go through a locked load, change and save,
 * whereas plain lookups use a tolerant load that treats an unreadable file as empty. The mission
 * decision works on a list already in memory, and the wording of a blocked mission's reason tells
 * whether the operator has to act.
 */
#include "brain/campaign.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "brain/quest_store.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The position of each name is the numeric value of its enumerator, and casts go both ways. A new
// or moved state must change here, in the enumeration and in `campaign_status_name` together.
constexpr std::array<std::string_view, 7> kStateNames = {"planning",  "running", "paused", "ready-for-review",
                                                         "promoting", "done",    "aborted"};
constexpr std::array<std::string_view, 2> kApproachNames = {"serial", "isolated"};

Status read_state(const record::Node& node, CampaignState& out) {
  Result<std::size_t> index = record::read_variant_name(node, kStateNames);
  if (!index) return index.error();
  out = static_cast<CampaignState>(*index);
  return {};
}

// An explicit null counts as no approach, while an unknown name is an error.
Status read_approach(const record::Node& node, std::optional<CampaignApproach>& out) {
  if (node.is_null()) {
    out.reset();
    return {};
  }
  Result<std::size_t> index = record::read_variant_name(node, kApproachNames);
  if (!index) return index.error();
  out = static_cast<CampaignApproach>(*index);
  return {};
}

Result<Campaign> read_campaign(const record::Node& node) {
  Campaign c;
  // The entries refer to members of `c`, so they are only usable while `c` lives. Only id and
  // title must be present; other fields keep their defaults when the file lacks them.
  const std::array fields = {
      record::required("id", c.id),
      record::required("title", c.title),
      record::optional("goal", c.goal),
      record::optional("planArtifact", c.plan_artifact),
      record::optional("reportArtifact", c.report_artifact),
      record::Field{"status", record::Presence::Optional,
                    [&c](const record::Node& n) { return read_state(n, c.status); }},
      record::optional("autoRun", c.auto_run),
      record::optional("restartResumePending", c.restart_resume_pending),
      record::Field{"approach", record::Presence::Optional,
                    [&c](const record::Node& n) { return read_approach(n, c.approach); }},
      record::optional("pausedReason", c.paused_reason),
      record::optional("modelRoute", c.model_route),
      record::optional("createdAt", c.created_at),
  };
  if (Status s = record::read_struct(node, "struct Campaign", fields); !s) return s.error();
  return c;
}

Json campaign_json(const Campaign& c) {
  Json out = Json::object();
  out["id"] = c.id;
  out["title"] = c.title;
  out["goal"] = c.goal;
  // Absent artifacts and an absent paused reason are written as null, but the restart flag,
  // approach and model route are left out entirely when unset.
  out["planArtifact"] = c.plan_artifact ? Json(*c.plan_artifact) : Json(nullptr);
  out["reportArtifact"] = c.report_artifact ? Json(*c.report_artifact) : Json(nullptr);
  out["status"] = std::string(to_string(c.status));
  out["autoRun"] = c.auto_run;
  if (c.restart_resume_pending) out["restartResumePending"] = true;
  if (c.approach) out["approach"] = std::string(to_string(*c.approach));
  out["pausedReason"] = c.paused_reason ? Json(*c.paused_reason) : Json(nullptr);
  if (c.model_route) out["modelRoute"] = *c.model_route;
  out["createdAt"] = c.created_at;
  return out;
}

// A dependency holds the mission back only if it is found in this list and isn't completed. An id
// that matches no listed mission doesn't block.
bool depends_on_unfinished(const Quest& quest, const std::vector<Quest>& missions) {
  for (const std::string& dep : quest.depends_on) {
    for (const Quest& other : missions) {
      if (other.id == dep && other.status != QuestStatus::Completed) return true;
    }
  }
  return false;
}

}  // namespace

std::string_view to_string(CampaignState state) { return kStateNames[static_cast<std::size_t>(state)]; }
std::string_view to_string(CampaignApproach approach) {
  return kApproachNames[static_cast<std::size_t>(approach)];
}

std::optional<CampaignState> parse_campaign_state(std::string_view text) {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == text) return static_cast<CampaignState>(i);
  }
  return std::nullopt;
}

std::optional<CampaignApproach> parse_campaign_approach(std::string_view text) {
  for (std::size_t i = 0; i < kApproachNames.size(); ++i) {
    if (kApproachNames[i] == text) return static_cast<CampaignApproach>(i);
  }
  return std::nullopt;
}

std::string_view campaign_status_name(CampaignState state) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "Planning", "Running", "Paused", "ReadyForReview", "Promoting", "Done", "Aborted"};
  return kNames[static_cast<std::size_t>(state)];
}

fs::path campaigns_file_path(const fs::path& root) { return brain_dir(root) / kCampaignsFileName; }

// One malformed campaign fails the whole file, so a caller never gets a partial list that it might
// save back. A document without the "campaigns" key gives an empty list.
Result<std::vector<Campaign>> parse_campaigns_file(std::string_view text) {
  Result<record::Node> doc = record::parse(text);
  if (!doc) return doc.error();
  std::vector<Campaign> campaigns;
  const std::array fields = {record::Field{"campaigns", record::Presence::Optional,
                                           [&campaigns](const record::Node& node) -> Status {
                                             if (!node.is_array())
                                               return record::invalid_type(node, "a sequence");
                                             for (const record::Node& item : node.items) {
                                               Result<Campaign> c = read_campaign(item);
                                               if (!c) return c.error();
                                               campaigns.push_back(std::move(*c));
                                             }
                                             return {};
                                           }}};
  if (Status s = record::read_struct(*doc, "struct CampaignFile", fields); !s) return s.error();
  return campaigns;
}

std::string write_campaigns_file(const std::vector<Campaign>& campaigns) {
  Json doc = Json::object();
  doc["campaigns"] = Json::array();
  for (const Campaign& c : campaigns) doc["campaigns"].push_back(campaign_json(c));
  // With the replace handler, invalid UTF-8 in a text becomes a replacement character instead of
  // making the dump throw.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Read and parse failures both end as an empty list, so the result can't tell a broken file from a
// missing one. Code that saves the list back needs `load_campaigns_checked`, or it could replace
// existing campaigns with nothing.
std::vector<Campaign> load_campaigns(const fs::path& root) {
  Result<std::string> text = read_text_with_retry(campaigns_file_path(root));
  if (!text) return {};
  Result<std::vector<Campaign>> parsed = parse_campaigns_file(*text);
  return parsed ? std::move(*parsed) : std::vector<Campaign>{};
}

Result<std::vector<Campaign>> load_campaigns_checked(const fs::path& root) {
  const fs::path path = campaigns_file_path(root);
  Result<std::optional<std::string>> text = read_text_if_present(path);
  if (!text)
    return fail_text(std::string(kCampaignsFileName) + " could not be read (" + text.error().text() + ")");
  // A missing file is a normal empty store; only a file that exists but can't be read or parsed is
  // an error.
  if (!*text) return std::vector<Campaign>{};
  Result<std::vector<Campaign>> parsed = parse_campaigns_file(**text);
  if (!parsed) {
    return fail_text(std::string(kCampaignsFileName) + " could not be read (" + parsed.error().text() + ")");
  }
  return parsed;
}

// Parses the whole file and keeps only the outcome, so a missing file passes.
Status campaign_store_readable(const fs::path& root) {
  Result<std::vector<Campaign>> checked = load_campaigns_checked(root);
  if (!checked) return checked.error();
  return {};
}

Status save_campaigns(const fs::path& root, const std::vector<Campaign>& campaigns) {
  if (Status dir = ensure_brain_dir(root); !dir) return dir;
  const fs::path path = campaigns_file_path(root);
  // The file being replaced is tested with the same parser the loader uses, so both agree on what
  // counts as unreadable.
  Result<std::optional<Error>> aside = set_aside_if_unreadable(path, [](std::string_view text) -> Status {
    Result<std::vector<Campaign>> parsed = parse_campaigns_file(text);
    if (!parsed) return parsed.error();
    return {};
  });
  if (!aside) return aside.error();
  if (Status written = write_via_temp_rename(path, write_campaigns_file(campaigns)); !written) return written;
  // This error is returned only after the new file is in place. A failed status from here can
  // therefore still mean that the campaigns were saved.
  if (*aside) return **aside;
  return {};
}

Status update_campaign(const fs::path& root, std::string_view id,
                       const std::function<void(Campaign&)>& change) {
  // The guard lives until the function returns, so load, change and save form one step for other
  // holders of the lock.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  Result<std::vector<Campaign>> campaigns = load_campaigns_checked(root);
  if (!campaigns) return campaigns.error();
  auto it = std::find_if(campaigns->begin(), campaigns->end(), [&](const Campaign& c) { return c.id == id; });
  if (it == campaigns->end()) return fail_text(kCampaignNotFound);
  // The copy lets a change that alters nothing return without touching the file.
  const Campaign before = *it;
  change(*it);
  if (*it == before) return {};
  return save_campaigns(root, *campaigns);
}

std::optional<Campaign> find_campaign(const fs::path& root, std::string_view id) {
  for (Campaign& c : load_campaigns(root)) {
    if (c.id == id) return std::move(c);
  }
  return std::nullopt;
}

// Newest here means last in the file; `created_at` isn't consulted.
std::vector<Campaign> load_campaigns_newest_first(const fs::path& root) {
  std::vector<Campaign> out = load_campaigns(root);
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<Quest> list_campaign_missions(const fs::path& root, std::string_view id) {
  std::vector<Quest> out;
  // Holding the shared pointer keeps this snapshot alive while the matching quests are copied out.
  // They keep store order, which later decides which of several runnable missions goes first.
  std::shared_ptr<const QuestStoreFile> store = load_quest_store_cached(root);
  for (const Quest& quest : store->quests) {
    if (quest.campaign_id && *quest.campaign_id == id) out.push_back(quest);
  }
  return out;
}

// Tries the outcomes in a fixed order: all done, runnable, blocked, stuck. A blocked mission
// therefore doesn't stop an independent active one. With A completed, B blocked and C active and
// depending on A, the answer is C.
NextMission next_runnable_mission_of(const std::vector<Quest>& missions) {
  NextMission out;
  // An empty list must leave before the next test, because `all_of` is true for an empty range and
  // would report the campaign as done.
  if (missions.empty()) return out;
  if (std::all_of(missions.begin(), missions.end(),
                  [](const Quest& q) { return q.status == QuestStatus::Completed; })) {
    out.kind = NextMission::Kind::AllDone;
    return out;
  }
  for (const Quest& quest : missions) {
    if (quest.status == QuestStatus::Active && !depends_on_unfinished(quest, missions)) {
      out.kind = NextMission::Kind::Runnable;
      out.mission = quest;
      return out;
    }
  }
  // A reason that needs the operator wins over an earlier blocked mission with an ordinary one.
  // The first blocked mission is remembered in case no such reason turns up.
  const Quest* first_blocked = nullptr;
  for (const Quest& quest : missions) {
    if (quest.status != QuestStatus::Blocked) continue;
    if (!first_blocked) first_blocked = &quest;
    std::string reason = blocked_mission_reason(quest);
    if (is_operator_gate_reason(reason)) {
      out.kind = NextMission::Kind::Blocked;
      out.mission_id = quest.id;
      out.text = std::move(reason);
      return out;
    }
  }
  if (first_blocked) {
    out.kind = NextMission::Kind::Blocked;
    out.mission_id = first_blocked->id;
    out.text = blocked_mission_reason(*first_blocked);
    return out;
  }
  // Reached when no mission is blocked and every active one, if there is any, waits for an
  // unfinished dependency. If A failed and B is active and depends on A, the text changes to
  // `kStuckOnAborted`.
  out.kind = NextMission::Kind::Stuck;
  out.text = kStuckNothingRunnable;
  for (const Quest& quest : missions) {
    if (quest.status != QuestStatus::Active) continue;
    for (const std::string& dep : quest.depends_on) {
      for (const Quest& other : missions) {
        if (other.id == dep && other.status == QuestStatus::Failed) out.text = kStuckOnAborted;
      }
    }
  }
  return out;
}

NextMission next_runnable_mission(const fs::path& root, std::string_view id) {
  return next_runnable_mission_of(list_campaign_missions(root, id));
}

// The result is an index into the `campaigns` passed in, valid only while that list keeps its
// order. The missions are read from the store under `root`, and the order of the checks decides
// which refusal the caller sees.
Result<std::size_t> check_restart_continuation(const fs::path& root, const std::vector<Campaign>& campaigns,
                                               std::string_view id) {
  auto it = std::find_if(campaigns.begin(), campaigns.end(), [&](const Campaign& c) { return c.id == id; });
  if (it == campaigns.end()) return fail_text(kCampaignNotFound);
  if (!it->auto_run) return fail_text("Restart continuation requires an agent-owned campaign.");
  if (it->status != CampaignState::Planning && it->status != CampaignState::Running) {
    return fail_text("Restart continuation requires an active, non-paused campaign.");
  }
  const std::vector<Quest> missions = list_campaign_missions(root, id);
  if (missions.empty() || std::all_of(missions.begin(), missions.end(),
                                      [](const Quest& q) { return q.status == QuestStatus::Completed; })) {
    return fail_text("Restart continuation requires unfinished campaign work.");
  }
  // Stricter than `next_runnable_mission_of`: one blocked mission refuses the restart even if
  // another could run.
  if (std::any_of(missions.begin(), missions.end(),
                  [](const Quest& q) { return q.status == QuestStatus::Blocked; })) {
    return fail_text("Restart continuation will not override a blocked mission.");
  }
  return static_cast<std::size_t>(it - campaigns.begin());
}

// Walks the log from its end and looks only at the last "blocked" entry. If that summary is blank,
// the search stops and the next action is used, so an older reason that may no longer apply isn't
// brought back.
std::string blocked_mission_reason(const Quest& quest) {
  for (auto it = quest.event_log.rbegin(); it != quest.event_log.rend(); ++it) {
    if (it->kind != "blocked") continue;
    if (!is_blank_text(it->summary)) return it->summary;
    break;
  }
  if (quest.next_action) return *quest.next_action;
  return "mission is blocked";
}

// Looks for fixed phrases anywhere in the lower-cased reason, so each phrase below has to be
// written in lower case to match at all.
bool is_operator_gate_reason(std::string_view reason) {
  const std::string text = ascii_lowered(reason);
  auto has = [&text](std::string_view needle) { return text.find(needle) != std::string::npos; };
  auto any = [&has](std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(), has);
  };
  if (any({"not signed in", "unauthorized", "unauthenticated", "invalid api key", "bad-credentials",
           "could not be validated", "authentication required", "no api key", "missing api key", "http 401",
           "needs an api key", "needs creds", "needs a credential", "requires a credential",
           "connect to sign in"})) {
    return true;
  }
  // A 403 alone isn't enough, as it can have causes other than sign-in. "HTTP 403: OAuth token
  // expired" matches, while "HTTP 403: quota reached" doesn't.
  if (has("http 403") && any({"credential", "oauth", "unauthenticated"})) return true;
  if (any({"model is not supported", "model_not_found", "does not have access to the model"})) return true;
  // Both phrases must occur, but in either order and with other text between them.
  if (has("model route") && has("unavailable")) return true;
  return any({"product taste", "product decision", "operator must", "needs the operator", "spend money",
              "requires billing", "publish externally", "merge to origin", "push to origin",
              "delete important", "overwrite important"});
}

// A paused campaign or one ready for review still counts as unfinished. The tolerant load makes
// the answer false when the file can't be read.
bool has_unfinished_campaign(const fs::path& root) {
  const std::vector<Campaign> campaigns = load_campaigns(root);
  return std::any_of(campaigns.begin(), campaigns.end(), [](const Campaign& c) {
    return c.status != CampaignState::Done && c.status != CampaignState::Aborted;
  });
}

}  // namespace mossvane
