#include "lsp/workspace_trust.hpp"

#include "base/hash.hpp"
#include "store/trust_store.hpp"

namespace mossvane::lsp {

namespace {

// The record trusts the workspace itself, so its content hash is that of
// the canonical path: a record made for one folder never matches another.
std::string workspace_digest(const std::filesystem::path& workspace) {
  return sha256_hex(trust_workspace_key(workspace));
}

}  // namespace

bool lsp_workspace_binaries_trusted(const std::filesystem::path& workspace) {
  return is_trusted(kLspWorkspaceBinariesTrustKind, workspace, workspace_digest(workspace));
}

Status trust_lsp_workspace_binaries(const std::filesystem::path& workspace) {
  return record_trust(kLspWorkspaceBinariesTrustKind, workspace, workspace_digest(workspace));
}

Status revoke_lsp_workspace_binaries(const std::filesystem::path& workspace) {
  return revoke_trust(kLspWorkspaceBinariesTrustKind, workspace);
}

LspWorkerOptions lsp_worker_options_for(const std::filesystem::path& workspace) {
  LspWorkerOptions options;
  options.allow_workspace_binaries = lsp_workspace_binaries_trusted(workspace);
  return options;
}

}  // namespace mossvane::lsp
