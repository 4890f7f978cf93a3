/*
 * Walks a project folder once within fixed limits and turns the resulting index of relative paths
 * into a snapshot of manifests, setup documents, setup files, commands, languages and known
 * folders. Labels are chosen from path names through constant tables and ordered tests, and only
 * some manifests are opened here for a name. scan_project ties the steps together: commands need
 * the manifests and both setup lists, and languages need the manifests, so those are built first.
 * Lists are sorted before they are cut to a limit, except that manifests from the name table are
 * taken in index order. Unreadable folders and malformed files are passed over, not reported as
 * errors.
 */
#include "brain/project_scan.hpp"

#include <algorithm>
#include <array>
#include <utility>

// The library is built as a compiled toml++; match its configuration.
#define TOML_HEADER_ONLY 0
// Both macros have to be defined before the include, because the header reads them while it is
// being preprocessed.
#define TOML_SHARED_LIB 1
#include <toml++/toml.h>

#include "base/ascii.hpp"
#include "base/log.hpp"
#include "base/toml_text.hpp"
#include "base/utf8.hpp"
#include "brain/project_text.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// Applies to the setup documents and to the setup files separately, through shortlist.
constexpr std::size_t kSetupListLimit = 12;
// Counted per file name and not per label: pyproject.toml and requirements.txt share the label
// "Python" but may each contribute six.
constexpr std::size_t kManifestsPerName = 6;
// Shared by solution and project files, so one .sln and nine .csproj files give seven entries in
// total.
constexpr std::size_t kDotnetProjects = 7;
constexpr std::size_t kLanguageSamples = 5;

// Compared with the whole name, case included, at every depth. The test runs before the entry's
// type is known, so a plain file named "build" is left out just like a folder of that name.
constexpr std::array<std::string_view, 16> kSkippedNames = {
    ".git",        "dist",        ".venv",        "build",        ".next",     "venv",
    ".idea",       "target",      ".vscode",      ".mossvane",    ".fernvale", "__pycache__",
    ".mypy_cache", ".ruff_cache", "node_modules", ".pytest_cache"};

// Searched for anywhere inside a lowercased base name, so new entries must be lowercase. Short
// words reach far: "run" matches RUNBOOK.md and "local" matches locales.md.
constexpr std::array<std::string_view, 12> kSetupKeywords = {
    "setup",     "install", "onboard", "getting-started", "getting_started", "contributing",
    "bootstrap", "local",   "run",     "start",           "launch",          "develop"};

// A pair of views used by three tables, where `name` is a file name, a manifest label or a folder
// path. The views point at string literals, which live as long as the program.
struct NamedLabel {
  std::string_view name;
  std::string_view label;
};

// Names must match exactly, case included. Row order does not show in the result, since
// find_manifests sorts everything at the end.
constexpr std::array<NamedLabel, 10> kManifestTable = {{{"Cargo.toml", "Cargo"},
                                                        {"package.json", "npm"},
                                                        {"pyproject.toml", "Python"},
                                                        {"requirements.txt", "Python"},
                                                        {"go.mod", "Go module"},
                                                        {"pom.xml", "Maven"},
                                                        {"build.gradle", "Gradle"},
                                                        {"build.gradle.kts", "Gradle"},
                                                        {"Gemfile", "Ruby"},
                                                        {"composer.json", "Composer"}}};

// Keys are the manifest labels, so a label renamed in find_manifests or its table must be renamed
// here too. Labels without a row, such as Make, Just, Ruby and Composer, add no language.
constexpr std::array<NamedLabel, 7> kManifestLanguages = {{{"npm", "JavaScript/TypeScript"},
                                                           {".NET", "C#/.NET"},
                                                           {"Cargo", "Rust"},
                                                           {"Maven", "Java/Kotlin"},
                                                           {"Python", "Python"},
                                                           {"Gradle", "Java/Kotlin"},
                                                           {"Go module", "Go"}}};

// Extensions are written in lowercase and without the dot, the form walk_project uses for the keys
// of by_extension.
struct LanguageRow {
  std::string_view name;
  std::vector<std::string_view> extensions;
};

