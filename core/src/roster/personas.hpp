// The per-user personas library: agent definitions that outlive a workspace,
// kept in "personas.json" in the per-user configuration folder (the same
// document as "agents.json", without a final line feed) and identified by
// their display name (exact, case-sensitive).
//
// Threads: any worker thread; no locks (the agents tab's save is the only
// writer). Failures: loading never fails (no folder, a missing or broken
// file: an empty library); saving gives an error text, and refuses to
// replace a library file it could not read.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "roster/agent.hpp"
#include "store/paths.hpp"

namespace mossvane {

inline constexpr const char* kPersonasFileName = "personas.json";
inline constexpr const char* kNoConfigDirAvailableMessage = "No config dir available.";

// app_config_dir / "personas.json", or none without a configuration folder.
std::optional<std::filesystem::path> personas_path(const PathEnvironment& env = process_environment());

std::vector<Agent> load_personas(const PathEnvironment& env = process_environment());

// Adds `agent` at the end of the library, removing every persona with the same
// display name first. Fails with "No config dir available." without a
// configuration folder, with the folder or write error's text, and (writing
// nothing) when an existing library file cannot be read.
Status save_persona(const Agent& agent, const PathEnvironment& env = process_environment());

}  // namespace mossvane
