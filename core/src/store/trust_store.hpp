// Per-user trust records for things a repository provides that would run
// code or approve work on the operator's behalf (command allowlist entries,
// hooks, MCP stdio servers, extension commands, ...). A record says: in this
// workspace (its canonical path), content with this SHA-256 of this kind was
// accepted by the operator. Content that changed no longer matches, so the
// operator is asked again.
//
// The records live in "trust.json" in the per-user configuration folder,
// written atomically with mode 0600. A file that cannot be read as a record
// list is never written over: it is kept as "trust.json.bad" (and logged)
// before a fresh list is written.
//
// Threads: any thread; one process-wide lock serialises readers and writers
// of the file. Calls touch the disk: not for the interface thread. Lookups
// answer false on any failure; writes return the error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mossvane {

inline constexpr const char* kTrustFileName = "trust.json";

// Whether `kind` content with this SHA-256 (lower-case hex) is trusted for
// the workspace.
bool is_trusted(std::string_view kind, const std::filesystem::path& workspace, std::string_view sha256_hex);

// Records the content as trusted, replacing an earlier record of the same
// kind and workspace.
Status record_trust(std::string_view kind, const std::filesystem::path& workspace,
                    std::string_view sha256_hex);

// Removes the record of that kind and workspace (no error when there is none).
Status revoke_trust(std::string_view kind, const std::filesystem::path& workspace);

// The workspace's key in the records: its canonical path, or the absolute
// normal form when it cannot be made canonical.
std::string trust_workspace_key(const std::filesystem::path& workspace);

}  // namespace mossvane