// The table is built on the first call and then shared; a function-local static is initialised
// once even when several threads arrive together.
const std::vector<LanguageRow>& language_table() {
  static const std::vector<LanguageRow> table = {
      {"Rust", {"rs"}},
      {"TypeScript", {"ts", "tsx", "mts", "cts"}},
      {"JavaScript", {"js", "jsx", "mjs", "cjs"}},
      {"Python", {"py"}},
      {"Go", {"go"}},
      {"Java", {"java"}},
      {"C#", {"cs"}},
      {"C/C++", {"c", "cc", "cpp", "cxx", "h", "hpp"}},
      {"Ruby", {"rb"}},
      {"PHP", {"php"}},
  };
  return table;
}

// (path, label), in table order.
constexpr std::array<NamedLabel, 11> kStructureTable = {{{"src", "source code"},
                                                         {"app", "application crate/package"},
                                                         {"apps", "applications"},
                                                         {"core", "core/library code"},
                                                         {"crates", "Rust crates"},
                                                         {"packages", "workspace packages"},
                                                         {"tests", "tests"},
                                                         {"test", "tests"},
                                                         {"docs", "documentation"},
                                                         {"scripts", "automation scripts"},
                                                         {".github/workflows", "GitHub Actions workflows"}}};

using project_text::base_name;
using project_text::contains;

// Counts the non-empty segments, so doubled, leading or trailing slashes add nothing: "App.sln" is
// 1, "src/Api/Api.csproj" is 3 and the empty path is 0. The sort orders here use it to put shallow
// paths first.
std::size_t depth(std::string_view path) {
  std::size_t segments = 0;
  bool in_segment = false;
  for (const char c : path) {
    if (c == '/') {
      in_segment = false;
    } else if (!in_segment) {
      in_segment = true;
      ++segments;
    }
  }
  return segments;
}

// The text after the last "." of the base name; none without one or when
// the only "." begins the name.
std::optional<std::string_view> extension_of(std::string_view path) {
  const std::string_view base = base_name(path);
  const std::size_t dot = base.rfind('.');
  // ".env" and "Makefile" have no extension, while ".env.example" has "example". A name ending in
  // a dot yields an empty extension, not none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return base.substr(dot + 1);
}

// Compares against the exact texts returned by doc_label, so the two must change together. A text
// it does not know falls into the last group, where component READMEs are.
int doc_priority(std::string_view label) {
  if (label == "top-level README") return 0;
  if (label == "setup or onboarding instructions") return 1;
  if (label == "project documentation") return 2;
  return 3;
}

// The order of the tests decides the label. docs/install-guide.md is a setup guide because
// keywords come before the docs folder, and docs/README.md is project documentation because the
// folder comes before the README test.
std::optional<std::string_view> doc_label(const std::string& path) {
  const std::optional<std::string_view> ext = extension_of(path);
  if (!ext) return std::nullopt;
  const std::string e = ascii_lowered(*ext);
  if (e != "md" && e != "mdx" && e != "txt" && e != "rst" && e != "adoc") return std::nullopt;
  const std::string lower = ascii_lowered(path);
  // The whole path is compared, so only a README at the root qualifies. README.mdx is not among
  // the three names and ends up as a component README.
  if (lower == "readme.md" || lower == "readme.txt" || lower == "readme.rst") return "top-level README";
  const std::string_view base = base_name(lower);
  // Only the base name is searched; a file such as setup/notes.md gains nothing from its folder.
  if (std::any_of(kSetupKeywords.begin(), kSetupKeywords.end(),
                  [&](std::string_view keyword) { return contains(base, keyword); }))
    return "setup or onboarding instructions";
  if (lower.starts_with("docs/")) return "project documentation";
  if (base.size() > 5 && base.starts_with("readme")) return "component README";
  return std::nullopt;
}

