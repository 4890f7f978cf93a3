/*
 * Checks a drafted list of missions, fills in missing verify commands and turns the result into a
 * stored campaign; it also writes and reads a draft as JSON. Missions refer to each other by
 * zero-based index until create_campaign_from_draft has stored them all and can swap the indexes
 * for ids. That function runs parse_campaign_draft before it writes anything, then saves the
 * campaign, the missions and the links between them, in that order. Messages number missions from
 * 1.
 */
#include "brain/campaign_draft.hpp"

#include <array>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "brain/recommend.hpp"
#include "memory/ops.hpp"
#include "sessions/change_log.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// OnPath means the search is still inside this mission's dependencies, so meeting it again closes
// a cycle. Finished means its dependencies were followed to the end without finding one.
enum class Mark : std::uint8_t { Unvisited, OnPath, Finished };

// Searches depth first and returns the text of the first cycle found. `path` is the chain of
// indexes from the starting mission down to the current one. `i` must be a valid index. After a
// cycle is found, the marks and the path are left as they stand, so the caller has to stop there.
std::optional<std::string> find_cycle(const std::vector<CampaignDraftMission>& missions, std::size_t i,
                                      std::vector<Mark>& marks, std::vector<std::size_t>& path) {
  if (marks[i] == Mark::Finished) return std::nullopt;
  if (marks[i] == Mark::OnPath) {
    // Drops the missions that merely lead into the cycle. With missions A, B and C, where A needs
    // B, B needs C and C needs B, the path is 0, 1, 2 when 1 is met again, and the text is "#2 B
    // -> #3 C -> #2 B".
    auto first = std::find(path.begin(), path.end(), i);
    std::string out;
    auto member = [&](std::size_t k) { return "#" + std::to_string(k + 1) + " " + missions[k].name; };
    for (auto it = first; it != path.end(); ++it) out += member(*it) + " -> ";
    out += member(i);
    return out;
  }
  marks[i] = Mark::OnPath;
  path.push_back(i);
  for (std::size_t dep : missions[i].depends_on) {
    // An index outside the list can't be part of a cycle. The range check is
    // parse_campaign_draft's, and check_campaign_draft_cycles can be called without it.
    if (dep >= missions.size()) continue;
    if (std::optional<std::string> cycle = find_cycle(missions, dep, marks, path)) return cycle;
  }
  path.pop_back();
  // Later searches stop at a finished mission, so one that many others share is followed only
  // once.
  marks[i] = Mark::Finished;
  return std::nullopt;
}

bool is_regular_file_at(const fs::path& path) {
  // With an error code the query doesn't throw: a path that can't be examined counts as no file.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Looks for plain substrings with case respected, so the needles have to be lower case to match
// the lowered text they are tried on.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string::npos; });
}

// The keys must stay the same as those in read_draft_mission. Unset optional values are left out,
// except verifyCommand, which is written as null so that a mission without a gate shows it.
Json draft_mission_json(const CampaignDraftMission& m) {
  Json out = Json::object();
  out["name"] = m.name;
  out["description"] = m.description;
  if (m.model_route) out["modelRoute"] = *m.model_route;
  if (m.model_rationale) out["modelRationale"] = *m.model_rationale;
  if (m.reasoning_effort) out["reasoningEffort"] = std::string(to_string(*m.reasoning_effort));
  out["verifyCommand"] = m.verify_command ? Json(*m.verify_command) : Json(nullptr);
  out["dependsOn"] = m.depends_on;
  out["notes"] = m.notes;
  return out;
}

