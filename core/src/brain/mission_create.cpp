/*
 * Creates and assigns missions, and reads and writes the thread files and the autonomy
 * configuration that sit beside the quest store. Creation from a prompt writes the thread first,
 * then ranks the roster and reads the autonomy configuration to pick a board column, and stores
 * the quest last, so a stored quest names a thread already on disk. The operations that change
 * quests or the autonomy file take the brain write lock before their first read. Reading the
 * configuration falls back to paused defaults, while rewriting it goes through a check that
 * reports errors, so a file that does not read is set aside first.
 */
#include "brain/mission_create.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "brain/embed.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "brain/recommend.hpp"
#include "memory/brain_file.hpp"
#include "memory/ops.hpp"
#include "roster/roster.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kThreadPrefix = "thr_";
constexpr std::size_t kTitleMaxChars = 60;
// 58 characters plus the two dots make 60, so a shortened title still fits `kTitleMaxChars`.
constexpr std::size_t kTitleCutChars = 58;

Result<ThreadMessage> read_thread_message(const record::Node& node) {
  ThreadMessage m;
  const record::Field fields[] = {
      record::required("role", m.role),
      record::required("content", m.content),
      record::required("at", m.at),
  };
  if (auto st = record::read_struct(node, "struct ThreadMessage", fields); !st) return st.error();
  return m;
}

std::string agent_head(const Agent& agent) { return agent.sigil + " " + agent.display_name; }

}  // namespace

// ---- small texts -------------------------------------------------------------

std::optional<std::string> optional_nonblank_text(const std::optional<std::string>& text) {
  if (!text || trim_unicode(*text).empty()) return std::nullopt;
  return *text;
}

