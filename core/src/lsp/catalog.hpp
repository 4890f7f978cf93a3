// The five language servers the client knows: which one serves a file (by
// extension or language key), how it is launched and installed, whether its
// program is on this machine, whether the operator switched it on, and the
// short status texts the editor and the settings window show. Also the
// project root of a file (`find_lsp_root`), the triple every language-server
// command carries.
//
// Nothing here starts a process. The lookups read the environment (PATH,
// HOME) and the file system; the installed flags of the server table are
// kept for one second so that views drawing every frame do not stat every
// search folder sixty times a second.
//
// Threads: any thread (the installed-flag cache is locked). Nothing fails:
// an unknown key gives no server, a missing program gives "Missing".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"

namespace mossvane::lsp {

struct LspServerSpec {
  std::string server_key;
  // Always exactly one name.
  std::vector<std::string> command_names;
  std::vector<std::string> arguments;
  std::string install_hint;
};

struct LspServerRow {
  std::string server_key;
  std::string display_name;
  std::string sample_extension;
  std::string install_hint;
  bool installed = false;
  // The program looked for on PATH (what is missing when not installed).
  std::string command;
};

struct LspServerStatus {
  std::string status;
  std::string help;
  bool installed = false;
  bool enabled = false;
};

inline constexpr std::string_view kLspStatusReady = "Completions, diagnostics, navigation, format";
inline constexpr std::string_view kLspStatusMissing = "Missing";
inline constexpr std::string_view kLspStatusOff = "Off";

// The server for an extension (without its dot) or a language key, any case.
std::optional<LspServerSpec> lsp_server_for_language(std::string_view key);

// The extension that selects a server key's launch ("rust" → "rs", ...);
// empty for any other key.
std::string_view lsp_extension_for_server_key(std::string_view server_key);

// The five rows, in table order; installed flags at most a second old.
std::vector<LspServerRow> lsp_server_table();
// The same table under the name the settings window uses.
inline std::vector<LspServerRow> lsp_server_rows() { return lsp_server_table(); }

// The first regular file (links followed) named one of `command_names` in the
// PATH folders, then HOME's ".cargo/bin", "go/bin" and ".local/bin". Empty
// and relative PATH entries are skipped: a relative entry would find
// programs in whatever folder the application happens to run in.
std::optional<std::filesystem::path> find_server_executable(const std::vector<std::string>& command_names);

// False for a program at or below the workspace root (canonical or as
// written) unless workspace binaries are allowed.
bool server_executable_allowed(const std::filesystem::path& executable,
                               const std::filesystem::path& root_path, bool allow_workspace_binaries);

bool lsp_server_enabled(const EditorLspSettings& settings, std::string_view server_key);

std::optional<LspServerStatus> lsp_status_for_file(std::string_view key, const EditorLspSettings& settings);
// The same from rows taken earlier (no file system access): for views that
// draw every frame from a snapshot probed on a job.
std::optional<LspServerStatus> lsp_status_from_rows(std::string_view key, const EditorLspSettings& settings,
                                                    const std::vector<LspServerRow>& rows);

std::string lsp_settings_help(const LspServerRow& row, bool enabled);

// Forgets the cached installed flags (tests that change PATH or HOME).
void reset_lsp_installed_cache();

// ---- the server root of a file

struct LspRoot {
  std::string server_key;
  std::string root_uri;
  std::filesystem::path root_path;
  friend bool operator==(const LspRoot&, const LspRoot&) = default;
};

// The root for a file of `language` (a language name or an extension):
// the nearest folder with a marker (see the source), else the file's own
// folder. None only when no server is known for the language.
std::optional<LspRoot> find_lsp_root(std::string_view language, const std::filesystem::path& file);

}  // namespace mossvane::lsp
