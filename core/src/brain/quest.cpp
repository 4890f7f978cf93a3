#include "brain/quest.hpp"

#include <functional>
#include <limits>

#include "base/json.hpp"
#include "brain/json_writer.hpp"
#include "memory/strict_json.hpp"

namespace mossvane {

namespace sj = strict_json;

namespace {

const std::vector<std::string_view> kStatusNames = {"active", "completed", "failed", "blocked"};
const std::vector<std::string_view> kColumnNames = {"hailing", "assigned", "in-progress", "review",
                                                    "done",    "blocked",  "aborted"};
const std::vector<std::string_view> kEffortNames = {"auto",   "none", "minimal", "low",
                                                    "medium", "high", "xhigh",   "ultra"};
const std::vector<std::string_view> kTodoNames = {"pending", "in-progress", "done"};

template <class E>
std::optional<E> lookup(const std::vector<std::string_view>& names, std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// ---- typed field readers --------------------------------------------------

template <class E>
Status read_enum(const sj::Node& node, const std::vector<std::string_view>& names, E& out) {
  auto index = sj::read_variant(node, names);
  if (!index) return index.error();
  out = static_cast<E>(*index);
  return ok();
}

template <class T, class F>
Status read_list(const sj::Node& node, std::vector<T>& out, F read_one) {
  if (node.type != sj::NodeType::Array) return sj::invalid_type(node, "a sequence");
  std::vector<T> items;
  items.reserve(node.elements.size());
  for (const sj::Node& element : node.elements) {
    auto item = read_one(element);
    if (!item) return item.error();
    items.push_back(std::move(*item));
  }
  out = std::move(items);
  return ok();
}

// One listed field: its name, whether it is required, and its reader.
struct FieldRule {
  std::string_view name;
  bool required;
  std::function<Status(const sj::Node&)> read;
};

// Reads an object by its listed fields in source order: a listed field
// given twice fails, unlisted ones are skipped, a required one missing fails.
Status read_fields(const sj::Node& node, std::string_view struct_name, const std::vector<FieldRule>& rules) {
  if (node.type != sj::NodeType::Object) return sj::invalid_type(node, "struct " + std::string(struct_name));
  sj::FieldSet seen(node);
  for (const auto& [key, value] : node.members) {
    for (const FieldRule& rule : rules) {
      if (rule.name != key) continue;
      if (auto st = seen.see(key, value); !st) return st;
      if (auto st = rule.read(value); !st) return st;
      break;
    }
  }
  for (const FieldRule& rule : rules) {
    if (rule.required && !seen.seen(rule.name)) return seen.missing(rule.name);
  }
  return ok();
}

Result<MissionClaim> read_claim(const sj::Node& node) {
  MissionClaim c;
  Status st =
      read_fields(node, "MissionClaim",
                  {
                      {"sessionId", true, [&](const sj::Node& v) { return sj::read_into(v, c.session_id); }},
                      {"agentId", true, [&](const sj::Node& v) { return sj::read_into(v, c.agent_id); }},
                      {"agentName", false, [&](const sj::Node& v) { return sj::read_into(v, c.agent_name); }},
                      {"claimedAt", true, [&](const sj::Node& v) { return sj::read_into(v, c.claimed_at); }},
                      {"expiresAt", true, [&](const sj::Node& v) { return sj::read_into(v, c.expires_at); }},
                  });
  if (!st) return st.error();
  return c;
}

Result<MissionEvent> read_mission_event(const sj::Node& node) {
  MissionEvent e;
  Status st =
      read_fields(node, "MissionEvent",
                  {
                      {"at", true, [&](const sj::Node& v) { return sj::read_into(v, e.at); }},
                      {"kind", true, [&](const sj::Node& v) { return sj::read_into(v, e.kind); }},
                      {"summary", true, [&](const sj::Node& v) { return sj::read_into(v, e.summary); }},
                      {"evidence", false, [&](const sj::Node& v) { return sj::read_into(v, e.evidence); }},
                  });
  if (!st) return st.error();
  return e;
}

Result<TodoItem> read_todo(const sj::Node& node) {
  TodoItem t;
  Status st = read_fields(
      node, "TodoItem",
      {
          {"text", true, [&](const sj::Node& v) { return sj::read_into(v, t.text); }},
          {"status", false, [&](const sj::Node& v) { return read_enum(v, kTodoNames, t.status); }},
      });
  if (!st) return st.error();
  return t;
}

Result<VerificationStep> read_step(const sj::Node& node) {
  VerificationStep s;
  Status st = read_fields(node, "VerificationStep",
                          {
                              {"kind", true, [&](const sj::Node& v) { return sj::read_into(v, s.kind); }},
                              {"value", true, [&](const sj::Node& v) { return sj::read_into(v, s.value); }},
                          });
  if (!st) return st.error();
  return s;
}

// ---- writer ---------------------------------------------------------------

using json_writer::ObjectWriter;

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
  w.raw("column", q.column ? sj::quote(to_string(*q.column)) : "null");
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
  if (q.model_route) w.str("modelRoute", *q.model_route);
  if (q.model_rationale) w.str("modelRationale", *q.model_rationale);
  if (q.reasoning_effort)
    w.str("reasoningEffort", kEffortNames[static_cast<std::size_t>(*q.reasoning_effort)]);
  w.strings("linkedMemories", q.linked_memories);
  w.strings("recalledMemories", q.recalled_memories);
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

std::string_view to_string(QuestStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }
std::string_view to_string(BoardColumn column) { return kColumnNames[static_cast<std::size_t>(column)]; }
std::string_view to_string(TodoStatus status) { return kTodoNames[static_cast<std::size_t>(status)]; }
std::optional<QuestStatus> parse_quest_status(std::string_view text) {
  return lookup<QuestStatus>(kStatusNames, text);
}
std::optional<BoardColumn> parse_board_column(std::string_view text) {
  return lookup<BoardColumn>(kColumnNames, text);
}
std::optional<TodoStatus> parse_todo_status(std::string_view text) {
  return lookup<TodoStatus>(kTodoNames, text);
}

Result<XpAward> read_xp_award(const sj::Node& node) {
  XpAward a;
  Status st =
      read_fields(node, "XpAward",
                  {
                      {"slug", true, [&](const sj::Node& v) { return sj::read_into(v, a.slug); }},
                      {"gained", true, [&](const sj::Node& v) { return sj::read_into(v, a.gained); }},
                      {"leveledUp", true, [&](const sj::Node& v) { return sj::read_into(v, a.leveled_up); }},
                      {"oldLevel", true, [&](const sj::Node& v) { return sj::read_into(v, a.old_level); }},
                      {"newLevel", true, [&](const sj::Node& v) { return sj::read_into(v, a.new_level); }},
                      {"newStrength", true,
                       [&](const sj::Node& v) -> Status {
                         // The writer puts a non-finite strength as null; reading it back
                         // must not fail the whole quest.
                         if (v.type == sj::NodeType::Null) {
                           a.new_strength = std::numeric_limits<float>::quiet_NaN();
                           return ok();
                         }
                         auto f = sj::read_f32(v);
                         if (!f) return f.error();
                         a.new_strength = *f;
                         return ok();
                       }},
                  });
  if (!st) return st.error();
  return a;
}

Result<Quest> read_quest(const sj::Node& node) {
  Quest q;
  Status st = read_fields(
      node, "Quest",
      {
          {"id", true, [&](const sj::Node& v) { return sj::read_into(v, q.id); }},
          {"name", true, [&](const sj::Node& v) { return sj::read_into(v, q.name); }},
          {"description", false, [&](const sj::Node& v) { return sj::read_into(v, q.description); }},
          {"status", true, [&](const sj::Node& v) { return read_enum(v, kStatusNames, q.status); }},
          {"skillSlugs", false, [&](const sj::Node& v) { return sj::read_into(v, q.skill_slugs); }},
          {"xpReward", false, [&](const sj::Node& v) { return sj::read_into(v, q.xp_reward); }},
          {"progress", false, [&](const sj::Node& v) { return sj::read_into(v, q.progress); }},
          {"target", false, [&](const sj::Node& v) { return sj::read_into(v, q.target); }},
          {"retroArtifact", false, [&](const sj::Node& v) { return sj::read_into(v, q.retro_artifact); }},
          {"xpAwards", false, [&](const sj::Node& v) { return read_list(v, q.xp_awards, read_xp_award); }},
          {"assignedAgent", false, [&](const sj::Node& v) { return sj::read_into(v, q.assigned_agent); }},
          {"parentMission", false, [&](const sj::Node& v) { return sj::read_into(v, q.parent_mission); }},
          {"threadId", false, [&](const sj::Node& v) { return sj::read_into(v, q.thread_id); }},
          {"column", false,
           [&](const sj::Node& v) -> Status {
             if (v.type == sj::NodeType::Null) {
               q.column.reset();
               return ok();
             }
             BoardColumn c{};
             if (auto s = read_enum(v, kColumnNames, c); !s) return s;
             q.column = c;
             return ok();
           }},
          {"createdAt", false, [&](const sj::Node& v) { return sj::read_into(v, q.created_at); }},
          {"completedAt", false, [&](const sj::Node& v) { return sj::read_into(v, q.completed_at); }},
          {"acceptanceCriteria", false,
           [&](const sj::Node& v) { return sj::read_into(v, q.acceptance_criteria); }},
          {"verificationPlan", false,
           [&](const sj::Node& v) { return read_list(v, q.verification_plan, read_step); }},
          {"nextAction", false, [&](const sj::Node& v) { return sj::read_into(v, q.next_action); }},
          {"dependsOn", false, [&](const sj::Node& v) { return sj::read_into(v, q.depends_on); }},
          {"campaignId", false, [&](const sj::Node& v) { return sj::read_into(v, q.campaign_id); }},
          {"modelRoute", false, [&](const sj::Node& v) { return sj::read_into(v, q.model_route.emplace()); }},
          {"modelRationale", false,
           [&](const sj::Node& v) { return sj::read_into(v, q.model_rationale.emplace()); }},
          {"reasoningEffort", false,
           [&](const sj::Node& v) -> Status {
             if (v.type == sj::NodeType::Null) {
               q.reasoning_effort.reset();
               return ok();
             }
             ReasoningEffort e{};
             if (auto s = read_enum(v, kEffortNames, e); !s) return s;
             q.reasoning_effort = e;
             return ok();
           }},
          {"linkedMemories", false, [&](const sj::Node& v) { return sj::read_into(v, q.linked_memories); }},
          {"recalledMemories", false,
           [&](const sj::Node& v) { return sj::read_into(v, q.recalled_memories); }},
          {"claim", false,
           [&](const sj::Node& v) -> Status {
             if (v.type == sj::NodeType::Null) {
               q.claim.reset();
               return ok();
             }
             auto c = read_claim(v);
             if (!c) return c.error();
             q.claim = std::move(*c);
             return ok();
           }},
          {"eventLog", false,
           [&](const sj::Node& v) { return read_list(v, q.event_log, read_mission_event); }},
          {"todos", false, [&](const sj::Node& v) { return read_list(v, q.todos, read_todo); }},
          {"archived", false, [&](const sj::Node& v) { return sj::read_into(v, q.archived); }},
      });
  if (!st) return st.error();
  return q;
}

Result<AdventureEvent> read_adventure_event(const sj::Node& node) {
  AdventureEvent e;
  Status st =
      read_fields(node, "AdventureEvent",
                  {
                      {"at", true, [&](const sj::Node& v) { return sj::read_into(v, e.at); }},
                      {"kind", true, [&](const sj::Node& v) { return sj::read_into(v, e.kind); }},
                      {"message", true, [&](const sj::Node& v) { return sj::read_into(v, e.message); }},
                  });
  if (!st) return st.error();
  return e;
}

Result<QuestStoreFile> parse_quest_store_file(std::string_view text) {
  auto node = sj::parse(text);
  if (!node) return node.error();
  QuestStoreFile store;
  Status st = read_fields(
      *node, "QuestStoreFile",
      {
          {"schemaVersion", false, [&](const sj::Node& v) { return sj::read_into(v, store.schema_version); }},
          {"quests", false, [&](const sj::Node& v) { return read_list(v, store.quests, read_quest); }},
          {"log", false, [&](const sj::Node& v) { return read_list(v, store.log, read_adventure_event); }},
      });
  if (!st) return st.error();
  return store;
}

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
  out += '\n';
  return out;
}

}  // namespace mossvane
