// The writing tools' path rules: the documents-only posture and the
// protected paths.
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "catalog/names.hpp"
#include "store/path_within.hpp"
#include "store/paths.hpp"
#include "tools/args.hpp"
#include "tools/files/docs_path.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> relative_components(const fs::path& base, const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path.lexically_relative(base)) {
    if (!part.empty() && part != ".") out.push_back(part.string());
  }
  return out;
}

// A skill's instructions ("<state folder>/skills/.../SKILL.md", the team's
// folder included): later runs load them as instructions, so only the skill
// tools, which validate and register them, write them.
bool is_skill_file(const std::vector<std::string>& parts) {
  if (parts.size() < 4 || (parts[0] != kWorkspaceStateDirName && parts[0] != kTeamBrainDirName)) return false;
  return parts[1] == "skills" && ascii_iequal(parts.back(), "SKILL.md");
}

// Control files the product reads to decide what runs and what is allowed:
// hooks, MCP servers, the command allowlist, extensions, checkpoints, skills
// and the brain (missions, roster, postures). A model steered by injected
// text must not be able to write them with the generic file tools.
bool is_control_entry(const std::vector<std::string>& parts) {
  if (is_skill_file(parts)) return true;
  if (parts.size() < 2 || parts[0] != kWorkspaceStateDirName) return false;
  const std::string& entry = parts[1];
  if (entry == "brain") {
    // Artifacts are documents the agents are meant to write.
    return !(parts.size() >= 4 && parts[2] == "artifacts");
  }
  return entry == "hooks.json" || entry == "mcp.json" || entry == "agent" || entry == "extensions" ||
         entry == "checkpoints";
}

std::optional<std::string> refusal_for(const std::vector<std::string>& parts, std::string_view shown) {
  for (const auto& part : parts) {
    if (part == ".git") {
      return "Refused: " + std::string(shown) +
             " is inside a .git folder; the file tools do not write git's own files (hooks, config, "
             "objects).";
    }
  }
  if (is_control_entry(parts)) {
    return "Refused: " + std::string(shown) + " is a product control file (" + parts[0] + "/" + parts[1] +
           "); the file tools do not write it (the product changes it through its own tools).";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> protected_path_refusal(const ToolContext& context, const fs::path& resolved,
                                                  std::string_view shown) {
  std::vector<fs::path> roots = {context.workspace_root};
  if (!context.brain_root.empty()) roots.push_back(context.brain_root);
  for (const auto& root : roots) {
    std::error_code ec;
    fs::path real = fs::canonical(root, ec);
    if (ec) real = normalize_path_lexically(root);
    if (!path_is_within(real, resolved)) continue;
    if (auto refusal = refusal_for(relative_components(real, resolved), shown)) return refusal;
  }
  return std::nullopt;
}

std::optional<std::string> check_write_target(const ToolContext& context, std::string_view canonical_tool,
                                              std::string_view path) {
  if (context.tool_posture && posture_limits_writes_to_docs(*context.tool_posture, canonical_tool)) {
    auto docs = is_docs_path(context.workspace_root, path);
    if (!docs) return docs.error().text();
    if (!*docs) {
      return "Refused: this agent's tool posture (" +
             std::string(posture_message_form(*context.tool_posture)) +
             ") may only write docs or artifact files, not " + std::string(path) + ".";
    }
  }
  auto resolved = resolve_workspace_path(context.workspace_root, path);
  if (!resolved) return resolved.error().text();
  return protected_path_refusal(context, *resolved, path);
}

}  // namespace mossvane
