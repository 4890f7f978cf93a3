/*
 * Keeps the secrets of MCP server definitions in a store that cannot be enumerated, by maintaining
 * a list of their names as one more secret. Storing, deleting and listing take one process-wide
 * lock and first move over what the former plain file still holds. Values are written before the
 * list is, and the plain file is deleted last, so an interrupted step can be repeated. The
 * overview joins the stored names with the references found in a workspace's servers to show what
 * is missing.
 */
#include "mcp/mcp_secrets.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "mcp/config.hpp"
#include "secrets/secrets.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

void append_unique(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

std::optional<fs::path> legacy_file_path() {
  auto dir = secrets_config_dir();
  if (!dir) return std::nullopt;
  return *dir / kLegacyMcpSecretsFileName;
}

// Keeps a legacy file that cannot be migrated aside, readable only by its
// owner: it may hold secrets in the clear.
void keep_aside(const fs::path& path) {
  if (auto aside = set_aside_as_bad(path)) ::chmod(aside->c_str(), 0600);
}

std::string trimmed(std::string_view s) { return std::string(trim_unicode(s)); }

// The secret name of a whole-value reference "${secret:NAME}", or empty.
std::string referenced_name(const std::string& value) {
  // " ${secret: TOKEN } " gives "TOKEN". "Bearer ${secret:TOKEN}" gives an empty name, because the
  // reference must be the whole value.
  const std::string_view t = trim_unicode(value);
  constexpr std::string_view kMarker = "${secret:";
  // Requiring more than the marker keeps the length below from wrapping: the marker has 9
  // characters, so "${secret:}" leaves 10 - 9 - 1 = 0, an empty name.
  if (t.size() <= kMarker.size() || t.substr(0, kMarker.size()) != kMarker || t.back() != '}') return {};
  return trimmed(t.substr(kMarker.size(), t.size() - kMarker.size() - 1));
}

// Arguments are joined by plain spaces without quoting, so the text is for display and cannot be
// split back reliably.
std::string target_of(const McpServerConfig& s) {
  if (s.transport == McpTransport::Http) return s.url.value_or(std::string());
  if (!s.command) return {};
  std::string out = *s.command;
  for (const auto& a : s.args) out += " " + a;
  return out;
}

}  // namespace

std::mutex& mcp_secrets_mutex() {
  // Not recursive: the functions that hold it call `list_mcp_secret_names` and
  // `migrate_mcp_secrets_file`, which therefore take no lock. Calling `list_mcp_secrets` while
  // holding it would deadlock.
  static std::mutex m;
  return m;
}

std::string mcp_secret_key(std::string_view name) { return kMcpSecretPrefix + std::string(name); }

std::vector<std::string> list_mcp_secret_names() {
  std::vector<std::string> names;
  const auto text = read_secret(kMcpSecretIndexName);
  if (!text) return names;
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_array()) return names;
  for (const auto& item : *parsed) {
    // One item that is not text discards the whole list, including names already read.
    if (!item.is_string()) return {};
    names.push_back(item.get<std::string>());
  }
  return names;
}

std::vector<std::string> list_mcp_secrets() {
  std::lock_guard lock(mcp_secrets_mutex());
  migrate_mcp_secrets_file();
  return list_mcp_secret_names();
}

Status save_mcp_secret_index(const std::vector<std::string>& names) {
  Json list = Json::array();
  for (const auto& n : names) list.push_back(n);
  return write_secret(kMcpSecretIndexName, dump_json(list));
}

Status store_secret(const std::string& name, const std::string& value) {
  std::lock_guard lock(mcp_secrets_mutex());
  migrate_mcp_secrets_file();
  const std::string n = trimmed(name);
  if (n.empty()) return fail_text("secret name is empty");
  // "mcp:__index" is the index itself: storing a value there would lose
  // every listed name.
  if (n == kMcpSecretIndexSuffix) return fail_text("secret name is reserved");
  // The value goes first: if writing the index then fails, storing the same name again completes
  // the listing, and no name is listed without its value.
  if (auto st = write_secret(mcp_secret_key(n), value); !st) return st;
  auto names = list_mcp_secret_names();
  // Replacing the value of a listed name leaves the index as it is.
  if (std::find(names.begin(), names.end(), n) != names.end()) return ok();
  names.push_back(n);
  return save_mcp_secret_index(names);
}

Status delete_mcp_secret(const std::string& name) {
  std::lock_guard lock(mcp_secrets_mutex());
  migrate_mcp_secrets_file();
  // Without this check the call would delete the index itself. The name is not trimmed here,
  // unlike in `store_secret`.
  if (name == kMcpSecretIndexSuffix) return fail_text("secret name is reserved");
  // A secret still stored stays listed, so it can be deleted again.
  if (Status removed = delete_secret(mcp_secret_key(name)); !removed) return removed;
  auto names = list_mcp_secret_names();
  const auto before = names.size();
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  if (names.size() == before) return ok();
  return save_mcp_secret_index(names);
}