// Most tests use the base name with its case, so "dockerfile" does not match. The lowercased path
// serves only the launch settings, dev container and SQL folder tests.
std::optional<std::string_view> setup_file_label(const std::string& path) {
  const std::string_view base = base_name(path);
  const std::string lower = ascii_lowered(path);
  if (base.size() >= 4 && base.starts_with(".env")) {
    // A template word counts directly after ".env" or in the middle with dots on both sides.
    // ".env.sample.local" is therefore a template, while ".env.production.sample" ends in the word
    // without a dot and is configuration.
    const bool template_name = base == ".env.dist" || base == ".env.sample" || base == ".env.example" ||
                               base == ".env.template" || contains(base, ".example.") ||
                               contains(base, ".sample.") || contains(base, ".template.");
    return template_name ? "environment template" : "environment configuration";
  }
  // Must stay ahead of the next test, whose prefix and suffix "appsettings.json" also satisfies.
  if (base == "appsettings.json") return "ASP.NET app settings";
  if (base.size() >= 12 && base.starts_with("appsettings.") && base.ends_with(".json"))
    return "environment-specific ASP.NET settings";
  // The leading slash is part of the match, so the file has to lie inside some folder.
  if (lower.size() >= 20 && lower.ends_with("/launchsettings.json")) return "ASP.NET launch profile";
  if (base == "Dockerfile") return "container build definition";
  if (base == "compose.yml" || base == "compose.yaml" || base == "docker-compose.yml" ||
      base == "docker-compose.yaml" || base == "docker-compose.override.yml" ||
      base == "docker-compose.override.yaml")
    return "local service stack";
  // Compares the full path, which limits this label to the root;
  // sub/.devcontainer/devcontainer.json gets none.
  if (lower == ".devcontainer/devcontainer.json") return "dev container config";
  if (base == "global.json") return ".NET SDK pin";
  if (base.size() >= 12 && base.starts_with("vite.config.")) return "frontend dev-server/build config";
  if (base == "schema.prisma") return "database schema";
  // The folder needs a slash on both sides: server/db/seed.sql matches, but db/seed.sql at the
  // root does not, because relative paths have no leading slash.
  if (base.ends_with(".sql") &&
      (contains(lower, "/db/") || contains(lower, "/database/") || contains(lower, "/sql/")))
    return "database schema or seed";
  return std::nullopt;
}

// Looks at the last segment alone, so "db" and "server/db" get the same label at any depth. Case
// must match.
std::optional<std::string_view> setup_dir_label(std::string_view path) {
  const std::string_view base = base_name(path);
  if (base == "db" || base == "database") return "database assets";
  if (base == "infra") return "infrastructure or local service config";
  if (base == "prisma") return "Prisma schema/migrations";
  if (base == "migrations") return "database migrations";
  return std::nullopt;
}

// Sorted stably by `key`, an entry repeating the previous one's path dropped,
// the first 12 kept.
template <class Entry, class Less>
std::vector<Entry> shortlist(std::vector<Entry> entries, Less less) {
  // Sorting has to come first: std::unique removes only neighbours, and the cut below should drop
  // the lowest-ranked entries and not arbitrary ones.
  std::stable_sort(entries.begin(), entries.end(), less);
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.path == b.path; }),
                entries.end());
  // The resize only shrinks the list, but it still requires Entry to be default-constructible.
  if (entries.size() > kSetupListLimit) entries.resize(kSetupListLimit);
  return entries;
}

std::string entry_name(const fs::path& name) { return utf8_sanitize(name.native()); }

