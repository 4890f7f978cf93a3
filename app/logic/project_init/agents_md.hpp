// The starter agent guide, "AGENTS.md" at the workspace root, composed from
// the read-only project scan and written only where none exists: the text
// goes to a temporary file in the root that is moved in without replacing
// anything, so an existing guide (or a link of that name, even a dangling
// one) is never written through, and a failed write leaves nothing behind
// that would block the next try. Control characters in scanned values
// become spaces, so a file name cannot break the guide's lines.
//
// `write_agents_md` reads and writes the disk: a job thread, never the
// interface. `compose_agents_md` and the notice texts are pure.
#pragma once

#include <filesystem>
#include <string>

#include "brain/project_scan.hpp"

namespace mossvane {

inline constexpr const char* kAgentsMdNoWorkspace =
    "Open a workspace before generating AGENTS.md. Use File -> Open Folder, then run Agent: Generate "
    "AGENTS.md "
    "again.";
inline constexpr const char* kAgentsMdGenerating =
    "Generating AGENTS.md from detected project files... Existing guides are never overwritten.";

std::string compose_agents_md(const ProjectSnapshot& scan);

struct AgentsMdOutcome {
  enum class Kind { Created, Exists, Failed };
  Kind kind = Kind::Failed;
  std::filesystem::path path;
  std::string error;  // Failed: the system's text
};

// Scans the root and writes its guide, unless one exists.
AgentsMdOutcome write_agents_md(const std::filesystem::path& root);

// The notice posted for an outcome.
std::string agents_md_notice(const AgentsMdOutcome& outcome);

}  // namespace mossvane