// Writes each value, then the index, and deletes the file only once both are stored. A failure on
// the way leaves the file in place, and the next call repeats the move from the start.
void migrate_mcp_secrets_file() {
  const auto path = legacy_file_path();
  if (!path) return;
  struct stat st {};
  // Usually there is no such file and the work ends here. lstat looks at the path itself, so a
  // dangling link still counts as present.
  if (::lstat(path->c_str(), &st) != 0) return;
  auto text = read_text_with_retry(*path);
  if (!text) return;  // unreadable: left in place for a later try
  auto parsed = parse_json(*text);
  std::map<std::string, std::string> entries;  // ascending name order
  bool texts_only = parsed && parsed->is_object();
  if (texts_only) {
    for (const auto& [k, v] : parsed->items()) {
      if (!v.is_string()) {
        texts_only = false;
        break;
      }
      entries[k] = v.get<std::string>();
    }
  }
  if (!texts_only) {
    // Not what the former product wrote: keep it aside rather than lose
    // what it holds.
    keep_aside(*path);
    return;
  }
  if (entries.empty()) {
    ::unlink(path->c_str());
    return;
  }
  auto names = list_mcp_secret_names();
  for (const auto& [raw, value] : entries) {
    // Trimming can make two names equal. " A" sorts before "A", so the value of "A" is written
    // last and stays.
    const std::string n = trimmed(raw);
    // The reserved name is skipped because its key is that of the index.
    if (n.empty() || n == kMcpSecretIndexSuffix) continue;
    if (!write_secret(mcp_secret_key(n), value)) return;  // the next call starts over
    append_unique(names, n);
  }
  if (save_mcp_secret_index(names)) ::unlink(path->c_str());
}

// The checks run on the trimmed name, and the first that fails gives the text; 64 bytes pass and
// 65 do not. `store_secret` itself refuses only empty and reserved names.
Result<std::string> validate_secret_name(std::string_view text) {
  const std::string n = trimmed(text);
  if (n.empty()) return fail_text("name is empty");
  if (n.size() > kMaxSecretNameBytes) return fail_text("name is too long");
  if (!std::all_of(n.begin(), n.end(), is_ascii_word_char))
    return fail_text("name must be letters, digits, _ or -");
  if (n == kMcpSecretIndexSuffix) return fail_text("name is reserved");
  return n;
}

SecretsOverview build_secrets_overview(const fs::path& root) {
  SecretsOverview out;
  // Takes the MCP secrets lock, so the caller must not hold it. Sorting comes before `unique`,
  // which removes only neighbouring duplicates.
  auto stored_list = list_mcp_secrets();
  std::sort(stored_list.begin(), stored_list.end());
  stored_list.erase(std::unique(stored_list.begin(), stored_list.end()), stored_list.end());
  const std::set<std::string> stored(stored_list.begin(), stored_list.end());

  std::vector<std::string> unstored;  // referenced but not stored, each once
  auto servers = load_mcp_config(root);
  if (!servers) {
    // The stored secrets are still listed below when the servers cannot be loaded.
    out.load_error = servers.error().message;
  } else {
    for (const auto& s : *servers) {
      SecretsOverviewServer row;
      row.name = s.name;
      row.transport = std::string(to_string(s.transport));
      row.target = target_of(s);
      // Both maps are searched whatever the transport; pointers avoid copying them.
      for (const auto* map : {&s.env, &s.headers}) {
        for (const auto& [key, value] : *map) {
          const std::string name = referenced_name(value);
          if (!name.empty()) append_unique(row.referenced, name);
        }
      }
      for (const auto& name : row.referenced) {
        if (stored.count(name)) continue;
        row.missing.push_back(name);
        // If two servers refer to a missing K, both rows show it, but the overall list gets it
        // once.
        append_unique(unstored, name);
      }
      row.tool_count = s.tools.size();
      row.enabled = s.enabled;
      out.servers.push_back(std::move(row));
    }
  }
  for (const auto& name : stored_list) out.secrets.push_back({name, true});
  for (const auto& name : unstored) out.secrets.push_back({name, false});
  // No name is in both groups, so sorting simply interleaves them: stored B and unstored A become
  // A (false), B (true).
  std::stable_sort(
      out.secrets.begin(), out.secrets.end(),
      [](const SecretsOverviewName& a, const SecretsOverviewName& b) { return a.name < b.name; });
  return out;
}

}  // namespace mossvane
