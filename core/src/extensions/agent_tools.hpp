// The one source of the project extensions' agent tools: the function-tool
// definitions a model request offers, the lookup of an exposed name, and
// the per-user trust record a run-command tool needs before its command
// runs unasked.
//
// Both the definitions and the lookup read the extensions of the operator's
// project (`brain_root`) from disk on every call, so an edited manifest
// counts from the next request, and a mission in a worktree sees the same
// tools as its operator. A tool whose exposed name is longer than providers
// accept (64 characters) is neither offered nor found.
//
// Trust: a record per extension folder, keyed by the canonical project and
// the SHA-256 of the manifest bytes the binding was read from; any edit of
// "extension.json" asks again.
//
// Threads: any worker thread (reads the disk; the trust calls read and
// write the per-user trust file). Failures: the lists are empty and the
// lookup none when nothing loads; trust checks count an unreadable store as
// "not trusted"; `trust_extension_folder` returns the reason it could not.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "extensions/registry.hpp"

namespace mossvane {

inline constexpr std::size_t kExposedToolNameMax = 64;

// {"type": "function", "function": {name, description (with the extension
// id), empty parameter schema}}.
Json extension_tool_definition(const ExtensionToolBinding& binding);

// One definition per offered binding, in list order; plan mode leaves out
// the run-command tools. A name that is too long is left out with a log line.
std::vector<Json> build_extension_tool_definitions(const std::filesystem::path& brain_root, bool plan_mode);

// The binding whose exposed name equals the trimmed name exactly.
std::optional<ExtensionToolBinding> find_extension_tool(const std::filesystem::path& brain_root,
                                                        std::string_view name);

// "Unknown tool: <name>. Project extensions contribute ..." for a name no
// project extension offers.
std::string unknown_extension_tool_text(std::string_view name);

// Whether the binding's manifest, as read, is trusted for the project.
bool extension_is_trusted(const std::filesystem::path& brain_root, const ExtensionToolBinding& binding);
// Whether the manifest with this SHA-256 of the extension folder is
// trusted for the project.
bool extension_folder_trusted(const std::filesystem::path& brain_root, const std::filesystem::path& extension_dir,
                              std::string_view manifest_sha256);
// Records the manifest with this SHA-256 (lower-case hex) of the extension
// folder as trusted for the project.
Status trust_extension(const std::filesystem::path& brain_root, const std::filesystem::path& extension_dir,
                       std::string_view manifest_sha256);
// Trusts the manifest now in a project extension folder
// ("<project>/.mossvane/extensions/<name>"), after checking that it loads;
// the project it belongs to.
Result<std::filesystem::path> trust_extension_folder(const std::filesystem::path& extension_dir);

// The refusal of an untrusted command with nobody to ask: the extension,
// its folder, the command (redacted) and how to trust it.
std::string extension_untrusted_text(const ExtensionToolBinding& binding, std::string_view command);

}  // namespace mossvane
