// Agent classes and tool postures: the per-workspace class configuration in
// "agent-classes.json" (beside "agents.json" in the brain folder of
// `brain_root`), loaded with the built-in table as fallback, and the
// resolution of an agent's effective tool posture, which the tool gate
// enforces for the agent's runs.
//
// Loading never fails: any defect of the file makes all five classes fall
// back to the built-ins at once. The posture functions read the file on every
// call, so an edit saved by the class defaults editor takes effect at the
// next resolution.
//
// Threads: any worker thread (reads retry with short sleeps). No locks.
// Failures: the writers give error texts; nothing else fails.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "catalog/names.hpp"
#include "roster/agent.hpp"

namespace mossvane {

inline constexpr const char* kAgentClassesFileName = "agent-classes.json";

// One class's configuration. Field order is the key order in the file.
struct AgentClassConfig {
  std::string slug;                              // "slug": the class's stored word
  std::string display_name;                      // "displayName"
  std::string default_expertise;                 // "defaultExpertise"
  std::string color;                             // "color"
  std::string sigil;                             // "sigil"
  ToolPosture tool_posture = ToolPosture::Full;  // "toolPosture"
  bool operator==(const AgentClassConfig&) const = default;
};

// brain_dir(brain_root) / "agent-classes.json".
std::filesystem::path agent_classes_file_path(const std::filesystem::path& brain_root);

// The class's row of the built-in table; slug and display name are both the
// stored word.
AgentClassConfig builtin_agent_class_config(AgentClass agent_class);

// `config` filed under `agent_class`: the slug becomes the class's word, and
// each of display name, default expertise, colour and sigil is its trimmed
// text, or the built-in text when that is blank. The posture stays.
AgentClassConfig normalize_agent_class_config(AgentClass agent_class, const AgentClassConfig& config);

// The five configurations in class index order (architect, engineer, scribe,
// auditor, scout), normalised. Never fails.
std::array<AgentClassConfig, 5> load_agent_classes(const std::filesystem::path& brain_root);

// The configuration of one class (reads the file on every call).
AgentClassConfig find_agent_class_config(const std::filesystem::path& brain_root, AgentClass agent_class);

// Writes all five classes (given ones normalised, later ones for a class
// replacing earlier ones, configs with an unknown slug ignored, missing
// classes built-in), members in ascending slug order. Refuses, writing
// nothing, when the current file exists but cannot be read.
Status save_agent_classes(const std::filesystem::path& brain_root,
                          const std::vector<AgentClassConfig>& configs);

// Writes the five built-in configurations. A file that cannot be read is
// first kept as "agent-classes.json.bad"; when that copy fails nothing is
// written.
Status reset_agent_classes(const std::filesystem::path& brain_root);

// The override when set (no file read); otherwise the class's configured
// posture.
ToolPosture effective_tool_posture(const std::filesystem::path& brain_root, AgentClass agent_class,
                                   std::optional<ToolPosture> posture_override);

// True when the posture admits "Bash" (or no shell is needed) and admits
// "Edit" (or no edit is needed).
bool posture_allows_bash_or_edit(bool needs_shell, bool needs_edit, ToolPosture posture);

// Whether the effective posture admits both "Edit" and "Bash".
bool can_edit_and_run_shell(const std::filesystem::path& brain_root, AgentClass agent_class,
                            std::optional<ToolPosture> posture_override);

// The document's text for five configurations (in any order): "schemaVersion"
// 1, "classes" in ascending slug order, two-space indent, one final line
// feed.
std::string agent_classes_file_text(const std::array<AgentClassConfig, 5>& configs);

}  // namespace mossvane
