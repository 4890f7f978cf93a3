/*
 * Turns roster documents into `Agent` records and back, and builds new agents from a fixed class
 * table. Reading goes from text to a JSON node and then through field lists, whose lambdas convert
 * the class and posture words; the first error ends the read and no partial document is returned.
 * Writing builds the JSON key by key. The class table, the word list and `kAgentClasses` are all
 * indexed by the enumerator's value, so the three must stay in step. The default team starts from
 * `new_agent` and then gets fixed ids and its own expertise texts.
 */
#include "roster/agent.hpp"

#include <utility>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "roster/store_file.hpp"

namespace mossvane {

namespace {

// Row k belongs to the enumerator with value k: `AgentClass::Auditor` is 3 and picks the "auditor"
// row. A new enumerator placed in the middle without moving the rows would give agents another
// class's word, colour and posture. The first column is also what files store, so changing a word
// makes files that hold the old one unreadable.
constexpr std::array<AgentClassInfo, 5> kClassTable = {{
    {"architect", "\u25C8", "#9d8cff",
     "system design, architecture, tradeoffs, planning, decomposing work into steps", ToolPosture::Full},
    {"engineer", "\u2699", "#5ad1e6", "writing and refactoring code, implementing features, fixing bugs",
     ToolPosture::Full},
    {"scribe", "\u270E", "#ffb454", "documentation, changelogs, release notes, writing artifacts and guides",
     ToolPosture::DocsOnly},
    {"auditor", "\u2713", "#39d98a",
     "code review, finding bugs, security analysis, correctness and edge cases", ToolPosture::ReadOnly},
    {"scout", "\u27B3", "#e06ad1",
     "exploring the codebase, research, finding things, investigating how code works", ToolPosture::ReadWeb},
}};

// Must repeat the first column of `kClassTable` in the same order, because the reader uses a
// position found here as a class index. A word changed in the table alone would be written by
// `agent_json` and then refused on reading.
constexpr std::array<std::string_view, 5> kClassWords = {"architect", "engineer", "scribe", "auditor",
                                                         "scout"};

// The views point at string literals, so they stay valid for the whole program.
struct DefaultMember {
  std::string_view id;
  std::string_view name;
  AgentClass agent_class;
  std::vector<std::string_view> loadout;
  std::string_view expertise;
};

// Built once on the first call; initialisation of a function-local static is thread-safe, and the
// returned reference stays valid. The order is the team order and has to match `kDefaultAgentIds`,
// which is kept by hand in the header.
const std::vector<DefaultMember>& default_members() {
  static const std::vector<DefaultMember> members = {
      {"agt_lead",
       "Lead",
       AgentClass::Engineer,
       {"start-feature", "finish-pr"},
       "team lead + orchestrator \u2014 the default agent you talk to. Handles any software task and ROUTES "
       "work "
       "across the team: fans out parallel research to specialists (Delegate), hands a mission to the right "
       "specialist to take over when needed (Handoff), and applies edits itself. Coding, design, planning, "
       "review, research, docs."},
      {"agt_architect",
       "Architect",
       AgentClass::Architect,
       {"start-feature"},
       "system design, architecture, tradeoffs, planning, decomposing work into steps and acceptance "
       "criteria. "
       "Full tools by default \u2014 can plan and implement end-to-end when selected."},
      {"agt_engineer",
       "Engineer",
       AgentClass::Engineer,
       {"start-feature", "fix-test"},
       "implementing features, writing and refactoring code, fixing bugs and failing tests. Full tools "
       "\u2014 "
       "takes over handed-off missions and applies the edits to completion."},
      {"agt_reviewer",
       "Reviewer",
       AgentClass::Auditor,
       {"review-pr"},
       "code review, finding bugs, security analysis, correctness, edge cases, regressions. Read-only \u2014 "
       "reviews and reports; a strong parallel-swarm worker."},
      {"agt_scribe",
       "Scribe",
       AgentClass::Scribe,
       {"generate-report"},
       "documentation, changelogs, release notes, reports, guides and written artifacts. Writes prose, not "
       "code; no shell."},
      {"agt_scout",
       "Scout",
       AgentClass::Scout,
       {},
       "exploring the codebase, research, investigating how code works, and reading the web. Read + web "
       "\u2014 the ideal parallel-swarm worker for breadth-first research."},
  };
  return members;
}

// Maps the word's position to the enumerator: "scribe" is at 2, and `kAgentClasses[2]` is
// `Scribe`. On an error `out` keeps its old value.
Status read_agent_class(const record::Node& node, AgentClass& out) {
  auto index = record::read_variant_name(node, kClassWords);
  if (!index) return std::move(index).error();
  out = kAgentClasses[*index];
  return ok();
}

// Null has to be accepted because `agent_json` writes an absent override as null.
Status read_posture_override(const record::Node& node, std::optional<ToolPosture>& out) {
  if (node.is_null()) {
    out.reset();
    return ok();
  }
  // Read into a local first, so a failed read leaves `out` as it was.
  ToolPosture posture{};
  Status st = roster_store::read_tool_posture(node, posture);
  if (st) out = posture;
  return st;
}

// The lambdas and field entries refer to `agent`, so the list is only good within this call. The
// five required members decide which files can be read at all: a key added later as required would
// make every file written without it fail, while an optional one lets such files load.
Status read_agent(const record::Node& node, Agent& agent) {
  using record::optional;
  using record::Presence;
  using record::required;
  const record::Field fields[] = {
      required("id", agent.id),
      required("displayName", agent.display_name),
      {"class", Presence::Required,
       [&](const record::Node& n) { return read_agent_class(n, agent.agent_class); }},
      required("color", agent.color),
      required("sigil", agent.sigil),
      optional("expertise", agent.expertise),
      optional("loadout", agent.loadout),
      optional("model", agent.model),
      optional("runs", agent.runs),
      {"postureOverride", Presence::Optional,
       [&](const record::Node& n) { return read_posture_override(n, agent.posture_override); }},
  };
  return record::read_struct(node, "struct Agent", fields);
}

Status read_agent_list(const record::Node& node, std::vector<Agent>& out) {
  if (!node.is_array()) return record::invalid_type(node, "a sequence");
  // Agents gather in a local list and reach `out` only when every one was read, so an error in the
  // third of four entries leaves `out` unchanged.
  std::vector<Agent> agents;
  agents.reserve(node.items.size());
  for (const record::Node& item : node.items) {
    Agent agent;
    if (auto status = read_agent(item, agent); !status) return status;
    agents.push_back(std::move(agent));
  }
  out = std::move(agents);
  return ok();
}

// Follows the field order of `Agent`, which is the key order in the file. A field added to `Agent`
// needs a line here and an entry in `read_agent`, or its value is lost on the next save.
Json agent_json(const Agent& agent) {
  Json out = Json::object();
  out["id"] = agent.id;
  out["displayName"] = agent.display_name;
  out["class"] = std::string(to_string(agent.agent_class));
  out["color"] = agent.color;
  out["sigil"] = agent.sigil;
  out["expertise"] = agent.expertise;
  out["loadout"] = agent.loadout;
  // Both arms are made `Json` so that the conditional has a single type.
  out["model"] = agent.model ? Json(*agent.model) : Json(nullptr);
  out["runs"] = agent.runs;
  out["postureOverride"] =
      agent.posture_override ? Json(std::string(to_string(*agent.posture_override))) : Json(nullptr);
  return out;
}

}  // namespace

std::string_view to_string(AgentClass agent_class) { return builtin_class_info(agent_class).stored; }

// Compares with the class table's own words rather than `kClassWords`. "Scout" with a capital or
// an empty text gives none.
std::optional<AgentClass> parse_agent_class(std::string_view text) {
  for (AgentClass c : kAgentClasses) {
    if (to_string(c) == text) return c;
  }
  return std::nullopt;
}

// The value is used directly as an index, so it must be one of the five enumerators. The reference
// is to static data and never dangles.
const AgentClassInfo& builtin_class_info(AgentClass agent_class) {
  return kClassTable[static_cast<std::size_t>(agent_class)];
}

Result<AgentsFile> parse_agents_file(std::string_view text) {
  auto node = roster_store::parse_store_json(text);
  if (!node) return std::move(node).error();
  // Starts with the defaults, so the document `{}` gives version 1 and no agents. The version
  // found is handed to the caller without being compared with anything here.
  AgentsFile file;
  const record::Field fields[] = {
      record::optional("schemaVersion", file.schema_version),
      {"agents", record::Presence::Optional,
       [&](const record::Node& n) { return read_agent_list(n, file.agents); }},
  };
  if (auto status = record::read_struct(*node, "struct AgentsFile", fields); !status) {
    return std::move(status).error();
  }
  return file;
}

std::string agents_file_text(const std::vector<Agent>& agents, bool final_line_feed) {
  Json doc = Json::object();
  doc["schemaVersion"] = 1;
  // Starts as an array so that an empty roster is still written as a list, which `read_agent_list`
  // requires.
  Json list = Json::array();
  for (const Agent& agent : agents) list.push_back(agent_json(agent));
  doc["agents"] = std::move(list);
  std::string text = dump_json(doc, 2);
  if (final_line_feed) text.push_back('\n');
  return text;
}

// Copies the class texts into the agent, so a later change to the table does not alter agents
// already made. A name of white space alone gives an empty display name, not an error.
Agent new_agent(std::string_view name, AgentClass agent_class, std::vector<std::string> loadout) {
  const AgentClassInfo& info = builtin_class_info(agent_class);
  Agent agent;
  agent.id = "agt_" + new_uuid_v4();
  agent.display_name = std::string(trim_unicode(name));
  agent.agent_class = agent_class;
  agent.color = std::string(info.color);
  agent.sigil = std::string(info.sigil);
  agent.expertise = std::string(info.default_expertise);
  agent.loadout = std::move(loadout);
  return agent;
}

std::vector<Agent> default_team() {
  std::vector<Agent> team;
  for (const DefaultMember& member : default_members()) {
    // `new_agent` supplies the colour and sigil of the class, so Lead and Engineer, both of class
    // Engineer, look the same. The class expertise and the random id it sets are replaced below.
    Agent agent = new_agent(member.name, member.agent_class,
                            std::vector<std::string>(member.loadout.begin(), member.loadout.end()));
    agent.expertise = std::string(member.expertise);
    // The fixed id makes the member recognisable in every workspace and lets
    // `default_team_expertise` find it again.
    agent.id = std::string(member.id);
    team.push_back(std::move(agent));
  }
  return team;
}

// Ids stay random here, unlike in `default_team`, so these agents can join a roster that already
// holds the fixed ids. Their loadouts are empty.
std::vector<Agent> premade_specialists() {
  std::vector<Agent> agents = {
      new_agent("Architect", AgentClass::Architect, {}), new_agent("Engineer", AgentClass::Engineer, {}),
      new_agent("Reviewer", AgentClass::Auditor, {}),    new_agent("Scribe", AgentClass::Scribe, {}),
      new_agent("Scout", AgentClass::Scout, {}),
  };
  // Index 2 is the Reviewer in the list above, so reordering that list means changing this index.
  // The other four keep their class expertise.
  agents[2].expertise = "code review, finding bugs, security analysis, correctness, edge cases, regressions";
  return agents;
}

// These texts are separate from `default_members()`: editing a current expertise there does not
// change what is returned here.
std::optional<std::string_view> superseded_default_expertise(std::string_view agent_id) {
  if (agent_id == "agt_architect") {
    return "system design, architecture, tradeoffs, planning, decomposing work into steps and acceptance "
           "criteria. Read-only \u2014 plans the approach, then hands the build off to an engineer.";
  }
  if (agent_id == "agt_scribe") {
    return "documentation, commit messages, changelogs, reports, writing artifacts and guides. Docs-only.";
  }
  return std::nullopt;
}

// Matches the whole id, so an agent with a random "agt_" id gets none. The view points at a
// literal and outlives the call.
std::optional<std::string_view> default_team_expertise(std::string_view agent_id) {
  for (const DefaultMember& member : default_members()) {
    if (member.id == agent_id) return member.expertise;
  }
  return std::nullopt;
}

}  // namespace mossvane
