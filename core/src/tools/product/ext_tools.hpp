// The agent's extension tools: ExtCreate writes a starter extension and
// ExtInstall copies one in (a folder holding extension.json, or a zip
// share-pack), into the project's or the per-user extensions folder. The
// tools only write files; new extensions appear when the extensions are
// reloaded or the folder watcher sees them.
//
// Threads: a run's tool thread. Failures: the tools' texts.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/context.hpp"

namespace mossvane {

// The extensions folder a scope names ("" or "project", "global"; ASCII
// case ignored), created when missing.
Result<std::filesystem::path> extension_target_dir(const std::filesystem::path& root, std::string_view scope);

// A starter extension "dev.local.{slug}" in a new folder named by the slug.
Result<std::filesystem::path> create_extension_scaffold(const std::filesystem::path& extensions_dir,
                                                        std::string_view slug, std::string_view name,
                                                        std::string_view description);

// Where an install source is, and whether it lies outside the workspace.
// Absolute and relative sources pass the same check (joined to the root, an
// absolute one replacing it, links followed): a source outside installs
// only with the operator's answer.
struct ExtensionSource {
  std::filesystem::path path;
  bool outside_workspace = false;
};

// The source located; it must be a zip share-pack or hold extension.json.
Result<ExtensionSource> locate_extension_source(const std::filesystem::path& work_root,
                                                std::string_view source);

// The located source's path.
Result<std::filesystem::path> resolve_extension_source(const std::filesystem::path& work_root,
                                                       std::string_view source);

// Installs the resolved source into the extensions folder; the new folder.
Result<std::filesystem::path> install_extension_from_source(const std::filesystem::path& source,
                                                            const std::filesystem::path& extensions_dir);

ToolResult ext_create_tool(const Json& arguments, const ToolContext& context);
ToolResult ext_install_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
