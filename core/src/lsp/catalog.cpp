/*
 * Maps file extensions and language names to language servers, finds out which servers are
 * installed, and picks the workspace folder to start one in. Lookups go from a key through `kKeys`
 * to a server entry in `kServers`, and `launch_of` copies that entry into a launch description.
 * Installed flags come from searching PATH and a few home folders, and are cached briefly behind a
 * mutex. The settings table and the per-file status are built from those flags. Unknown languages
 * give an empty optional throughout.
 */
#include "lsp/catalog.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "lsp/edits.hpp"

namespace mossvane::lsp {

namespace fs = std::filesystem;

namespace {

// One row of the static table. `sample_extension` must also be a key in `kKeys`, because
// `installed_flags` resolves the server through it and would otherwise report it as not installed.
struct ServerEntry {
  std::string_view key;
  std::string_view display_name;
  std::string_view sample_extension;
  std::string_view command;
  std::string_view argument;  // empty: none
  std::string_view install_hint;
};

// The order here is the order of the rows in `lsp_server_table`, and the installed flags use the
// same indexes.
constexpr std::array<ServerEntry, 5> kServers{{
    {"rust", "Rust", "rs", "rust-analyzer", "", "rustup component add rust-analyzer"},
    {"typescript", "TypeScript / JavaScript", "ts", "typescript-language-server", "--stdio",
     "npm i -g typescript-language-server typescript"},
    {"python", "Python", "py", "pyright-langserver", "--stdio", "npm i -g pyright"},
    {"go", "Go", "go", "gopls", "", "go install golang.org/x/tools/gopls@latest"},
    {"clangd", "C / C++", "cpp", "clangd", "", "install clangd (LLVM)"},
}};

struct KeyEntry {
  std::string_view key;
  std::string_view server;
};

// Keys must be lower case, since the lookup lowers its input first, and at most six characters
// long, since longer input is rejected before the search. Each `server` value has to equal a key
// in `kServers`.
constexpr std::array<KeyEntry, 20> kKeys{{
    {"rs", "rust"},       {"rust", "rust"},      {"ts", "typescript"},  {"tsx", "typescript"},
    {"js", "typescript"}, {"jsx", "typescript"}, {"mjs", "typescript"}, {"cjs", "typescript"},
    {"py", "python"},     {"python", "python"},  {"go", "go"},          {"c", "clangd"},
    {"h", "clangd"},      {"cc", "clangd"},      {"hh", "clangd"},      {"cpp", "clangd"},
    {"cxx", "clangd"},    {"hpp", "clangd"},     {"hxx", "clangd"},     {"c++", "clangd"},
}};

constexpr std::string_view kInstalledHelp =
    "Mossvane talks to language servers for completions, diagnostics, hover, signature help, "
    "go-to-definition, "
    "references, symbols, rename, quick fixes, formatting, and organize-imports. Optional semantic tokens "
    "and inlay "
    "hints are off by default and drop stale replies. Optional Prettier runs only when selected and already "
    "installed \u2014 not VS Code parity.";

const ServerEntry* entry_for_server(std::string_view server_key) {
  for (const auto& e : kServers) {
    if (e.key == server_key) return &e;
  }
  return nullptr;
}

LspServerSpec launch_of(const ServerEntry& e) {
  LspServerSpec server;
  server.server_key = std::string(e.key);
  server.command_names = {std::string(e.command)};
  // An empty argument must leave the list alone; passing it on would start the server with an
  // empty string as a parameter.
  if (!e.argument.empty()) server.arguments = {std::string(e.argument)};
  server.install_hint = std::string(e.install_hint);
  return server;
}

// With the error code overload, a missing or unreadable path gives false instead of an exception.
bool is_regular_file_followed(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A marker counts when its metadata can be read (links followed).
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Copies the value at once, because the pointer from `getenv` can be invalidated by later changes
// to the environment. Unset and empty look the same to callers.
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The installed flags of the table, with the PATH and HOME they were
// computed for.
struct InstalledCache {
  // Guards all the fields below.
  std::mutex mutex;
  bool valid = false;
  std::chrono::steady_clock::time_point at;
  std::string path_value;
  std::string home_value;
  std::array<bool, kServers.size()> installed{};
};

InstalledCache& installed_cache() {
  static InstalledCache cache;
  return cache;
}

// Returns the cached flags while they are under a second old and PATH and HOME are unchanged. An
// entry aged 0.4 seconds is reused; at exactly 1 second the search runs again.
std::array<bool, kServers.size()> installed_flags() {
  auto& cache = installed_cache();
  const auto now = std::chrono::steady_clock::now();
  const std::string path_value = env_or_empty("PATH");
  const std::string home_value = env_or_empty("HOME");
  {
    std::lock_guard lock(cache.mutex);
    if (cache.valid && now - cache.at < std::chrono::seconds(1) && cache.path_value == path_value &&
        cache.home_value == home_value) {
      return cache.installed;
    }
  }
  // The search touches the disk, so it runs without the lock. Two threads may therefore search at
  // the same time, and the one that finishes last leaves its result in the cache.
  std::array<bool, kServers.size()> flags{};
  for (std::size_t i = 0; i < kServers.size(); ++i) {
    const auto server = lsp_server_for_language(kServers[i].sample_extension);
    flags[i] = server && find_server_executable(server->command_names).has_value();
  }
  std::lock_guard lock(cache.mutex);
  cache.valid = true;
  // Uses the time taken before the search, so a slow search counts towards the entry's age.
  cache.at = now;
  cache.path_value = path_value;
  cache.home_value = home_value;
  cache.installed = flags;
  return flags;
}

// At or below `root`, compared component by component.
bool lies_within(const fs::path& p, const fs::path& root) {
  auto pi = p.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri) {
    if (ri->empty()) continue;  // a trailing separator
    // Comparing whole components keeps /a/bc out of /a/b, which a plain string prefix test would
    // let in. A path shorter than the root fails at the `end` test.
    if (pi == p.end() || *pi != *ri) return false;
    ++pi;
  }
  return true;
}

}  // namespace

std::optional<LspServerSpec> lsp_server_for_language(std::string_view key) {
  const std::string lower = unicode_lower(key);
  const std::size_t chars = utf8_count(lower);
  // Six is the length of the longest key, "python". A longer key added to `kKeys` needs this limit
  // raised, or it will never match.
  if (chars == 0 || chars > 6) return std::nullopt;
  for (const auto& k : kKeys) {
    if (k.key == lower) {
      if (const auto* e = entry_for_server(k.server)) return launch_of(*e);
    }
  }
  return std::nullopt;
}

// The reverse of the key lookup: each result is itself a key in `kKeys` that leads back to the
// same server. An unknown server gives an empty view, which `lsp_server_for_language` rejects.
std::string_view lsp_extension_for_server_key(std::string_view server_key) {
  if (server_key == "rust") return "rs";
  if (server_key == "typescript") return "ts";
  if (server_key == "python") return "py";
  if (server_key == "go") return "go";
  if (server_key == "clangd") return "c";
  return {};
}

std::vector<LspServerRow> lsp_server_table() {
  const auto flags = installed_flags();
  std::vector<LspServerRow> rows;
  rows.reserve(kServers.size());
  for (std::size_t i = 0; i < kServers.size(); ++i) {
    const auto& e = kServers[i];
    // The values are positional and nearly all strings, so two swapped ones would still compile.
    rows.push_back(LspServerRow{std::string(e.key), std::string(e.display_name),
                                std::string(e.sample_extension), std::string(e.install_hint), flags[i],
                                std::string(e.command)});
  }
  return rows;
}

void reset_lsp_installed_cache() {
  auto& cache = installed_cache();
  std::lock_guard lock(cache.mutex);
  // Clearing the flag is enough, because the other fields are not read while it is false.
  cache.valid = false;
}

// Search order is names first, then folders: the first name found in any folder beats a later
// name, and PATH folders beat the home folders added after them.
std::optional<fs::path> find_server_executable(const std::vector<std::string>& command_names) {
  std::vector<fs::path> folders;
  const std::string path_value = env_or_empty("PATH");
  std::size_t start = 0;
  // The `<=` lets the last entry through. For "/a:/b", `start` is 0, then 3, then 6, which is past
  // the size of 5 and ends the loop.
  while (start <= path_value.size()) {
    std::size_t end = path_value.find(':', start);
    if (end == std::string::npos) end = path_value.size();
    const fs::path folder(path_value.substr(start, end - start));
    // Empty and relative entries are skipped, so the result does not depend on the current working
    // directory.
    if (!folder.empty() && folder.is_absolute()) folders.push_back(folder);
    start = end + 1;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr) {
    const fs::path h(home);
    folders.push_back(h / ".cargo" / "bin");
    folders.push_back(h / "go" / "bin");
    folders.push_back(h / ".local" / "bin");
  }
  for (const auto& name : command_names) {
    if (name.empty()) continue;
    for (const auto& folder : folders) {
      fs::path candidate = folder / name;
      if (is_regular_file_followed(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

// Refuses an executable inside the workspace unless the caller allows it. The resolved paths catch
// a link from outside that points in; the unresolved ones catch a link inside that points out,
// such as /w/bin/gopls leading to /usr/bin/gopls with root /w.
bool server_executable_allowed(const fs::path& executable, const fs::path& root_path,
                               bool allow_workspace_binaries) {
  if (allow_workspace_binaries) return true;
  std::error_code ec1;
  std::error_code ec2;
  const fs::path exe_canonical = fs::canonical(executable, ec1);
  const fs::path root_canonical = fs::canonical(root_path, ec2);
  if (!ec1 && !ec2 && lies_within(exe_canonical, root_canonical)) return false;
  return !lies_within(executable.lexically_normal(), root_path.lexically_normal());
}

bool lsp_server_enabled(const EditorLspSettings& settings, std::string_view server_key) {
  if (server_key == "rust") return settings.rust;
  if (server_key == "typescript") return settings.typescript;
  if (server_key == "python") return settings.python;
  if (server_key == "go") return settings.go;
  if (server_key == "clangd") return settings.clangd;
  return false;
}

std::optional<LspServerStatus> lsp_status_for_file(std::string_view key, const EditorLspSettings& settings) {
  // Checked before building the table, so a file without a known server costs no disk search.
  if (!lsp_server_for_language(key)) return std::nullopt;
  return lsp_status_from_rows(key, settings, lsp_server_table());
}

// Works from rows the caller already has, so it does no searching itself. The result is empty if
// the language is unknown or its server has no row.
std::optional<LspServerStatus> lsp_status_from_rows(std::string_view key, const EditorLspSettings& settings,
                                                    const std::vector<LspServerRow>& rows) {
  const auto server = lsp_server_for_language(key);
  if (!server) return std::nullopt;
  for (const auto& row : rows) {
    if (row.server_key != server->server_key) continue;
    LspServerStatus status;
    status.enabled = lsp_server_enabled(settings, row.server_key);
    status.installed = row.installed;
    // Disabled outranks installed: a server that is present but switched off reports
    // `kLspStatusOff`.
    status.status = std::string(!status.enabled ? kLspStatusOff
                                : row.installed ? kLspStatusReady
                                                : kLspStatusMissing);
    status.help = lsp_settings_help(row, status.enabled);
    return status;
  }
  return std::nullopt;
}

std::string lsp_settings_help(const LspServerRow& row, bool enabled) {
  if (!enabled) return row.display_name + " disabled in Settings \u2192 Editor.";
  if (row.installed) return std::string(kInstalledHelp);
  // The language's own tools may well be installed (python3 usually is):
  // name the server program that is not found.
  if (row.command.empty()) return row.display_name + " not on PATH. Install: " + row.install_hint;
  return row.display_name + " language server (" + row.command +
         ") not on PATH. Install: " + row.install_hint;
}

// Walks up from the file's folder looking for project markers. Script languages rank their
// markers, while the others take the nearest folder that holds any marker.
std::optional<LspRoot> find_lsp_root(std::string_view language, const fs::path& file) {
  const auto server = lsp_server_for_language(language);
  if (!server) return std::nullopt;
  fs::path start = file.parent_path();
  // A bare file name has no parent, so the walk starts from the name itself.
  if (start.empty()) start = file;
  const std::string lower = unicode_lower(language);
  const bool script_group = lower == "typescript" || lower == "javascript" || lower == "tsx" ||
                            lower == "jsx" || lower == "mjs" || lower == "cjs" || lower == "ts" ||
                            lower == "js";
  std::optional<fs::path> root;
  if (script_group) {
    std::optional<fs::path> package_folder;
    std::optional<fs::path> git_folder;
    // The nearest tsconfig.json or jsconfig.json wins outright, even above a closer package.json.
    // For /r/app/src/a.ts with /r/tsconfig.json and /r/app/package.json the root is /r; without
    // the tsconfig.json it is /r/app.
    for (fs::path folder = start;; folder = folder.parent_path()) {
      if (entry_exists(folder / "tsconfig.json") || entry_exists(folder / "jsconfig.json")) {
        root = folder;
        break;
      }
      // Only the first hit is kept, which is the nearest because the walk goes upwards.
      if (!package_folder && entry_exists(folder / "package.json")) package_folder = folder;
      if (!git_folder && entry_exists(folder / ".git")) git_folder = folder;
      // Stops after the top folder has been checked. The parent of "/" is "/" again, so the loop
      // would never end without this.
      if (!folder.has_relative_path() || folder.parent_path() == folder) break;
    }
    if (!root) root = package_folder ? package_folder : git_folder;
  } else {
    static constexpr std::array<std::string_view, 6> kMarkers{
        "Cargo.toml", "go.mod", "package.json", "pyproject.toml", ".git", "compile_commands.json"};
    // The order of the markers does not affect the result, since any of them selects the same
    // folder. The inner `break` leaves only the marker loop; `!root` then ends the walk.
    for (fs::path folder = start; !root; folder = folder.parent_path()) {
      for (const auto marker : kMarkers) {
        if (entry_exists(folder / marker)) {
          root = folder;
          break;
        }
      }
      if (!folder.has_relative_path() || folder.parent_path() == folder) break;
    }
  }
  // With no marker anywhere, the starting folder serves as the root, so a known language always
  // gets one.
  const fs::path chosen = root.value_or(start);
  return LspRoot{server->server_key, path_to_uri(chosen), chosen};
}

}  // namespace mossvane::lsp