std::string mission_title_from_prompt(std::string_view prompt) {
  // Without a line feed `find` gives npos, and `substr` then takes the whole prompt.
  std::string_view line = prompt.substr(0, prompt.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim_unicode(line);
  // Length is counted in characters, not bytes, so accented or non-Latin titles get the same room.
  if (utf8_count(line) <= kTitleMaxChars) return std::string(line);
  // The cut may land after a space, hence the second trim: 57 letters, two spaces and ten more
  // letters are 69 characters, the cut keeps the letters and one space, and the result is the 57
  // letters and "..".
  return std::string(trim_unicode_end(utf8_cut(line, kTitleCutChars))) + "..";
}

// ---- threads -------------------------------------------------------------------

std::optional<fs::path> thread_file_path(const fs::path& root, std::string_view thread_id) {
  // Thread ids come back from quests.json: only the form the product makes
  // may become a file name, so a stored id can never point elsewhere.
  if (thread_id.substr(0, kThreadPrefix.size()) != kThreadPrefix) return std::nullopt;
  // The prefix check has passed, so this `substr` starts within the text. "thr_../x" gets this far
  // and is refused here, because what follows the prefix must have the form of a UUID.
  if (!looks_like_uuid(std::string(thread_id.substr(kThreadPrefix.size())))) return std::nullopt;
  return brain_dir(root) / kThreadsDirName / (std::string(thread_id) + ".json");
}

std::string thread_file_text(const Thread& thread) {
  Json doc = Json::object();
  doc["id"] = thread.id;
  // A thread without a mission writes an explicit null instead of leaving the key out;
  // `parse_thread` reads that back as no mission.
  doc["missionId"] = thread.mission_id ? Json(*thread.mission_id) : Json(nullptr);
  Json messages = Json::array();
  for (const ThreadMessage& m : thread.messages) {
    Json entry = Json::object();
    entry["role"] = m.role;
    entry["content"] = m.content;
    entry["at"] = m.at;
    messages.push_back(std::move(entry));
  }
  doc["messages"] = std::move(messages);
  return dump_json(doc, 2) + "\n";
}

Result<Thread> parse_thread(std::string_view text) {
  auto node = brain_file::parse(text);
  if (!node) return node.error();
  Thread thread;
  const record::Field fields[] = {
      record::required("id", thread.id),
      record::optional("missionId", thread.mission_id),
      record::Field{"messages", record::Presence::Optional,
                    [&](const record::Node& value) -> Status {
                      // This runs when the key is present; without "messages" the thread keeps its
                      // empty list.
                      if (!value.is_array()) return record::invalid_type(value, "a sequence");
                      for (const record::Node& element : value.items) {
                        auto m = read_thread_message(element);
                        // One bad message fails the whole document, so a caller never gets a
                        // thread with some messages silently dropped.
                        if (!m) return m.error();
                        thread.messages.push_back(std::move(*m));
                      }
                      return ok();
                    }},
  };
  if (auto st = record::read_struct(*node, "struct Thread", fields); !st) return st.error();
  return thread;
}

Status save_thread(const fs::path& root, const Thread& thread) {
  if (auto st = ensure_brain_dir(root); !st) return st;
  auto path = thread_file_path(root, thread.id);
  if (!path) return fail_text("Invalid thread id: " + thread.id);
  // A thread holds the operator's own words: private to the operator.
  AtomicWriteOptions options;
  options.private_file = true;
  return write_file_atomic_with(*path, thread_file_text(thread), options);
}

// ---- autonomy --------------------------------------------------------------------

fs::path autonomy_config_path(const fs::path& root) { return brain_dir(root) / kAutonomyFileName; }

// All or nothing: values are read into `config`, and any failure returns the untouched `defaults`.
// A file with a valid "paused": false and a bad limit therefore counts as paused.
AutonomyConfig parse_autonomy_config(std::string_view text) {
  const AutonomyConfig defaults;
  auto node = brain_file::parse(text);
  if (!node) return defaults;
  AutonomyConfig config;
  if (node->is_array()) {
    const auto& e = node->items;
    // The array form may stop early, and places not given keep their defaults: [false, 7] gives
    // not paused, 7 open missions and depth 3. A fourth element makes the whole file unusable.
    if (e.size() > 3) return defaults;
    if (e.size() > 0 && !record::read_value(e[0], config.paused)) return defaults;
    if (e.size() > 1 && !record::read_value(e[1], config.max_open_missions)) return defaults;
    if (e.size() > 2 && !record::read_value(e[2], config.max_depth)) return defaults;
    return config;
  }
  if (!node->is_object()) return defaults;
  // Remembers which of the three known keys have appeared, so a repeated one fails even if both
  // values agree. Other keys are not passed to it and leave `good` true.
  record::FieldSet seen(*node);
  for (const auto& [key, key_pos, value] : node->members) {
    bool good = true;
    if (key == "paused") {
      good = seen.see(key, key_pos) && record::read_value(value, config.paused);
    } else if (key == "maxOpenMissions") {
      good = seen.see(key, key_pos) && record::read_value(value, config.max_open_missions);
    } else if (key == "maxDepth") {
      good = seen.see(key, key_pos) && record::read_value(value, config.max_depth);
    }
    if (!good) return defaults;
  }
  return config;
}

AutonomyConfig load_autonomy_config(const fs::path& root) {
  auto text = read_text_with_retry(autonomy_config_path(root));
  if (!text) return AutonomyConfig{};
  return parse_autonomy_config(*text);
}

namespace {

// The configuration and the keys beyond it, from a file that reads; an
// error for one a reader would have to skip.
Result<Json> autonomy_document(std::string_view text) {
  Result<Json> doc = parse_json(text);
  if (!doc) return doc.error();
  if (doc->is_array()) {
    // The older form: [paused, maxOpenMissions, maxDepth], any prefix.
    const Json& e = *doc;
    // Each size test guards the index after it, so a short or empty array is never read past its
    // end. A negative limit, as in [true, -1], is refused.
    if (e.size() > 3 || (e.size() > 0 && !e[0].is_boolean()) || (e.size() > 1 && !json_as_u32(e[1])) ||
        (e.size() > 2 && !json_as_u32(e[2]))) {
      return fail_text("not an autonomy configuration");
    }
    // The elements were checked above, so this fills in the missing places: [false, 7] comes out
    // as an object with maxDepth 3.
    const AutonomyConfig config = parse_autonomy_config(text);
    Json out = Json::object();
    out["paused"] = config.paused;
    out["maxOpenMissions"] = config.max_open_missions;
    out["maxDepth"] = config.max_depth;
    return out;
  }
  if (!doc->is_object()) return fail_text("not a JSON object");
  for (const char* key : {"maxOpenMissions", "maxDepth"}) {
    const Json* v = json_member(*doc, key);
    // An absent key is fine, since the reader has a default for it; only a present value of the
    // wrong kind fails.
    if (v && !json_as_u32(*v)) return fail_text(fmt::format("\"{}\" is not a count", key));
  }
  if (const Json* v = json_member(*doc, "paused"); v && !v->is_boolean())
    return fail_text("\"paused\" is not true or false");
  return doc;
}

}  // namespace

Result<std::string> save_autonomy_config(const fs::path& root, bool paused) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  if (Status made = ensure_brain_dir(root); !made) return made.error();
  const fs::path path = autonomy_config_path(root);
  // The callback decides whether the present text can be read. The outer result fails when the
  // file could not be kept aside; the inner optional is filled when it was set aside.
  Result<std::optional<Error>> aside = set_aside_if_unreadable(path, [](std::string_view text) -> Status {
    if (Result<Json> doc = autonomy_document(text); !doc) return doc.error();
    return ok();
  });
  // Stopping here matters: going on would overwrite a file of which no copy was kept.
  if (!aside) return aside.error();
  const AutonomyConfig current = load_autonomy_config(root);
  Json kept = Json::object();
  // After a file was set aside there is nothing to carry over, and `kept` stays an empty object.
  if (!*aside) {
    if (Result<std::optional<std::string>> text = read_text_if_present(path); text && *text) {
      if (Result<Json> doc = autonomy_document(**text)) kept = std::move(*doc);
    }
  }
  // The three known keys go first, with the limits taken from the typed configuration; the loop
  // below then appends the rest in file order.
  Json out = Json::object();
  out["paused"] = paused;
  out["maxOpenMissions"] = current.max_open_missions;
  out["maxDepth"] = current.max_depth;
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    // Copying these would put the old "paused" back over the value being set.
    if (it.key() == "paused" || it.key() == "maxOpenMissions" || it.key() == "maxDepth") continue;
    out[it.key()] = it.value();
  }
  if (Status written = write_via_temp_rename(path, dump_json(out, 2) + "\n"); !written)
    return written.error();
  std::string message = paused ? "Autonomy paused (kill switch)" : "Autonomy resumed";
  (void)log_adventure_event(root, "autonomy", message);
  // The switch is already on disk at this point, so a failed log entry does not turn the result
  // into an error.
  return message;
}

