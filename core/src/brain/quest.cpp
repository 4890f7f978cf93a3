/*
 * Turns mission records into compact JSON and back. Reading starts in parse_quest_store_file,
 * which parses the text into nodes and passes them down to read_quest; its nested lists and claim
 * go to the small readers above it, and an error found there is returned upward until the whole
 * document fails. Writing runs the other way over one output string, from write_quest_store_file
 * through write_quest to write_award, each appending at the end. Both directions share one name
 * table per enumeration. A new key needs an entry in both reader and writer: unlisted keys are
 * skipped on reading and so vanish at the next save.
 */
#include "brain/quest.hpp"

#include "base/enum_names.hpp"
#include "base/json.hpp"
#include "base/json_escape.hpp"
#include "base/record_reader.hpp"
#include "brain/json_writer.hpp"
#include "memory/brain_file.hpp"

namespace mossvane {

namespace {

// A name's position is its enumerator's numeric value: "failed" sits at index 2 because
// QuestStatus::Failed is 2. to_string indexes the table and read_enum casts the index back, so
// reordering one side alone would change what stored files mean.
const std::vector<std::string_view> kQuestStatusNames = {"active", "completed", "failed", "blocked"};
const std::vector<std::string_view> kColumnNames = {"hailing", "assigned", "in-progress", "review",
                                                    "done",    "blocked",  "aborted"};
// The index is cast to and from ReasoningEffort, so this order has to match the declaration of
// that enumeration.
const std::vector<std::string_view> kEffortNames = {"auto",   "none", "minimal", "low",
                                                    "medium", "high", "xhigh",   "ultra"};
const std::vector<std::string_view> kTodoNames = {"pending", "in-progress", "done"};

// ---- typed field readers --------------------------------------------------

template <class E>
Status read_enum(const record::Node& node, const std::vector<std::string_view>& names, E& out) {
  auto index = record::read_variant_name(node, names);
  if (!index) return index.error();
  out = static_cast<E>(*index);
  return ok();
}

// Builds the list in a local vector and moves it into `out` after the last element has been read.
// If the second of three elements fails, the one already read is dropped, its error is returned
// and `out` keeps its earlier contents. An empty array succeeds and gives an empty list.
template <class T, class F>
Status read_list(const record::Node& node, std::vector<T>& out, F read_one) {
  // A key that is present must hold an array, so null is refused here; a missing optional key
  // leaves the record's default instead.
  if (!node.is_array()) return record::invalid_type(node, "a sequence");
  std::vector<T> items;
  items.reserve(node.items.size());
  for (const record::Node& element : node.items) {
    auto item = read_one(element);
    if (!item) return item.error();
    items.push_back(std::move(*item));
  }
  out = std::move(items);
  return ok();
}

// Reads an object by its listed fields in source order: a listed field
// given twice fails, unlisted ones are skipped, a required one missing fails.
Status read_fields(const record::Node& node, std::string_view struct_name,
                   const std::vector<record::Field>& fields) {
  return record::read_struct(node, "struct " + std::string(struct_name), fields);
}

// A claim lacking one of its four required keys fails as a whole, and read_quest passes that on as
// a failure of the quest. Without agentName the name stays empty.
Result<MissionClaim> read_claim(const record::Node& node) {
  MissionClaim c;
  Status st = read_fields(node, "MissionClaim",
                          {
                              record::required("sessionId", c.session_id),
                              record::required("agentId", c.agent_id),
                              record::optional("agentName", c.agent_name),
                              record::required("claimedAt", c.claimed_at),
                              record::required("expiresAt", c.expires_at),
                          });
  if (!st) return st.error();
  return c;
}

// Element reader for eventLog: one bad event fails that list and with it the quest. Without an
// evidence key the list stays empty.
Result<MissionEvent> read_mission_event(const record::Node& node) {
  MissionEvent e;
  Status st = read_fields(node, "MissionEvent",
                          {
                              record::required("at", e.at),
                              record::required("kind", e.kind),
                              record::required("summary", e.summary),
                              record::optional("evidence", e.evidence),
                          });
  if (!st) return st.error();
  return e;
}

// The lambda writes the status through its reference to `t`; when the key is missing the item
// stays Pending, the default from the struct.
Result<TodoItem> read_todo(const record::Node& node) {
  TodoItem t;
  Status st = read_fields(
      node, "TodoItem",
      {
          record::required("text", t.text),
          record::Field{"status", record::Presence::Optional,
                        [&](const record::Node& v) { return read_enum(v, kTodoNames, t.status); }},
      });
  if (!st) return st.error();
  return t;
}

// `kind` is read as free text and not checked against a table, so an unfamiliar kind is kept and
// written back.
Result<VerificationStep> read_step(const record::Node& node) {
  VerificationStep s;
  Status st = read_fields(node, "VerificationStep",
                          {
                              record::required("kind", s.kind),
                              record::required("value", s.value),
                          });
  if (!st) return st.error();
  return s;
}

// ---- writer ---------------------------------------------------------------

using json_writer::ObjectWriter;

// Keys come out in the order of these calls. write_quest and xp_award_json_text both use this
// function, so a lone award has the same form as one nested in a quest.
void write_award(std::string& out, const XpAward& a) {
  ObjectWriter w(out);
  w.str("slug", a.slug);
  w.u32("gained", a.gained);
  w.boolean("leveledUp", a.leveled_up);
  w.u32("oldLevel", a.old_level);
  w.u32("newLevel", a.new_level);
  w.f32("newStrength", a.new_strength);
  w.close();
}

// Appends one object to `out` and leaves what is already there, which lets the store writer nest
// quests in its list. The nested writers share `out` with `w`, so the calls must follow the order
// of the text, and a nested object must be closed before `w` goes on.
void write_quest(std::string& out, const Quest& q) {
  ObjectWriter w(out);
  w.str("id", q.id);
  w.str("name", q.name);
  w.str("description", q.description);
  w.str("status", to_string(q.status));
  w.strings("skillSlugs", q.skill_slugs);
  w.u32("xpReward", q.xp_reward);
  w.u32("progress", q.progress);
  w.u32("target", q.target);
  w.opt_str("retroArtifact", q.retro_artifact);
  w.list("xpAwards", q.xp_awards, [&](const XpAward& a) { write_award(out, a); });
  w.opt_str("assignedAgent", q.assigned_agent);
  w.opt_str("parentMission", q.parent_mission);
  w.opt_str("threadId", q.thread_id);
  // raw takes finished JSON, so the name is quoted here, and a missing column becomes the bare
  // word null, which read_quest turns back into no column.
  w.raw("column", q.column ? json_escape::quote(to_string(*q.column)) : "null");
  w.str("createdAt", q.created_at);
  w.opt_str("completedAt", q.completed_at);
  w.strings("acceptanceCriteria", q.acceptance_criteria);
  w.list("verificationPlan", q.verification_plan, [&](const VerificationStep& s) {
    ObjectWriter sw(out);
    sw.str("kind", s.kind);
    sw.str("value", s.value);
    sw.close();
  });
  w.opt_str("nextAction", q.next_action);
  w.strings("dependsOn", q.depends_on);
  w.opt_str("campaignId", q.campaign_id);
  // read_quest has no null branch for modelRoute and modelRationale, so a null written here would
  // not come back as unset; leaving the key out does.
  if (q.model_route) w.str("modelRoute", *q.model_route);
  if (q.model_rationale) w.str("modelRationale", *q.model_rationale);
  if (q.reasoning_effort)
    w.str("reasoningEffort", kEffortNames[static_cast<std::size_t>(*q.reasoning_effort)]);
  w.strings("linkedMemories", q.linked_memories);
  w.strings("recalledMemories", q.recalled_memories);
  // key puts down the name alone and the nested writer supplies its value, so nothing else may be
  // appended to `out` between the two.
  if (q.claim) {
    w.key("claim");
    ObjectWriter cw(out);
    cw.str("sessionId", q.claim->session_id);
    cw.str("agentId", q.claim->agent_id);
    cw.str("agentName", q.claim->agent_name);
    cw.str("claimedAt", q.claim->claimed_at);
    cw.str("expiresAt", q.claim->expires_at);
    cw.close();
  } else {
    // Keeps the key present for an unclaimed quest; read_quest reads the null back as no claim.
    w.raw("claim", "null");
  }
  w.list("eventLog", q.event_log, [&](const MissionEvent& e) {
    ObjectWriter ew(out);
    ew.str("at", e.at);
    ew.str("kind", e.kind);
    ew.str("summary", e.summary);
    ew.strings("evidence", e.evidence);
    ew.close();
  });
  w.list("todos", q.todos, [&](const TodoItem& t) {
    ObjectWriter tw(out);
    tw.str("text", t.text);
    tw.str("status", to_string(t.status));
    tw.close();
  });
  w.boolean("archived", q.archived);
  w.close();
}

}  // namespace

// The value is an index with no range check, so it must be a declared enumerator. The returned
// view points at a string literal and stays valid for the whole run.
std::string_view to_string(QuestStatus status) { return kQuestStatusNames[static_cast<std::size_t>(status)]; }
std::string_view to_string(BoardColumn column) { return kColumnNames[static_cast<std::size_t>(column)]; }
std::string_view to_string(TodoStatus status) { return kTodoNames[static_cast<std::size_t>(status)]; }
// Searches the table to_string uses, so a name from there gives its value back. A text outside the
// table gives an empty optional rather than an error, and the caller decides what that means.
std::optional<QuestStatus> parse_quest_status(std::string_view text) {
  return enum_named<QuestStatus>(kQuestStatusNames, text);
}
// The tables overlap: "blocked" is index 3 as a quest status but 5 as a column, so a text has to
// go to the parser of its own type.
std::optional<BoardColumn> parse_board_column(std::string_view text) {
  return enum_named<BoardColumn>(kColumnNames, text);
}
std::optional<TodoStatus> parse_todo_status(std::string_view text) {
  return enum_named<TodoStatus>(kTodoNames, text);
}

// All six keys are required; an award lacking one fails the xpAwards list and then the quest that
// holds it.
Result<XpAward> read_xp_award(const record::Node& node) {
  XpAward a;
  Status st = read_fields(node, "XpAward",
                          {
                              record::required("slug", a.slug),
                              record::required("gained", a.gained),
                              record::required("leveledUp", a.leveled_up),
                              record::required("oldLevel", a.old_level),
                              record::required("newLevel", a.new_level),
                              // The writer puts a non-finite strength as null, which reads
                              // back as NaN rather than failing the whole quest.
                              record::required("newStrength", a.new_strength),
                          });
  if (!st) return st.error();
  return a;
}

// Fills a local quest through references captured by the field readers. Missing optional keys keep
// the struct's defaults: a quest with just id, name and status gets xpReward 50, progress 0 and
// target 1. For modelRoute and modelRationale, emplace() engages the optional and hands over a
// plain string, so those two have no way to take null as unset, unlike column, reasoningEffort and
// claim.
Result<Quest> read_quest(const record::Node& node) {
  Quest q;
  Status st = read_fields(
      node, "Quest",
      {
          record::required("id", q.id),
          record::required("name", q.name),
          record::optional("description", q.description),
          record::Field{"status", record::Presence::Required,
                        [&](const record::Node& v) { return read_enum(v, kQuestStatusNames, q.status); }},
          record::optional("skillSlugs", q.skill_slugs),
          record::optional("xpReward", q.xp_reward),
          record::optional("progress", q.progress),
          record::optional("target", q.target),
          record::optional("retroArtifact", q.retro_artifact),
          record::Field{"xpAwards", record::Presence::Optional,
                        [&](const record::Node& v) { return read_list(v, q.xp_awards, read_xp_award); }},
          record::optional("assignedAgent", q.assigned_agent),
          record::optional("parentMission", q.parent_mission),
          record::optional("threadId", q.thread_id),
          record::Field{"column", record::Presence::Optional,
                        [&](const record::Node& v) -> Status {
                          // write_quest puts null for a quest without a column, so null must be
                          // accepted or such a quest could not be loaded again.
                          if (v.is_null()) {
                            q.column.reset();
                            return ok();
                          }
                          // Read into a local first, so a text outside the table fails without
                          // engaging q.column. "done" is index 4 and becomes BoardColumn::Done.
                          BoardColumn c{};
                          if (auto s = read_enum(v, kColumnNames, c); !s) return s;
                          q.column = c;
                          return ok();
                        }},
          record::optional("createdAt", q.created_at),
          record::optional("completedAt", q.completed_at),
          record::optional("acceptanceCriteria", q.acceptance_criteria),
          record::Field{"verificationPlan", record::Presence::Optional,
                        [&](const record::Node& v) { return read_list(v, q.verification_plan, read_step); }},
          record::optional("nextAction", q.next_action),
          record::optional("dependsOn", q.depends_on),
          record::optional("campaignId", q.campaign_id),
          record::Field{
              "modelRoute", record::Presence::Optional,
              [&](const record::Node& v) { return record::read_value(v, q.model_route.emplace()); }},
          record::Field{
              "modelRationale", record::Presence::Optional,
              [&](const record::Node& v) { return record::read_value(v, q.model_rationale.emplace()); }},
          record::Field{"reasoningEffort", record::Presence::Optional,
                        [&](const record::Node& v) -> Status {
                          // The writer omits an unset effort instead of writing null, but a null
                          // found in a file is accepted and means the same as a missing key.
                          if (v.is_null()) {
                            q.reasoning_effort.reset();
                            return ok();
                          }
                          ReasoningEffort e{};
                          // "high" is found at index 5, and that number is what the cast stores as
                          // the effort.
                          if (auto s = read_enum(v, kEffortNames, e); !s) return s;
                          q.reasoning_effort = e;
                          return ok();
                        }},
          record::optional("linkedMemories", q.linked_memories),
          record::optional("recalledMemories", q.recalled_memories),
          record::Field{"claim", record::Presence::Optional,
                        [&](const record::Node& v) -> Status {
                          if (v.is_null()) {
                            q.claim.reset();
                            return ok();
                          }
                          // A claim that is not null must read completely; its error fails the
                          // quest rather than loading the quest as unclaimed.
                          auto c = read_claim(v);
                          if (!c) return c.error();
                          q.claim = std::move(*c);
                          return ok();
                        }},
          record::Field{"eventLog", record::Presence::Optional,
                        [&](const record::Node& v) { return read_list(v, q.event_log, read_mission_event); }},
          record::Field{"todos", record::Presence::Optional,
                        [&](const record::Node& v) { return read_list(v, q.todos, read_todo); }},
          record::optional("archived", q.archived),
      });
  // The partly filled `q` is dropped on failure, so a caller gets a whole quest or an error.
  if (!st) return st.error();
  return q;
}

// Used by the strict parse, where a failing entry fails the document, and by the salvage in the
// quest store, which skips that entry and goes on.
Result<AdventureEvent> read_adventure_event(const record::Node& node) {
  AdventureEvent e;
  Status st = read_fields(node, "AdventureEvent",
                          {
                              record::required("at", e.at),
                              record::required("kind", e.kind),
                              record::required("message", e.message),
                          });
  if (!st) return st.error();
  return e;
}

// Fails in two stages: on text that is not JSON, then on JSON that does not fit the records. The
// document {} passes both and gives schema version 1, no quests and an empty log.
Result<QuestStoreFile> parse_quest_store_file(std::string_view text) {
  auto node = brain_file::parse(text);
  if (!node) return node.error();
  QuestStoreFile store;
  Status st = read_fields(
      *node, "QuestStoreFile",
      {
          record::optional("schemaVersion", store.schema_version),
          record::Field{"quests", record::Presence::Optional,
                        [&](const record::Node& v) { return read_list(v, store.quests, read_quest); }},
          record::Field{"log", record::Presence::Optional,
                        [&](const record::Node& v) { return read_list(v, store.log, read_adventure_event); }},
      });
  if (!st) return st.error();
  return store;
}

// Starts from an empty string, so the result is the object just as it stands in the store's quest
// list.
std::string quest_json_text(const Quest& quest) {
  std::string out;
  write_quest(out, quest);
  return out;
}

std::string xp_award_json_text(const XpAward& award) {
  std::string out;
  write_award(out, award);
  return out;
}

// The list callbacks append to the same `out` that `w` is writing, so quests and log entries land
// in vector order inside the document. Touches no file; save_quest_store does the saving.
std::string write_quest_store_file(const QuestStoreFile& store) {
  std::string out;
  ObjectWriter w(out);
  w.u32("schemaVersion", store.schema_version);
  w.list("quests", store.quests, [&](const Quest& q) { write_quest(out, q); });
  w.list("log", store.log, [&](const AdventureEvent& e) {
    ObjectWriter ew(out);
    ew.str("at", e.at);
    ew.str("kind", e.kind);
    ew.str("message", e.message);
    ew.close();
  });
  w.close();
  // Added after close, so the line feed lies outside the object, where the parser accepts white
  // space.
  out += '\n';
  return out;
}

}  // namespace mossvane
