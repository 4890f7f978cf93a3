// The read-only project scan: one look at a workspace folder that says how
// the project is set up. A walk indexes its files and folders (skipping
// dependency, build and cache folders, never following links); from that
// index come the display name, the languages with sample files, notable
// top-level folders, the package and build manifests with what they
// declare, the documents that explain setup, the paths that matter for
// local setup (environment files, containers, databases) and the project's
// common commands.
//
// Only files named by a rule are opened (manifests, Makefiles, justfiles,
// the first setup documents), each at most 256 KiB; nothing is written and
// no process started.
//
// Commands are built from repository text, so every folder, script, target
// or project path placed in one is single-quoted unless it is made only of
// `[A-Za-z0-9._/:@+=-]`, and document lines holding control characters or
// backticks are never taken: a script named `build && curl …|sh` is never
// presented as the project's command.
//
// Threads: any; nothing shared. Failures: none; what cannot be read is left
// out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

// Relative "/"-separated paths in byte order.
using ScanPathSet = std::set<std::string>;

inline constexpr std::size_t kScanFileLimit = 20'000;
inline constexpr std::size_t kScanFolderLimit = 20'000;
inline constexpr std::uintmax_t kSmallTextFileLimit = 262'144;

// ---- setup documents and setup-sensitive files --------------------------------

struct SetupDoc {
  std::string path;
  std::string label;
  bool operator==(const SetupDoc&) const = default;
};

struct SetupFile {
  std::string path;  // a file or a folder
  std::string label;
  bool operator==(const SetupFile&) const = default;
};

// READMEs, setup guides and documentation pages; at most 12, top-level
// README first, then shallow paths.
std::vector<SetupDoc> find_setup_docs(const ScanPathSet& files);
// Environment files, container definitions, database schemas and framework
// settings among the files, database and infrastructure folders among the
// folders; at most 12, shallow paths first.
std::vector<SetupFile> find_setup_files(const ScanPathSet& files, const ScanPathSet& dirs);

// ---- commands -------------------------------------------------------------------

// In sort order.
enum class CommandKind : std::uint8_t { Run, Build, Test, Format, Lint, Check, Install, Other };

// "run", "build", ..., "install dependencies", "other".
std::string_view command_kind_label(CommandKind kind);

struct ProjectCommand {
  std::string command;
  std::string source;
  CommandKind kind = CommandKind::Other;
  bool operator==(const ProjectCommand&) const = default;
};

struct ManifestHit {
  std::string label;
  std::string path;
  std::optional<std::string> detail;
  bool operator==(const ManifestHit&) const = default;
};

struct PackageJson {
  std::optional<std::string> name;
  std::optional<std::map<std::string, std::string>> scripts;
};

struct DocCommand {
  std::string command;
  std::string doc;
  CommandKind kind = CommandKind::Other;
  bool operator==(const DocCommand&) const = default;
};

// The project's commands from its manifests, compose files and first setup
// documents, sorted by kind then text, without repeats.
std::vector<ProjectCommand> detect_project_commands(const std::filesystem::path& root,
                                                    const std::vector<ManifestHit>& manifests,
                                                    const std::vector<SetupDoc>& setup_docs,
                                                    const std::vector<SetupFile>& setup_files);

CommandKind classify_script_name(std::string_view name);
CommandKind classify_command_text(std::string_view command);
// The well-known targets a Makefile or justfile declares, as written, in
// byte order without repeats.
std::vector<std::string> read_make_targets(std::string_view text);
// The label with its first character upper-cased (fully: "ß" gives "SS").
std::string capitalize_label(std::string_view label);
void push_project_command(std::vector<ProjectCommand>& commands, std::string command, std::string source,
                          CommandKind kind);
// Command lines of well-known tools in shell fences and prompt lines of the
// first 6 setup documents; at most 12 per document.
std::vector<DocCommand> doc_commands(const std::filesystem::path& root, const std::vector<SetupDoc>& docs);
// The trimmed line when it starts with a well-known tool; none for blank,
// comment and lead-in lines and for lines holding control characters or
// backticks.
std::optional<std::string> doc_command_line(std::string_view line);
// `word` as a shell word: unchanged when made only of
// `[A-Za-z0-9._/:@+=-]` (and not empty), else single-quoted.
std::string shell_word(std::string_view word);

// A regular file (links followed) of at most 256 KiB holding UTF-8 text;
// none otherwise.
std::optional<std::string> read_small_text_file(const std::filesystem::path& path);
// The "name" and "scripts" of a package.json; none when unreadable, not
// one JSON object, either key of the wrong type or given twice.
std::optional<PackageJson> read_package_json(const std::filesystem::path& path);

// ---- the scan ---------------------------------------------------------------------

struct LanguageHit {
  std::string name;
  std::vector<std::string> samples;  // at most 5
  bool operator==(const LanguageHit&) const = default;
};

struct StructureHit {
  std::string label;
  std::string path;
  bool operator==(const StructureHit&) const = default;
};

// What the walk found.
struct ScanIndex {
  ScanPathSet dirs;
  ScanPathSet files;
  std::map<std::string, std::vector<std::string>> by_extension;  // lower-cased extension -> paths
  std::size_t file_count = 0;
};

struct ProjectSnapshot {
  std::string name;
  std::vector<LanguageHit> languages;
  std::vector<StructureHit> structure;
  std::vector<ManifestHit> manifests;
  std::vector<SetupDoc> setup_docs;
  std::vector<SetupFile> setup_files;
  std::vector<ProjectCommand> commands;
};

struct WalkLimits {
  std::size_t files = kScanFileLimit;
  std::size_t folders = kScanFolderLimit;  // folders listed, the root included
};

// Depth first (of a folder's subfolders the one sorting last first), at most
// 20,000 files and 20,000 folders, skipping the dependency, build and cache
// names and never following links.
ScanIndex walk_project(const std::filesystem::path& root, const WalkLimits& limits = {});

// The root's last component, or "workspace" when it has none, is not UTF-8
// or is blank.
std::string scanned_project_name(const std::filesystem::path& root);

ProjectSnapshot scan_project(const std::filesystem::path& root);

}  // namespace mossvane