// Null clears the effort. A value that isn't text and a word that names no effort are both errors,
// so a misspelt effort is reported and not dropped.
Status read_effort(const record::Node& node, std::optional<ReasoningEffort>& out) {
  if (node.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (Status s = record::read_value(node, text); !s) return s;
  std::optional<ReasoningEffort> effort = parse_reasoning_effort(text);
  if (!effort) return record::invalid_value(node, "a reasoning effort");
  out = effort;
  return {};
}

Result<CampaignDraftMission> read_draft_mission(const record::Node& node) {
  CampaignDraftMission m;
  // The indexes are read as 64-bit numbers and converted afterwards. They aren't compared with the
  // number of missions here, since one mission is read without knowledge of the others.
  std::vector<std::uint64_t> depends_on;
  // The fields write into `m` and `depends_on` while read_struct runs, so both have to be declared
  // before this array.
  const std::array fields = {
      record::required("name", m.name),
      record::optional("description", m.description),
      record::optional("modelRoute", m.model_route),
      record::optional("modelRationale", m.model_rationale),
      record::Field{"reasoningEffort", record::Presence::Optional,
                    [&m](const record::Node& n) { return read_effort(n, m.reasoning_effort); }},
      record::optional("verifyCommand", m.verify_command),
      record::optional("dependsOn", depends_on),
      record::optional("notes", m.notes),
  };
  if (Status s = record::read_struct(node, "struct CampaignDraftMission", fields); !s) return s.error();
  for (std::uint64_t d : depends_on) m.depends_on.push_back(static_cast<std::size_t>(d));
  return m;
}

// Adds the command unless the plan already has it. The kind is compared without regard to case and
// the value without its outer spaces, so " cargo test " is not added beside "cargo test"; the case
// of the command itself still counts.
void add_verify_step(Quest& quest, const std::string& command) {
  const std::string_view wanted = trim_unicode(command);
  for (const VerificationStep& step : quest.verification_plan) {
    if (ascii_iequal(step.kind, "command") && trim_unicode(step.value) == wanted) return;
  }
  quest.verification_plan.push_back(VerificationStep{"command", std::string(wanted)});
}

}  // namespace

Status check_campaign_draft_cycles(const std::vector<CampaignDraftMission>& missions) {
  // Marks and path are shared by all the searches. Each mission has to serve as a start, because a
  // cycle may lie in a group that the first mission doesn't reach. A mission that depends on
  // itself is reported as well, as "#1 A -> #1 A".
  std::vector<Mark> marks(missions.size(), Mark::Unvisited);
  std::vector<std::size_t> path;
  for (std::size_t i = 0; i < missions.size(); ++i) {
    if (std::optional<std::string> cycle = find_cycle(missions, i, marks, path)) {
      return fail_text("CampaignDraft: dependency cycle detected: " + *cycle + ".");
    }
  }
  return {};
}

// Files in the project decide before words in the mission do, and the first match wins: a root
// with both scripts/ci.sh and Cargo.toml gets the script. The words are tried when there is no
// root or none of these files is in it.
std::optional<std::string> infer_verify_command(const CampaignDraftMission& mission,
                                                const std::optional<fs::path>& root) {
  if (root) {
    if (is_regular_file_at(*root / "scripts" / "ci.sh")) return "bash scripts/ci.sh --quick";
    if (is_regular_file_at(*root / "Cargo.toml")) return "cargo test";
    if (is_regular_file_at(*root / "package.json")) return "npm test";
    if (is_regular_file_at(*root / "pyproject.toml") || is_regular_file_at(*root / "pytest.ini"))
      return "pytest";
    if (is_regular_file_at(*root / "Makefile")) return "make check";
  }
  // The order counts here too: a text with both "cargo" and "python" gives "cargo test".
  const std::string text = ascii_lowered(mission.name + " " + mission.description);
  if (contains_any(text, {"cargo", "rust", ".rs", "crate"})) return "cargo test";
  if (contains_any(text, {"npm", "node", ".ts", ".js"})) return "npm test";
  if (contains_any(text, {"pytest", "python", ".py"})) return "pytest";
  if (contains_any(text, {"scripts/ci.sh", "ci.sh"})) return "bash scripts/ci.sh --quick";
  return std::nullopt;
}

