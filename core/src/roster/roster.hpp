// The workspace's team of agents, kept in "agents.json" in the brain folder
// of `brain_root` (the operator's project folder, never a mission worktree).
// `load_agent_roster` is the one reader for the whole application; writers
// are the agents tab, run bookkeeping (brain/agent_levels.hpp), workspace opening
// and the demo set-up.
//
// Reading is lenient: a missing or broken file reads as an empty roster.
// Writing is not: a writer never replaces a file it could not read, so a
// roster with one bad record is reported, not overwritten by the default
// team. `reset_default_team` (the operator's explicit reset) keeps such a
// file as "agents.json.bad" before it replaces it.
//
// Threads: any worker thread (file reads and writes retry with short sleeps;
// the interface thread reads the roster through its own cached copy). No lock
// is taken here except where said; a caller's read-change-write takes the
// brain write lock around the whole step.
//
// Failures: error texts (the failing file operation's message, or one that
// names the unreadable file); "Agent name must not be empty." is the only
// message of this module's own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "roster/agent.hpp"

namespace mossvane {

inline constexpr const char* kAgentsFileName = "agents.json";
inline constexpr const char* kAgentNameEmptyMessage = "Agent name must not be empty.";

// brain_dir(brain_root) / "agents.json".
std::filesystem::path agents_file_path(const std::filesystem::path& brain_root);

// The roster as stored; empty when the file is missing, unreadable, not
// UTF-8 or not a valid document. Never fails, never logs.
std::vector<Agent> load_agent_roster(const std::filesystem::path& brain_root);

// The roster for a writer: none when there is no file, the agents when it
// reads, an error (naming the file and the reason) when a file exists that
// cannot be read or parsed.
Result<std::optional<std::vector<Agent>>> read_agent_roster(const std::filesystem::path& brain_root);

// Replaces the whole file with `agents` (made by `ensure_brain_dir` first,
// then written through a temporary file and a rename). Refuses, writing
// nothing, when the current file exists but cannot be read: the caller's
// list was then built from an empty roster and would lose the operator's
// team.
Status save_agent_roster(const std::filesystem::path& brain_root, const std::vector<Agent>& agents);

// Called when a workspace opens: seeds the default team when there is no
// roster file, or when the file holds an empty roster; upgrades the expertise
// text that earlier versions stored for "agt_architect" and "agt_scribe".
// A file that cannot be read is left as it is and reported as an error; a
// failed save is an error.
Status ensure_default_roster(const std::filesystem::path& brain_root);

// Replaces the roster with the default team (members, run counts and
// overrides are lost). A file that cannot be read is first kept as
// "agents.json.bad"; when that copy fails nothing is written.
Status reset_default_team(const std::filesystem::path& brain_root);

// Appends a new agent of `agent_class` whose colour, sigil and expertise come
// from the workspace's class configuration ("agent-classes.json"), under the
// brain write lock. Fails with "Agent name must not be empty." for a blank
// name, and when the roster file cannot be read or written.
Result<Agent> add_roster_agent(const std::filesystem::path& brain_root, std::string_view name,
                               AgentClass agent_class, std::vector<std::string> loadout);

// The roster's writer without the readability check, for callers that have
// just read the file strictly under the brain write lock.
Status write_agent_roster(const std::filesystem::path& brain_root, const std::vector<Agent>& agents);

}  // namespace mossvane