// An empty folder stands for the project root. Leaving out the slash there keeps root entries in
// the form "README.md", on which the whole-path tests in doc_label and setup_file_label rely.
std::string join_relative(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The file as a TOML table; none when unreadable or malformed. A file whose
// shape would overflow the library's recursion is skipped with a log line:
// it comes from the repository and must never stop the project opening.
std::optional<toml::table> read_toml(const fs::path& file) {
  const std::optional<std::string> text = read_small_text_file(file);
  if (!text) return std::nullopt;
  // The shape check has to precede the parse, because running out of stack cannot be caught as an
  // exception afterwards.
  if (Status shape = check_toml_shape(*text); !shape) {
    logf(LogPrefix::Mossvane, "skipped {}: {}", utf8_sanitize(file.string()), shape.error().text());
    return std::nullopt;
  }
  try {
    return toml::parse(*text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// For a file with [package] name = "x" the result is "package `x`", with ", workspace" added if a
// workspace key is present. Without a string name the result is "workspace" or none.
std::optional<std::string> cargo_detail(const fs::path& file) {
  const std::optional<toml::table> parsed = read_toml(file);
  if (!parsed) return std::nullopt;
  const toml::table& top = *parsed;
  const bool workspace = top.contains("workspace");
  // as_table gives a null pointer when the key is missing or holds another type, so both cases
  // skip the block.
  if (const toml::table* package = top["package"].as_table()) {
    if (const toml::value<std::string>* name = (*package)["name"].as_string())
      return "package `" + name->get() + "`" + (workspace ? ", workspace" : "");
  }
  if (workspace) return std::string("workspace");
  return std::nullopt;
}

// Reads only the name in the [project] table; a file that keeps its name elsewhere is still listed
// as a manifest, but without a detail.
std::optional<std::string> pyproject_detail(const fs::path& file) {
  const std::optional<toml::table> parsed = read_toml(file);
  if (!parsed) return std::nullopt;
  if (const toml::table* project = (*parsed)["project"].as_table()) {
    if (const toml::value<std::string>* name = (*project)["name"].as_string())
      return "project `" + name->get() + "`";
  }
  return std::nullopt;
}

// Scans line by line and stops at the first one that starts with "module " after trimming; "module
// x" becomes "module `x`".
std::optional<std::string> go_module_detail(const fs::path& file) {
  const std::optional<std::string> text = read_small_text_file(file);
  if (!text) return std::nullopt;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    // The last line may lack a newline. Its end is then the end of the text, and start moves one
    // past that, which ends the loop.
    if (end == std::string::npos) end = text->size();
    const std::string_view line = trim_unicode(std::string_view(*text).substr(start, end - start));
    if (line.size() >= 7 && line.starts_with("module "))
      return "module `" + std::string(trim_unicode(line.substr(7))) + "`";
    start = end + 1;
  }
  return std::nullopt;
}

// None means only that there is no detail to show; find_manifests lists the file either way.
// requirements.txt shares the Python label but has no name to read, hence the extra test of the
// file name.
std::optional<std::string> manifest_detail(const fs::path& root, std::string_view label,
                                           const std::string& path) {
  const fs::path file = root / path;
  if (label == "npm") {
    const std::optional<PackageJson> package = read_package_json(file);
    if (package && package->name) return "package `" + *package->name + "`";
    return std::nullopt;
  }
  if (label == "Cargo") return cargo_detail(file);
  if (label == "Python" && base_name(path) == "pyproject.toml") return pyproject_detail(file);
  if (label == "Go module") return go_module_detail(file);
  return std::nullopt;
}

// Collects in three passes: exact names from the table, then make and just files, then .NET files.
// The final sort by depth, path and label merges them, so the order of the passes does not show.
std::vector<ManifestHit> find_manifests(const fs::path& root, const ScanIndex& index) {
  std::vector<ManifestHit> manifests;
  for (const NamedLabel& row : kManifestTable) {
    std::size_t taken = 0;
    for (const std::string& path : index.files) {
      // The limit is tested before the file is opened, so a seventh file of the same name costs no
      // reading. The six kept are the first in index order, not the shallowest.
      if (taken == kManifestsPerName) break;
      if (base_name(path) != row.name) continue;
      ++taken;
      manifests.push_back(ManifestHit{std::string(row.label), path, manifest_detail(root, row.label, path)});
    }
  }
  for (const std::string& path : index.files) {
    // Make and just files are matched without regard to case and have no limit of their own.
    const std::string base = ascii_lowered(base_name(path));
    if (base == "makefile" || base == "gnumakefile")
      manifests.push_back(ManifestHit{"Make", path, std::nullopt});
    if (base == "justfile") manifests.push_back(ManifestHit{"Just", path, std::nullopt});
  }
  std::vector<std::string> dotnet;
  for (const std::string& path : index.files) {
    const std::optional<std::string_view> ext = extension_of(path);
    if (!ext) continue;
    const std::string e = ascii_lowered(*ext);
    if (e == "csproj" || e == "fsproj" || e == "sln") dotnet.push_back(path);
  }
  // Shallow files go first so that the cut keeps them: App.sln at depth 1 outranks
  // tests/Api.Tests/Api.Tests.csproj at depth 3.
  std::stable_sort(dotnet.begin(), dotnet.end(), [](const std::string& a, const std::string& b) {
    const std::size_t da = depth(a), db = depth(b);
    return da != db ? da < db : a < b;
  });
  if (dotnet.size() > kDotnetProjects) dotnet.resize(kDotnetProjects);
  for (std::string& path : dotnet) manifests.push_back(ManifestHit{".NET", std::move(path), std::nullopt});
  std::stable_sort(manifests.begin(), manifests.end(), [](const ManifestHit& a, const ManifestHit& b) {
    const std::size_t da = depth(a.path), db = depth(b.path);
    if (da != db) return da < db;
    if (a.path != b.path) return a.path < b.path;
    return a.label < b.label;
  });
  return manifests;
}

// Languages come first from file extensions and then from manifests, so a folder holding just a
// package.json still reports one. A hit carries at most five sample paths.
std::vector<LanguageHit> find_languages(const ScanIndex& index, const std::vector<ManifestHit>& manifests) {
  std::vector<LanguageHit> languages;
  for (const LanguageRow& row : language_table()) {
    std::vector<std::string> samples;
    for (const std::string_view ext : row.extensions) {
      const auto it = index.by_extension.find(std::string(ext));
      if (it != index.by_extension.end()) samples.insert(samples.end(), it->second.begin(), it->second.end());
    }
    // Samples of several extensions arrive one list after another. Sorting mixes them by path and
    // also brings equal paths together, which std::unique needs.
    std::sort(samples.begin(), samples.end());
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
    if (samples.size() > kLanguageSamples) samples.resize(kLanguageSamples);
    if (!samples.empty()) languages.push_back(LanguageHit{std::string(row.name), std::move(samples)});
  }
  for (const ManifestHit& hit : manifests) {
    const auto row = std::find_if(kManifestLanguages.begin(), kManifestLanguages.end(),
                                  [&](const NamedLabel& r) { return r.name == hit.label; });
    if (row == kManifestLanguages.end()) continue;
    // Names are compared as whole texts. "Rust" found through .rs files suppresses the Cargo
    // entry, but "TypeScript" does not suppress "JavaScript/TypeScript", so both may appear. The
    // check also covers entries added by this loop, so two Gradle files add one language, with the
    // shallower file as its sample.
    if (std::any_of(languages.begin(), languages.end(),
                    [&](const LanguageHit& l) { return l.name == row->label; }))
      continue;
    languages.push_back(LanguageHit{std::string(row->label), {hit.path}});
  }
  std::stable_sort(languages.begin(), languages.end(),
                   [](const LanguageHit& a, const LanguageHit& b) { return a.name < b.name; });
  return languages;
}

}  // namespace

// Works on the path text alone and does not touch the disk, so links are not resolved. For
// "/work/lantern/" the trailing slash is removed first, because filename() would otherwise be
// empty. A root of "/" or ".", and names that are blank or not valid UTF-8, give "workspace".
std::string scanned_project_name(const fs::path& root) {
  std::string text = root.lexically_normal().native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string name = fs::path(text).filename().native();
  if (name.empty() || name == "." || name == ".." || name == "/" || !utf8_is_valid(name) ||
      trim_unicode(name).empty())
    return "workspace";
  return name;
}

std::vector<SetupDoc> find_setup_docs(const ScanPathSet& files) {
  std::vector<SetupDoc> docs;
  for (const std::string& path : files) {
    if (const std::optional<std::string_view> label = doc_label(path))
      docs.push_back(SetupDoc{path, std::string(*label)});
  }
  // Importance comes before depth here, so a setup guide deep in the tree still outranks a page
  // directly in docs.
  return shortlist(std::move(docs), [](const SetupDoc& a, const SetupDoc& b) {
    const int pa = doc_priority(a.label), pb = doc_priority(b.label);
    if (pa != pb) return pa < pb;
    const std::size_t da = depth(a.path), db = depth(b.path);
    if (da != db) return da < db;
    return a.path < b.path;
  });
}

std::vector<SetupFile> find_setup_files(const ScanPathSet& files, const ScanPathSet& dirs) {
  std::vector<SetupFile> found;
  for (const std::string& path : files) {
    if (const std::optional<std::string_view> label = setup_file_label(path))
      found.push_back(SetupFile{path, std::string(*label)});
  }
  for (const std::string& path : dirs) {
    if (const std::optional<std::string_view> label = setup_dir_label(path))
      found.push_back(SetupFile{path, std::string(*label)});
  }
  // Unlike documents, setup files have no ranking by label: depth decides, then path. Files and
  // folders share the twelve places.
  return shortlist(std::move(found), [](const SetupFile& a, const SetupFile& b) {
    const std::size_t da = depth(a.path), db = depth(b.path);
    if (da != db) return da < db;
    if (a.path != b.path) return a.path < b.path;
    return a.label < b.label;
  });
}

// Depth-first walk with an explicit stack, so deep trees do not use up the call stack. The limits
// bound the work, and when one is reached the index holds what was found up to then.
ScanIndex walk_project(const fs::path& root, const WalkLimits& limits) {
  ScanIndex index;
  // The empty string is the root itself, and paths on the stack are relative to it.
  std::vector<std::string> stack = {std::string()};
  std::size_t folders = 0;
  while (!stack.empty() && index.file_count < limits.files && folders < limits.folders) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    // Counted before the folder is opened, so folders that cannot be read use up the limit too.
    ++folders;
    std::error_code ec;
    // The error_code form reports an unreadable folder through ec instead of throwing, and the
    // walk goes on with the next one.
    fs::directory_iterator it(folder.empty() ? root : root / folder, ec);
    if (ec) continue;
    // The system lists entries in no fixed order. Collecting and sorting them first makes the walk
    // repeatable, which matters when a limit decides which files are seen.
    std::vector<std::pair<std::string, fs::directory_entry>> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // If listing fails halfway, the entries read up to that point are still indexed.
      if (ec) break;
      entries.emplace_back(it->path().filename().native(), *it);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [raw_name, entry] : entries) {
      const std::string name = entry_name(raw_name);
      if (std::find(kSkippedNames.begin(), kSkippedNames.end(), name) != kSkippedNames.end()) continue;
      const std::string relative = join_relative(folder, name);
      std::error_code type_ec;
      // The link itself is examined and not its target, so linked files and folders are neither
      // indexed nor entered. That prevents endless loops through links pointing back up the tree.
      const fs::file_status status = entry.symlink_status(type_ec);
      if (type_ec) continue;
      if (fs::is_directory(status)) {
        index.dirs.insert(relative);
        // Subfolders wait until this folder is finished. The last one pushed is taken next, so
        // siblings are visited in reverse name order.
        stack.push_back(relative);
      } else if (fs::is_regular_file(status)) {
        ++index.file_count;
        index.files.insert(relative);
        const std::size_t dot = raw_name.rfind('.');
        // The same rule as in extension_of: a leading dot starts a hidden name, not an extension.
        // Keys are lowercased, so Main.CPP is filed under "cpp".
        if (dot != std::string::npos && dot != 0) {
          const std::string ext = raw_name.substr(dot + 1);
          if (utf8_is_valid(ext)) index.by_extension[ascii_lowered(ext)].push_back(relative);
        }
        // Leaves the current folder at once; the outer condition then ends the walk. Entries
        // sorted after this file, folders included, are not recorded.
        if (index.file_count >= limits.files) break;
      }
    }
  }
  return index;
}

