// The agent roster's records: the five agent classes and their built-in
// table, one roster member (`Agent`), the document of "agents.json" and
// "personas.json" (`AgentsFile`) with its reader and writer, the making of a
// new agent, the six-member default team and the five premade specialists.
//
// Pure functions over values: any thread. Reading a document gives an error
// that says what is wrong with it; nothing else here fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "catalog/names.hpp"

namespace mossvane {

// Stored as a lower-case word; the enumerator order is the class index used
// by every table.
enum class AgentClass : std::uint8_t { Architect, Engineer, Scribe, Auditor, Scout };

inline constexpr std::array<AgentClass, 5> kAgentClasses = {
    AgentClass::Architect, AgentClass::Engineer, AgentClass::Scribe, AgentClass::Auditor, AgentClass::Scout};

// "architect", "engineer", "scribe", "auditor", "scout". This word is also the
// class's label on agent cards and on the phone.
std::string_view to_string(AgentClass agent_class);
// Exactly one of the five words (case-sensitive).
std::optional<AgentClass> parse_agent_class(std::string_view text);

// One row of the built-in class table.
struct AgentClassInfo {
  std::string_view stored;
  std::string_view sigil;
  std::string_view color;
  std::string_view default_expertise;
  ToolPosture default_posture;
};
const AgentClassInfo& builtin_class_info(AgentClass agent_class);

// One roster member. Field order is the key order in the file.
struct Agent {
  std::string id;                                 // "id"
  std::string display_name;                       // "displayName"
  AgentClass agent_class = AgentClass::Engineer;  // "class"
  std::string color;                              // "color", "#rrggbb", not validated
  std::string sigil;                              // "sigil"
  std::string expertise;                          // "expertise"
  std::vector<std::string> loadout;               // "loadout": skill slugs
  std::optional<std::string> model;               // "model": null means the run's default
  std::uint32_t runs = 0;                         // "runs": completed runs
  std::optional<ToolPosture> posture_override;    // "postureOverride"
  bool operator==(const Agent&) const = default;
};

// The document of "agents.json" and "personas.json".
struct AgentsFile {
  std::uint32_t schema_version = 1;
  std::vector<Agent> agents;
};

// Reads a whole document. Unreadable as a whole (an error) when it is not
// JSON, when anything but white space follows it, when any object holds a
// key twice, or when any agent lacks "id", "displayName", "class", "color" or
// "sigil", names a class or posture outside the known words, or holds a
// value of the wrong type. Unknown keys are ignored; "schemaVersion" defaults
// to 1 and "agents" to an empty list.
Result<AgentsFile> parse_agents_file(std::string_view text);

// The document with "schemaVersion" 1 and the agents, every key of every
// agent written (an absent model or override as null), pretty-printed with a
// two-space indent; `final_line_feed` appends one "\n".
std::string agents_file_text(const std::vector<Agent>& agents, bool final_line_feed);

// A fresh agent: id "agt_" + a random v4 UUID, the name trimmed of white
// space, colour, sigil and expertise from the built-in class table, no
// model, 0 runs, no override. Touches no file.
Agent new_agent(std::string_view name, AgentClass agent_class, std::vector<std::string> loadout);

// The fixed ids of the default team, in team order.
inline constexpr std::array<std::string_view, 6> kDefaultAgentIds = {
    "agt_lead", "agt_architect", "agt_engineer", "agt_reviewer", "agt_scribe", "agt_scout"};
// The agent the operator talks to by default.
inline constexpr std::string_view kLeadAgentId = "agt_lead";

// Lead, Architect, Engineer, Reviewer, Scribe, Scout with their fixed ids.
std::vector<Agent> default_team();
// Architect, Engineer, Reviewer, Scribe, Scout, each with a fresh id.
std::vector<Agent> premade_specialists();

// The expertise that earlier versions stored for "agt_architect" and
// "agt_scribe", which opening a workspace replaces; none for other ids.
std::optional<std::string_view> superseded_default_expertise(std::string_view agent_id);
// The current default-team expertise of a fixed id; none for other ids.
std::optional<std::string_view> default_team_expertise(std::string_view agent_id);

}  // namespace mossvane
