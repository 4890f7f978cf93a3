// The guards the reading tools share:
// - `is_sensitive_file`: names that typically hold credentials (environment
//   files, SSH keys, package-registry and database password files, key
//   stores). `is_secret_path` applies it to the name the model gave and to
//   the real path it resolves to, so a link "notes.txt -> .env" is caught.
// - `resolve_external_path`: whether a path given to ReadExternal or
//   ExternalGlob (outside the workspace) is acceptable, and its canonical
//   form; `protected_external_path` keeps the product's own per-user
//   configuration and data folders and well-known credential files
//   (".git-credentials", gh's "hosts.yml", ".docker/config.json",
//   ".kube/config", anything in a ".ssh" folder) out of reach.
// - `is_network_path`, `display_path` / `external_path_label`.
//
// Threads: any. The per-user folders are looked up on each call.
// Failures: `resolve_external_path` returns the refusal text the tools show
// unchanged (every one begins "ReadExternal: ").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "store/paths.hpp"

namespace mossvane {

// By the name after the last '/' or '\', ASCII letters lower-cased.
bool is_sensitive_file(std::string_view path_text);
inline bool is_secret_file(std::string_view path_text) { return is_sensitive_file(path_text); }

// `is_sensitive_file` of the path as given or of its resolved real path.
bool is_secret_path(std::string_view path_text, const std::filesystem::path& real_path);

bool is_network_path(std::string_view text);

// The path's text, invalid UTF-8 replaced, a leading "\\?\" or "//?/"
// removed.
std::string display_path(const std::filesystem::path& path);
inline std::string external_path_label(const std::filesystem::path& path) { return display_path(path); }

// Trims, refuses URLs, network paths and relative paths, canonicalises
// (the file must exist) and refuses a canonical network path.
Result<std::filesystem::path> resolve_external_path(std::string_view path_text);

// Why a canonical path outside the workspace must not be read or listed:
// it lies in the product's per-user configuration or data folders (or the
// former product's configuration folders), or it is a well-known
// credentials file. None when it may be read.
enum class ProtectedExternal { kProductFolder, kCredentialFile };

// The same test with the per-user folders looked up once, for a walk that
// checks many paths.
class ExternalProtection {
 public:
  explicit ExternalProtection(const PathEnvironment& env = process_environment());
  std::optional<ProtectedExternal> check(const std::filesystem::path& canonical) const;

 private:
  std::vector<std::filesystem::path> folders_;
};

std::optional<ProtectedExternal> protected_external_path(const std::filesystem::path& canonical,
                                                         const PathEnvironment& env = process_environment());

}  // namespace mossvane