// ---- creation ----------------------------------------------------------------------

Result<Quest> create_quest(const fs::path& root, std::string_view name, std::string_view description,
                           std::vector<std::string> skill_slugs, std::uint32_t xp_reward,
                           std::uint32_t target) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::string trimmed(trim_unicode(name));
  if (trimmed.empty()) return fail_text(kQuestNameEmpty);
  QuestStoreFile store = load_quest_store(root);
  Quest quest;
  quest.id = new_record_id(RecordKind::Quest);
  quest.name = trimmed;
  quest.description = std::string(trim_unicode(description));
  quest.status = QuestStatus::Active;
  quest.skill_slugs = std::move(skill_slugs);
  quest.xp_reward = xp_reward;
  quest.progress = 0;
  quest.target = target;
  quest.created_at = now_rfc3339();
  store.quests.push_back(quest);
  // The log entry joins the same in-memory store as the quest, so a single save writes both.
  store.log.push_back(AdventureEvent{now_rfc3339(), "quest-started", "Quest started: " + trimmed});
  if (auto st = save_quest_store(root, store); !st) return st.error();
  return quest;
}

Result<CreatedMission> create_mission_from_prompt(const fs::path& root, std::string_view prompt) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::string trimmed(trim_unicode(prompt));
  if (trimmed.empty()) return fail_text(kMissionPromptEmpty);
  // The id is made before anything is written because the two records point at each other: the
  // thread holds the mission id and the quest holds the thread id.
  const std::string mission_id = new_record_id(RecordKind::Quest);

  if (auto st = ensure_brain_dir(root); !st) return st.error();
  const std::string thread_id = std::string(kThreadPrefix) + new_uuid_v4();
  // This first save, with no messages yet, is the one that counts: if it fails, no mission is
  // created.
  if (auto st = save_thread(root, Thread{thread_id, mission_id, {}}); !st) return st.error();
  {
    // The operator's message is a courtesy copy: failing to add it does not
    // stop the mission.
    Thread thread{thread_id, std::nullopt, {}};
    if (auto path = thread_file_path(root, thread_id)) {
      if (auto text = read_text_with_retry(*path)) {
        if (auto parsed = parse_thread(*text)) thread = std::move(*parsed);
      }
    }
    thread.messages.push_back(ThreadMessage{"operator", trimmed, now_rfc3339()});
    (void)save_thread(root, thread);
  }

  // Ranking sees the whole trimmed prompt, not the shortened title.
  const auto recommendation = rank_agents_for_mission(root, trimmed);
  const AutonomyConfig autonomy = load_autonomy_config(root);

  Quest quest;
  quest.id = mission_id;
  quest.name = mission_title_from_prompt(trimmed);
  quest.description = trimmed;
  quest.status = QuestStatus::Active;
  quest.xp_reward = 50;
  quest.progress = 0;
  quest.target = 1;
  quest.thread_id = thread_id;
  quest.created_at = now_rfc3339();
  std::string note;
  // The order of the cases matters: an empty recommendation has no agent to read, so it is ruled
  // out before the other branches use it. In both hailing cases the agent and skills stay unset.
  if (!recommendation) {
    note = "No agents on the roster — hailing.";
    quest.column = BoardColumn::Hailing;
  } else if (autonomy.paused) {
    note = fmt::format("{} {} recommended — autonomy paused, assign to dispatch", recommendation->agent.sigil,
                       recommendation->agent.display_name);
    quest.column = BoardColumn::Hailing;
  } else {
    // Confidence changes only the wording; the agent is assigned either way. The score is shown
    // with two decimals, so 0.5 reads "(fit 0.50)".
    note = fmt::format("{} {} (fit {:.2f})", agent_head(recommendation->agent),
                       recommendation->confident ? "answers the call" : "recommended — confirm",
                       recommendation->score);
    quest.column = BoardColumn::Assigned;
    quest.assigned_agent = recommendation->agent.id;
    quest.skill_slugs = recommendation->agent.loadout;
  }
  if (auto st = upsert_mission(root, quest); !st) return st.error();
  return CreatedMission{std::move(quest), std::move(note)};
}