// Takes the missions by value because it fills in commands and notes before moving them into the
// draft. The first problem fails the whole draft, so a caller never gets a part of one.
Result<CampaignDraft> parse_campaign_draft(std::string_view goal, std::vector<CampaignDraftMission> missions,
                                           const std::optional<fs::path>& root) {
  if (missions.empty()) return fail_text("CampaignDraft: 'missions' must be a non-empty array.");
  const std::size_t count = missions.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    if (is_blank_text(missions[i].name)) return fail_text("CampaignDraft: mission #" + n + " has no name.");
    for (std::size_t d : missions[i].depends_on) {
      // The message counts the mission from 1 but quotes the index as given, from 0: with 2
      // missions, index 2 is already out of range.
      if (d >= count) {
        return fail_text("CampaignDraft: mission #" + n + " depends_on index " + std::to_string(d) +
                         " is out of range for " + std::to_string(count) + " missions.");
      }
    }
  }
  // Follows the range check, so every index the search meets here is valid.
  if (Status cycles = check_campaign_draft_cycles(missions); !cycles) return cycles.error();
  CampaignDraft draft;
  draft.goal = std::string(trim_unicode(goal));
  for (std::size_t i = 0; i < count; ++i) {
    CampaignDraftMission& m = missions[i];
    const std::string head = "Mission #" + std::to_string(i + 1) + " (\"" + m.name + "\")";
    // A command that was given is kept as it is and earns no note.
    if (m.verify_command && !is_blank_text(*m.verify_command)) continue;
    // A blank command becomes an absent one, so the JSON shows null and not spaces.
    m.verify_command.reset();
    std::string remark;
    // Work that doesn't look like code may go without a gate, but the note says so.
    if (!mentions_code_work(m.name, m.description)) {
      remark = head +
               " has no verify_command; add an executable gate before auto-running if the work becomes code.";
    } else {
      std::optional<std::string> inferred = infer_verify_command(m, root);
      // Code work without a gate is refused outright; a note would not be enough here.
      if (!inferred) {
        return fail_text(
            "CampaignDraft: mission #" + std::to_string(i + 1) + " (\"" + m.name +
            "\") looks like code work but has no verify_command and none could be inferred. Pass an "
            "executable gate for THIS repo (e.g. cargo test, npm test, pytest, bash scripts/ci.sh "
            "--quick) \u2014 never empty-skip.");
      }
      m.verify_command = *inferred;
      remark = head + " had no verify_command; inferred `" + *inferred +
               "` for this code mission (never empty-skip).";
    }
    // The mission gets its copy first, because the next line moves the text away.
    m.notes.push_back(remark);
    draft.notes.push_back(std::move(remark));
  }
  draft.missions = std::move(missions);
  return draft;
}

Result<CreatedCampaign> create_campaign_from_draft(const fs::path& root, std::string_view title,
                                                   std::string_view goal,
                                                   const std::vector<CampaignDraftMission>& drafted,
                                                   bool start,
                                                   const std::optional<std::string>& plan_artifact) {
  // Runs before the lock is taken, so a rejected draft leaves the store untouched. Passing the
  // root lets the project's own files decide the missing commands.
  Result<CampaignDraft> draft = parse_campaign_draft(goal, drafted, root);
  if (!draft) return draft.error();
  CreatedCampaign created;
  {
    // Loading, appending and saving happen under one lock, so a campaign added by another holder
    // can't be lost in between. The block ends the lock before the missions are created.
    auto guard = brain_write_lock(root);
    if (!guard.ok()) return guard.error();
    const std::string_view trimmed = trim_unicode(title);
    if (trimmed.empty()) return fail_text("Campaign title must not be empty.");
    Campaign& c = created.campaign;
    c.id = new_record_id(RecordKind::Quest);
    c.title = std::string(trimmed);
    c.goal = draft->goal;
    c.plan_artifact = plan_artifact;
    c.auto_run = start;
    c.created_at = now_rfc3339();
    // The checked load fails on a store that doesn't read. Going on with an empty list would
    // overwrite it.
    Result<std::vector<Campaign>> campaigns = load_campaigns_checked(root);
    if (!campaigns) return campaigns.error();
    campaigns->push_back(c);
    if (Status s = save_campaigns(root, *campaigns); !s) return s.error();
  }
  const std::string campaign_id = created.campaign.id;
  // The first pass only creates the missions. Each adds one id, so mission_ids[i] belongs to
  // draft->missions[i], which the second pass relies on.
  for (std::size_t i = 0; i < draft->missions.size(); ++i) {
    const CampaignDraftMission& m = draft->missions[i];
    const std::string name(trim_unicode(m.name));
    if (name.empty()) return fail_text("CampaignPlan: mission #" + std::to_string(i + 1) + " has no name.");
    Result<Quest> quest = create_quest(root, name, m.description, {}, 50, 1);
    if (!quest) return quest.error();
    quest->model_route = optional_nonblank_text(m.model_route);
    quest->model_rationale = optional_nonblank_text(m.model_rationale);
    quest->reasoning_effort = m.reasoning_effort;
    // The route, rationale and effort were set on the returned copy, so they reach the store only
    // through this save.
    if (Status s = upsert_mission(root, *quest); !s) return s.error();
    const std::string text = is_blank_text(m.description) ? name : name + "\n" + m.description;
    // Choosing an agent is optional: with no recommendation, or if the assignment fails, the
    // mission is kept and the loop goes on.
    if (std::optional<AgentRecommendation> best = rank_agents_for_mission(root, text)) {
      (void)assign_mission_to_agent(root, quest->id, best->agent.id);
    }
    created.mission_ids.push_back(quest->id);
  }
  // Links wait for a second pass because a mission may depend on a later one: if mission 0 needs
  // index 2, that id exists only once all have been created.
  for (std::size_t i = 0; i < draft->missions.size(); ++i) {
    const CampaignDraftMission& m = draft->missions[i];
    std::vector<std::string> deps;
    for (std::size_t d : m.depends_on) {
      if (d < created.mission_ids.size() && d != i) deps.push_back(created.mission_ids[d]);
    }
    {
      auto guard = brain_write_lock(root);
      if (!guard.ok()) return guard.error();
      // Reads the mission again under the lock instead of using the copy from the first pass,
      // since the assignment to an agent came after that copy was saved and could be undone by it.
      std::vector<Quest> quests = list_quests(root);
      auto it = std::find_if(quests.begin(), quests.end(),
                             [&](const Quest& q) { return q.id == created.mission_ids[i]; });
      if (it == quests.end()) return fail_text(kMissionNotFound);
      it->campaign_id = campaign_id;
      for (const std::string& dep : deps) {
        // An index listed twice gives one dependency.
        if (!is_blank_text(dep) &&
            std::find(it->depends_on.begin(), it->depends_on.end(), dep) == it->depends_on.end())
          it->depends_on.push_back(dep);
      }
      if (m.verify_command && !is_blank_text(*m.verify_command)) add_verify_step(*it, *m.verify_command);
      if (Status s = upsert_mission(root, *it); !s) return s.error();
    }
  }
  if (start) {
    auto guard = brain_write_lock(root);
    if (!guard.ok()) return guard.error();
    if (list_campaign_missions(root, campaign_id).empty()) {
      return fail_text("Campaign has no missions, so it cannot start.");
    }
    // This takes the brain write lock again while the guard above still holds it, so it relies on
    // the lock allowing a nested hold by the same thread.
    reopen_stalled_campaign_missions(root, campaign_id);
    // Nothing is marked running or claimed here: the campaign runs, and its
    // mission is claimed, when the conductor starts that mission's run.
  }
  // Returns the record as stored now; if it isn't found, the copy built at the start stays.
  if (std::optional<Campaign> now = find_campaign(root, campaign_id)) created.campaign = std::move(*now);
  return created;
}

