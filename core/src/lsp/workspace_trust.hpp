// Whether language-server programs may be taken from inside a workspace
// (its "node_modules/.bin", a server binary checked into the repository)
// and may run the repository's own code. That is the operator's decision
// per workspace, kept as a per-user trust record of its own kind for the
// canonical workspace path; off unless recorded. Nothing in a repository
// can set it.
//
// Threads: the lookups read the per-user trust file: call them off the
// interface thread (the editor reads the flag once, on a job, and keeps it
// in memory). Lookups answer false on any failure; writes return the error.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "lsp/messages.hpp"

namespace mossvane::lsp {

inline constexpr std::string_view kLspWorkspaceBinariesTrustKind = "lsp-workspace-binaries";

bool lsp_workspace_binaries_trusted(const std::filesystem::path& workspace);
Status trust_lsp_workspace_binaries(const std::filesystem::path& workspace);
Status revoke_lsp_workspace_binaries(const std::filesystem::path& workspace);

// The worker options for a workspace: the defaults, with
// `allow_workspace_binaries` from the trust record.
LspWorkerOptions lsp_worker_options_for(const std::filesystem::path& workspace);

}  // namespace mossvane::lsp
