// The operator's trust in a workspace's hooks file. Trust lives with the
// operator, not in the repository: approving a workspace's hooks records a
// per-user trust record (store/trust_store.hpp) keyed by the canonical
// workspace path and the SHA-256 of the hooks file's exact bytes, together
// with the files inside the workspace that the hooks' commands name
// (store/command_files.hpp), so a rewritten `scripts/post.sh` is not run on
// the strength of an approval of `sh scripts/post.sh`. An
// `allowed: true` inside a cloned hooks file runs nothing by itself, and
// any change to the file asks again. Approving never rewrites the file, so
// the operator's switched-off hooks and unknown keys stay as they are.
//
// Threads: any thread but the interface thread (reads files and the trust
// records). Failures: an unreadable or invalid hooks file counts as no
// hooks (nothing to approve, nothing to run); recording an approval returns
// its error text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "tools/hooks/hooks.hpp"

namespace mossvane {

// The trust-record kind of an approved hooks file.
inline constexpr std::string_view kHooksTrustKind = "hooks";

// A hooks file as read once: its loaded form (the enabled hooks) and the
// SHA-256 (lower-case hex) the approval covers: the bytes it was parsed
// from and the files its commands name.
struct WorkspaceHooksDocument {
  HooksConfig config;
  std::string sha256;
};

// Reads and parses the hooks file of `root`; none when there is no file.
Result<std::optional<WorkspaceHooksDocument>> read_workspace_hooks(const std::filesystem::path& root);

// The document when it holds enabled hooks this user has not approved in
// this exact form; none otherwise (no file, unreadable, invalid, no enabled
// hook, or already trusted). The file's own `allowed` flag plays no part.
std::optional<WorkspaceHooksDocument> pending_hooks_approval(const std::filesystem::path& root);

// Records this user's approval of exactly the approved content. A file
// changed since it was shown stays unapproved (its digest differs).
Status allow_workspace_hooks(const std::filesystem::path& root, const WorkspaceHooksDocument& approved);
// The same, for a caller that kept only the shown document's SHA-256.
Status allow_workspace_hooks(const std::filesystem::path& root, std::string_view sha256);

// The hooks a run may use: the enabled hooks when this user trusts the
// file's current content, else none.
std::vector<HookDef> load_trusted_workspace_hooks(const std::filesystem::path& root);

// Whether the hooks file and the files its commands name are still what
// was approved (false when there is no file or no approval).
bool workspace_hooks_still_approved(const std::filesystem::path& root);

// What the approval question lists for each hook: its `hook_labels` label,
// with the command added for a named hook, so every hook shows what runs.
std::vector<std::string> hook_approval_labels(const std::vector<HookDef>& hooks);

}  // namespace mossvane
