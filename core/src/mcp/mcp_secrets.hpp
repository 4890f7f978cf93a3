// The operator's MCP secrets: values that MCP server definitions refer to
// as "${secret:NAME}". Each lives in the secret store under "mcp:" + NAME;
// the secret "mcp:__index" lists the names (the store cannot be
// enumerated). Also the one-time move of the former plain file
// "mcp-secrets.json", the check of names the operator types, and the
// overview of which servers refer to which secrets.
//
// Threads: any worker thread; never the interface thread (the secret store
// may wait on the credential store). Store, delete and list hold the
// process-wide MCP secrets lock, taken before the secrets-file lock and
// never inside it.
//
// Failures: error texts in Error::message ("secret name is empty", the
// validation texts, or the secret store's texts).
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

inline constexpr const char* kMcpSecretPrefix = "mcp:";
inline constexpr const char* kMcpSecretIndexName = "mcp:__index";
// The one name an operator secret may not have: "mcp:" + it is the index.
inline constexpr const char* kMcpSecretIndexSuffix = "__index";
inline constexpr const char* kLegacyMcpSecretsFileName = "mcp-secrets.json";
inline constexpr std::size_t kMaxSecretNameBytes = 64;

// The MCP secrets lock. `read_mcp_secret` and the MCP client hold it while
// they migrate and read.
std::mutex& mcp_secrets_mutex();

// "mcp:" + name (as given).
std::string mcp_secret_key(std::string_view name);

// The parsed index (empty when absent or not a JSON array of texts). No lock.
std::vector<std::string> list_mcp_secret_names();

// Under the lock: the legacy migration, then the index.
std::vector<std::string> list_mcp_secrets();

// Writes the index as a compact JSON array ("[]" when empty).
Status save_mcp_secret_index(const std::vector<std::string>& names);

// Stores the value under the trimmed name and lists the name in the index.
// The value is kept as given. Refuses an empty name and the index's name.
Status store_secret(const std::string& name, const std::string& value);

// Deletes the secret of the name exactly as given and drops it from the
// index (writing the index only when it changed).
Status delete_mcp_secret(const std::string& name);

// Moves the secrets of the former plain file "mcp-secrets.json" (in the
// configuration folder) into the store and the index, then deletes the
// file. The caller holds the MCP secrets lock. A file that is not a JSON
// object of texts is kept as "mcp-secrets.json.bad" (mode 0600) instead.
void migrate_mcp_secrets_file();

// The trimmed name, or "name is empty", "name is too long", "name must be
// letters, digits, _ or -", "name is reserved".
Result<std::string> validate_secret_name(std::string_view text);

struct SecretsOverviewServer {
  std::string name;
  std::string transport;  // "http" or "stdio"
  std::string target;     // http: the URL; stdio: command and arguments
  std::vector<std::string> referenced;
  std::vector<std::string> missing;
  std::size_t tool_count = 0;
  bool enabled = true;
};

struct SecretsOverviewName {
  std::string name;
  bool stored = false;
};

struct SecretsOverview {
  std::vector<SecretsOverviewServer> servers;
  std::vector<SecretsOverviewName> secrets;
  std::optional<std::string> load_error;
};

// Every server of the root's mcp.json with the secrets it refers to and
// those not stored, plus every stored or referenced name.
SecretsOverview build_secrets_overview(const std::filesystem::path& root);

}  // namespace mossvane