// Builds the snapshot from a single walk with the default limits. A missing or unreadable root
// does not throw in the walk and simply leaves the index empty.
ProjectSnapshot scan_project(const fs::path& root) {
  ProjectSnapshot snapshot;
  snapshot.name = scanned_project_name(root);
  const ScanIndex index = walk_project(root);
  snapshot.manifests = find_manifests(root, index);
  snapshot.setup_docs = find_setup_docs(index.files);
  snapshot.setup_files = find_setup_files(index.files, index.dirs);
  // Uses the shortened setup lists, so a document or setup file beyond the twelve kept cannot
  // contribute a command.
  snapshot.commands =
      detect_project_commands(root, snapshot.manifests, snapshot.setup_docs, snapshot.setup_files);
  snapshot.languages = find_languages(index, snapshot.manifests);
  for (const NamedLabel& row : kStructureTable) {
    const std::string path(row.name);
    std::error_code ec;
    // The disk is asked when the index lacks the folder. This finds a folder the walk did not
    // reach before a limit, and a link to a folder, which the walk leaves out but is_directory
    // follows. Errors count as not present.
    if (index.dirs.contains(path) || fs::is_directory(root / path, ec))
      snapshot.structure.push_back(StructureHit{std::string(row.label), path});
  }
  return snapshot;
}

}  // namespace mossvane