Result<Quest> create_and_claim_mission(const fs::path& root, std::string_view prompt,
                                       std::string_view session_id, std::string_view agent_id,
                                       std::string_view agent_name) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  auto created = create_mission_from_prompt(root, prompt);
  if (!created) return created.error();
  // The mission returned is the one the claim produced, not the one creation built, so the caller
  // sees the claimed state. The creation note is dropped.
  return claim_mission(root, created->quest.id, session_id, agent_id, agent_name, kDefaultLeaseSecs, false);
}

Status assign_mission_to_agent(const fs::path& root, std::string_view mission_id, std::string_view agent_id) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::vector<Agent> roster = load_agent_roster(root);
  auto agent = std::find_if(roster.begin(), roster.end(), [&](const Agent& a) { return a.id == agent_id; });
  if (agent == roster.end()) return fail_text(kAgentNotFound);
  std::vector<Quest> quests = list_quests(root);
  auto quest = take_quest_by_id(quests, mission_id);
  if (!quest) return fail_text(kMissionNotFound);
  quest->assigned_agent = agent->id;
  quest->skill_slugs = agent->loadout;
  // The column is asked through `mission_board_column`, so a quest from `create_quest`, which sets
  // no column, is moved too. A mission further along, for example in review, changes agent but
  // keeps its place.
  if (mission_board_column(*quest) == BoardColumn::Hailing) quest->column = BoardColumn::Assigned;
  return upsert_mission(root, *quest);
}

bool session_has_claimed_mission(const fs::path& root, std::string_view session_id) {
  return find_session_claimed_mission(root, session_id).has_value();
}

float mission_prompt_similarity(const fs::path& root, std::string_view id_or_prefix, std::string_view text) {
  auto mission = find_mission(root, id_or_prefix);
  if (!mission) return 0;
  // Both texts go through one embedding call, with the mission at index 0 and the new text at
  // index 1.
  const auto vectors =
      embed_texts_with_fallback({mission->name + " " + mission->description, std::string(text)});
  // Guards the two indexes below; a short answer counts as no similarity.
  if (vectors.size() < 2) return 0;
  return vector_dot(vectors[0], vectors[1]);
}

}  // namespace mossvane
