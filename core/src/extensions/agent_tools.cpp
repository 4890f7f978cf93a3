/*
 * Turns the tools of a project's extensions into function definitions for a model request,
 * resolves a requested name back to its binding, and checks or records trust in a manifest.
 * Offering and lookup read the same list and share one length test, so they agree on which names
 * are too long. Checking and recording trust must build the record's kind in the same way, or a
 * saved record would not be found again.
 */
#include "extensions/agent_tools.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "store/trust_store.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The record's kind names the folder, so two extensions of one project keep
// records of their own.
std::string trust_kind(const fs::path& extension_dir) {
  // "/p/.mossvane/extensions/review" gives "extension:review". A path ending in a slash has an
  // empty file name, so the folder must come without one.
  return "extension:" + extension_dir.lexically_normal().filename().string();
}

// Counts bytes; a name of exactly 64 still fits.
bool name_fits(const ExtensionToolBinding& binding) { return binding.name.size() <= kExposedToolNameMax; }

}  // namespace

Json extension_tool_definition(const ExtensionToolBinding& binding) {
  Json parameters = Json::object();
  parameters["type"] = "object";
  // Set explicitly so that it is written as `{}`; a default-constructed value would be written as
  // null.
  parameters["properties"] = Json::object();
  Json function = Json::object();
  function["name"] = binding.name;
  function["description"] =
      fmt::format("{} (project extension `{}`)", binding.description, binding.extension_id);
  function["parameters"] = std::move(parameters);
  Json definition = Json::object();
  definition["type"] = "function";
  definition["function"] = std::move(function);
  return definition;
}

std::vector<Json> build_extension_tool_definitions(const fs::path& brain_root, bool plan_mode) {
  std::vector<Json> out;
  for (const ExtensionToolBinding& binding : list_project_extension_tools(brain_root)) {
    // Tested before the name's length, so plan mode drops an over-long run-command tool without a
    // log line.
    if (plan_mode && std::holds_alternative<RunCommandAction>(binding.action)) continue;
    if (!name_fits(binding)) {
      logf(LogPrefix::Mossvane, "extension tool {} left out: its name is longer than {} characters",
           binding.name, kExposedToolNameMax);
      continue;
    }
    out.push_back(extension_tool_definition(binding));
  }
  return out;
}

std::optional<ExtensionToolBinding> find_extension_tool(const fs::path& brain_root, std::string_view name) {
  const std::string_view wanted = trim_unicode(name);
  // Turns away names without the prefix before any disk access.
  if (!wanted.starts_with("ext__")) return std::nullopt;
  for (ExtensionToolBinding& binding : list_project_extension_tools(brain_root)) {
    // Moving out of the element is fine because the list is a temporary that ends with this loop.
    if (binding.name == wanted && name_fits(binding)) return std::move(binding);
  }
  return std::nullopt;
}

std::string unknown_extension_tool_text(std::string_view name) {
  return fmt::format(
      "Unknown tool: {}. Project extensions contribute `ext__<id>__<name>` only from `.mossvane/extensions`.",
      name);
}

bool extension_is_trusted(const fs::path& brain_root, const ExtensionToolBinding& binding) {
  // Uses the hash stored in the binding, so the answer concerns the manifest the action was read
  // from, not what is on disk by now.
  return is_trusted(trust_kind(binding.dir), brain_root, binding.manifest_sha256);
}

bool extension_folder_trusted(const fs::path& brain_root, const fs::path& extension_dir,
                              std::string_view manifest_sha256) {
  // An empty hash stands for no manifest and counts as untrusted without a look at the store.
  return !manifest_sha256.empty() && is_trusted(trust_kind(extension_dir), brain_root, manifest_sha256);
}

Status trust_extension(const fs::path& brain_root, const fs::path& extension_dir,
                       std::string_view manifest_sha256) {
  return record_trust(trust_kind(extension_dir), brain_root, manifest_sha256);
}

Result<fs::path> trust_extension_folder(const fs::path& extension_dir) {
  std::error_code ec;
  // If the absolute path cannot be made, the result is an empty path, which the folder-name check
  // below rejects.
  fs::path dir = fs::absolute(extension_dir, ec).lexically_normal();
  // A trailing slash survives normalization and leaves an empty file name; the parent path is then
  // the same folder without the slash.
  if (!dir.has_filename()) dir = dir.parent_path();
  const fs::path extensions = dir.parent_path();
  // From "/p/.mossvane/extensions/review" the steps upward are "extensions", ".mossvane" and the
  // project "/p".
  const fs::path project = extensions.parent_path().parent_path();
  if (extensions.filename() != "extensions" || extensions.parent_path().filename() != ".mossvane") {
    return fail_text(
        fmt::format("{} is not a project extension folder (expected <project>/.mossvane/extensions/<name>)",
                    dir.string()));
  }
  // The first tool found in this folder is enough, because the hash covers the whole manifest and
  // not a single tool.
  for (const ExtensionToolBinding& binding : list_project_extension_tools(project)) {
    if (binding.dir.lexically_normal() != dir) continue;
    if (Status saved = trust_extension(project, dir, binding.manifest_sha256); !saved) return saved.error();
    return project;
  }
  // Reached only when no tool came from this folder. Loading again tells a manifest that fails to
  // load, reported under its folder name, from one that loads but offers no agent tools.
  const ExtensionLoad load = load_extension_folder(extensions, ExtensionScope::Project);
  for (const ExtensionLoadError& error : load.errors) {
    if (error.label == dir.filename().string()) {
      return fail_text(fmt::format("{} does not load: {}", dir.string(), error.message));
    }
  }
  return fail_text(fmt::format("{} has no agent tools to trust", dir.string()));
}

std::string extension_untrusted_text(const ExtensionToolBinding& binding, std::string_view command) {
  // The command is redacted before it enters the text, and the folder appears twice so that the
  // suggested command can be copied whole.
  return fmt::format(
      "The project extension `{}` ({}) is not trusted on this machine, and nobody is here to approve its "
      "command:\n$ {}\nTrust it by answering its question in the window, or run `mossvane-headless "
      "ext-trust {}`.",
      binding.extension_id, binding.dir.string(), redact_secrets(command), binding.dir.string());
}

}  // namespace mossvane