// Makes failed and blocked missions active again and leaves the others alone. It reports nothing:
// without the lock no mission changes, and one that can't be saved doesn't stop the rest.
void reopen_stalled_campaign_missions(const fs::path& root, std::string_view campaign_id) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return;
  for (Quest quest : list_campaign_missions(root, campaign_id)) {
    if (quest.status != QuestStatus::Failed && quest.status != QuestStatus::Blocked) continue;
    quest.status = QuestStatus::Active;
    // The column is cleared together with the status, so the one from the failed or blocked time
    // isn't saved beside the new status.
    quest.column.reset();
    (void)upsert_mission(root, quest);
  }
}

std::string campaign_draft_json_text(const CampaignDraft& draft) {
  Json doc = Json::object();
  doc["goal"] = draft.goal;
  // Set to an array up front, so a draft without missions writes [] and not null.
  doc["missions"] = Json::array();
  for (const CampaignDraftMission& m : draft.missions) doc["missions"].push_back(draft_mission_json(m));
  doc["notes"] = draft.notes;
  // Indents by two and keeps non-ASCII characters as they are. Invalid UTF-8 is replaced, where
  // the default handler would throw.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Checks the shape of the document only. Empty mission lists, index ranges, cycles and missing
// verify commands are left to parse_campaign_draft, so a draft read here still has to pass through
// it before it can be relied on.
Result<CampaignDraft> parse_campaign_draft_document(std::string_view text) {
  Result<record::Node> doc = record::parse(text);
  if (!doc) return doc.error();
  CampaignDraft draft;
  const std::array fields = {
      record::optional("goal", draft.goal),
      record::Field{"missions", record::Presence::Required,
                    [&draft](const record::Node& node) -> Status {
                      // The key must be present and hold an array, but an empty one is accepted.
                      // The first mission that doesn't read ends the whole parse with its error.
                      if (!node.is_array()) return record::invalid_type(node, "a sequence");
                      for (const record::Node& item : node.items) {
                        Result<CampaignDraftMission> m = read_draft_mission(item);
                        if (!m) return m.error();
                        draft.missions.push_back(std::move(*m));
                      }
                      return {};
                    }},
      record::optional("notes", draft.notes),
  };
  if (Status s = record::read_struct(*doc, "struct CampaignDraft", fields); !s) return s.error();
  return draft;
}

}  // namespace mossvane
