// The extension list: reading every extension folder of the per-user and the
// workspace scope, reporting the broken ones, merging the two scopes (a
// project extension replaces a global one with the same id) and ordering the
// result by name; the enabled view lists derived from it; and the agent tools
// that project extensions declare, read straight from disk.
//
// Ids are compared byte for byte everywhere; names are ordered by their full
// Unicode lower-case form. Loading never fails as a whole: each problem is
// one `ExtensionLoadError` and everything else loads.
//
// Threads: the loaders touch only the disk and their arguments; any thread
// may call them (the window calls them on its interface thread, which is why
// a manifest is bounded in size).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions/manifest.hpp"

namespace mossvane {

inline constexpr std::size_t kManifestMaxBytes = 524'288;
inline constexpr std::string_view kExtensionFolderIsLink =
    "the extension folder is a symbolic link; only real folders are loaded";

enum class ExtensionScope : std::uint8_t { Global, Project };

struct LoadedExtension {
  Manifest manifest;
  std::filesystem::path dir;  // the extensions folder joined with the subfolder's name
  ExtensionScope scope = ExtensionScope::Global;
  // The SHA-256 (lower-case hex) of the manifest bytes it was read from:
  // what a trust record of the extension names.
  std::string manifest_sha256;
};

struct ExtensionLoadError {
  // The subfolder's name ("?" when it is not UTF-8), or the whole path of an
  // extensions folder that cannot be listed.
  std::string label;
  std::string message;
  bool operator==(const ExtensionLoadError&) const = default;
};

struct ExtensionLoad {
  std::vector<LoadedExtension> extensions;
  std::vector<ExtensionLoadError> errors;
};

// The extensions of one folder, ordered by lower-cased name (stable), and
// its errors in listing order. A missing folder gives nothing; a subfolder
// that is a symbolic link is not followed but reported.
ExtensionLoad load_extension_folder(const std::filesystem::path& folder, ExtensionScope scope);

// The workspace's extensions folder when it may be read: ".mossvane" is no
// symbolic link and the folder resolves inside the workspace. None otherwise
// or when it is not a directory.
std::optional<std::filesystem::path> readable_project_extensions_dir(const std::filesystem::path& root);

// Both scopes merged: the global folder (created when missing) and the
// workspace's, when one is open. Ordered by lower-cased name, ties by id;
// errors of the global folder first.
ExtensionLoad load_all_extensions(const std::optional<std::filesystem::path>& global_dir,
                                  const std::optional<std::filesystem::path>& workspace_root);

bool extension_enabled(std::string_view id, const std::vector<std::string>& disabled);

// One view of an enabled extension; valid until the list is replaced.
struct EnabledView {
  const LoadedExtension* extension = nullptr;
  const ViewContribution* view = nullptr;
};

// Views with a non-blank id and title, of placement `Panel` or `Dockable`.
std::vector<EnabledView> enabled_extension_views(const std::vector<LoadedExtension>& extensions,
                                                 const std::vector<std::string>& disabled);
std::vector<EnabledView> enabled_dockable_views(const std::vector<LoadedExtension>& extensions,
                                                const std::vector<std::string>& disabled);

// Letters and digits kept, every run of other characters one "_", none at
// either end; none when nothing is left.
std::optional<std::string> sanitize_tool_name_part(std::string_view text);

struct ExtensionToolBinding {
  std::string name;  // "ext__{id}__{tool}"
  std::string extension_id;
  std::string tool_name;    // trimmed
  std::string description;  // trimmed
  ExtAction action;
  // Where the binding came from, for a trust record: the extension folder
  // and the SHA-256 (hex) of the manifest bytes it was parsed from.
  std::filesystem::path dir;
  std::string manifest_sha256;
};

// The agent tools of the workspace's project extensions: "run-command" with
// a command or "invoke-mcp" with a server and tool, a usable name and a
// description; of two usable ones with one exposed name only the first
// counts. Read from disk on every call.
std::vector<ExtensionToolBinding> list_project_extension_tools(const std::filesystem::path& workspace_root);

}  // namespace mossvane
