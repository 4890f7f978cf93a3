/*
 * Finds extensions on disk and answers what they contribute. load_folder reads the subfolders of
 * one extensions folder, checks each manifest and collects a bad one as an error while the others
 * still load. load_all_extensions merges the global and the project folder by id, and the view
 * functions then filter such a list by placement and by the disabled ids.
 * list_project_extension_tools reads the project folder afresh and gives its tools unique exposed
 * names. Both ways into a project go through readable_project_extensions_dir first.
 */
#include "extensions/registry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "base/hash.hpp"
#include "base/regular_file.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "extensions/share_pack.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Holds either the text or an error: when error is set, bytes is empty.
struct ManifestText {
  std::string bytes;
  std::string error;  // the load error's message when not empty
};

// The whole manifest, bounded so a huge file never reaches the reader; a
// FIFO or device (a committed link to /dev/stdin) is refused, never waited on.
ManifestText read_manifest_text(const fs::path& path) {
  const std::string prefix = "cannot read extension.json: ";
  ManifestText out;
  auto bytes = read_regular_file(path, kManifestMaxBytes);
  if (!bytes) {
    out.error = bytes.error().is(std::errc::file_too_large)
                    ? "extension.json is larger than " + std::to_string(kManifestMaxBytes) + " bytes"
                    : prefix + bytes.error().text();
  } else {
    out.bytes = std::move(bytes).value();
  }
  // Checked only after a successful read, so a read error keeps its own message.
  if (out.error.empty() && !utf8_is_valid(out.bytes))
    out.error = prefix + "stream did not contain valid UTF-8";
  if (!out.error.empty()) out.bytes.clear();
  return out;
}

// Pairs an extension with the hash of the manifest bytes it was parsed from.
struct FolderEntry {
  LoadedExtension extension;
  std::string manifest_sha256;
};

struct FolderLoad {
  std::vector<FolderEntry> entries;
  std::vector<ExtensionLoadError> errors;
};

// Used for ordering alone, so that "Notes" and "notes" sort together; what identifies an extension
// is its id.
std::string name_key(const Manifest& manifest) { return unicode_lower(manifest.name); }

FolderLoad load_folder(const fs::path& folder, ExtensionScope scope) {
  FolderLoad out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot even be looked up, such as one that does not exist, gives an empty
  // result. An error is reported only when the folder is there but cannot be opened.
  if (ec) {
    std::error_code meta;
    (void)fs::status(folder, meta);
    if (!meta) out.errors.push_back({folder.string(), "cannot read extensions folder: " + ec.message()});
    return out;
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    // A failure part way through ends the scan and keeps what was loaded so far.
    if (ec) break;
    const fs::path dir = folder / it->path().filename();
    const std::string raw_name = it->path().filename().string();
    // A file name on disk can be any bytes; "?" stands in for one that is not UTF-8, so the error
    // list holds valid text.
    const std::string label = utf8_is_valid(raw_name) ? raw_name : "?";
    // A link could lead anywhere on the disk, and an extension's commands
    // run from its folder: only real subfolders load.
    struct stat entry_stat {};
    // lstat looks at the entry itself, where stat would follow the link and report its target.
    if (::lstat(dir.c_str(), &entry_stat) == 0 && S_ISLNK(entry_stat.st_mode)) {
      out.errors.push_back({label, std::string(kExtensionFolderIsLink)});
      continue;
    }
    std::error_code entry_ec;
    if (!fs::is_directory(dir, entry_ec)) continue;
    const fs::path manifest_path = dir / kExtensionManifestName;
    struct stat st {};
    // A subfolder without a manifest is no error, just not an extension. As stat follows links, a
    // manifest link that points to nothing is passed over here too.
    if (::stat(manifest_path.c_str(), &st) != 0) continue;
    // A manifest may be a link (it can be committed); one that leads out of
    // the project is refused before anything is read through it.
    if (struct stat link_stat {}; ::lstat(manifest_path.c_str(), &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
      // A project's extensions folder lies two levels below the project root, so its manifests may
      // link to anywhere in the project. In the global scope the target must stay in the
      // extensions folder itself.
      const fs::path root = scope == ExtensionScope::Project ? folder.parent_path().parent_path() : folder;
      std::error_code canon_ec;
      const fs::path target = fs::canonical(manifest_path, canon_ec);
      // This call overwrites the error of the one before, so a failed first lookup is recognised
      // below by its empty target.
      const fs::path inside = fs::canonical(root, canon_ec);
      const auto rel = target.lexically_relative(inside);
      // With the root /p, a target /p/shared/x.json becomes "shared/x.json" and passes, while
      // /q/x.json becomes "../q/x.json" and is refused. Both paths are canonical, so no link or
      // ".." is left to mislead the comparison.
      if (canon_ec || target.empty() || rel.empty() || *rel.begin() == "..") {
        out.errors.push_back({label, "extension.json is a link leading outside the project"});
        continue;
      }
    }
    ManifestText text = read_manifest_text(manifest_path);
    if (!text.error.empty()) {
      out.errors.push_back({label, text.error});
      continue;
    }
    auto manifest = deserialize_extension_manifest(text.bytes);
    if (!manifest) {
      out.errors.push_back({label, "invalid extension.json: " + manifest.error().text()});
      continue;
    }
    if (auto identity = validate_manifest_identity(*manifest); !identity) {
      out.errors.push_back({label, identity.error().text()});
      continue;
    }
    // Hashes the bytes already in memory instead of reading the file again, so the hash belongs to
    // exactly the text that was parsed.
    std::string sha = sha256_hex(text.bytes);
    out.entries.push_back({LoadedExtension{std::move(manifest).value(), dir, scope, sha}, sha});
  }
  // The lowered names are worked out once per entry rather than in every comparison of the sort.
  std::vector<std::pair<std::string, FolderEntry>> keyed;
  keyed.reserve(out.entries.size());
  for (FolderEntry& entry : out.entries)
    keyed.emplace_back(name_key(entry.extension.manifest), std::move(entry));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The entries were moved into keyed, so the emptied shells are cleared before the sorted ones
  // come back.
  out.entries.clear();
  for (auto& [key, entry] : keyed) out.entries.push_back(std::move(entry));
  return out;
}

// The result points into extensions, so the caller must keep that vector alive and unmodified
// while using the views. A view with a blank id or title is left out.
std::vector<EnabledView> enabled_views(const std::vector<LoadedExtension>& extensions,
                                       const std::vector<std::string>& disabled, ViewPlacement placement) {
  std::vector<EnabledView> out;
  for (const LoadedExtension& extension : extensions) {
    if (!extension_enabled(extension.manifest.id, disabled)) continue;
    for (const ViewContribution& view : extension.manifest.views) {
      if (view.placement != placement || trim_unicode(view.id).empty() || trim_unicode(view.title).empty())
        continue;
      out.push_back({&extension, &view});
    }
  }
  return out;
}

// Written out because std::isalnum depends on the locale and is undefined for negative char
// values, which the bytes of non-ASCII text can be.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

ExtensionLoad load_extension_folder(const fs::path& folder, ExtensionScope scope) {
  FolderLoad load = load_folder(folder, scope);
  ExtensionLoad out;
  out.errors = std::move(load.errors);
  for (FolderEntry& entry : load.entries) out.extensions.push_back(std::move(entry.extension));
  return out;
}

// Gives the project's extensions folder only if it resolves to a place within the root; a missing
// folder and a failed lookup both give none.
std::optional<fs::path> readable_project_extensions_dir(const fs::path& root) {
  std::error_code ec;
  // A link at this level is refused wherever it leads, even to another folder of the same project.
  if (fs::is_symlink(fs::symlink_status(root / ".mossvane", ec))) return std::nullopt;
  const fs::path dir = project_extensions_dir(root);
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path real_dir = fs::canonical(dir, ec);
  if (ec) return std::nullopt;
  const fs::path relative = real_dir.lexically_relative(real_root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  // Returned as built, not resolved, because load_folder climbs two parents from it to find the
  // project root.
  return dir;
}

ExtensionLoad load_all_extensions(const std::optional<fs::path>& global_dir,
                                  const std::optional<fs::path>& workspace_root) {
  ExtensionLoad global;
  if (global_dir) {
    std::error_code ec;
    fs::create_directories(*global_dir, ec);  // a failure only means nothing to list
    global = load_extension_folder(*global_dir, ExtensionScope::Global);
  }
  ExtensionLoad project;
  if (workspace_root) {
    if (auto dir = readable_project_extensions_dir(*workspace_root)) {
      project = load_extension_folder(*dir, ExtensionScope::Project);
    }
  }
  std::map<std::string, LoadedExtension> by_id;
  // The order matters: project extensions come second and replace global ones with the same id.
  // Within one folder, a repeated id goes to the later one in name order.
  for (ExtensionLoad* load : {&global, &project}) {
    for (LoadedExtension& extension : load->extensions) {
      // Copied out first, since the extension that holds the id is moved in the same call.
      std::string id = extension.manifest.id;
      by_id.insert_or_assign(std::move(id), std::move(extension));
    }
  }
  ExtensionLoad out;
  std::vector<std::pair<std::string, LoadedExtension>> keyed;
  for (auto& [id, extension] : by_id) keyed.emplace_back(name_key(extension.manifest), std::move(extension));
  // The map hands the extensions over in id order and the sort is stable, so equal names end up
  // ordered by id.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, extension] : keyed) out.extensions.push_back(std::move(extension));
  out.errors = std::move(global.errors);
  out.errors.insert(out.errors.end(), project.errors.begin(), project.errors.end());
  return out;
}

bool extension_enabled(std::string_view id, const std::vector<std::string>& disabled) {
  return std::find(disabled.begin(), disabled.end(), id) == disabled.end();
}

std::vector<EnabledView> enabled_extension_views(const std::vector<LoadedExtension>& extensions,
                                                 const std::vector<std::string>& disabled) {
  return enabled_views(extensions, disabled, ViewPlacement::Panel);
}

std::vector<EnabledView> enabled_dockable_views(const std::vector<LoadedExtension>& extensions,
                                                const std::vector<std::string>& disabled) {
  return enabled_views(extensions, disabled, ViewPlacement::Dockable);
}

// Turns free text into ASCII letters and digits joined by single underscores: " my tool--v2! "
// becomes "my_tool_v2". An underscore in the input is a separator like any other, so "a__b"
// becomes "a_b".
std::optional<std::string> sanitize_tool_name_part(std::string_view text) {
  std::string out;
  for (char c : trim_unicode(text)) {
    if (is_ascii_alnum(c)) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != '_') {
      out.push_back('_');
    }
  }
  // Non-ASCII characters are several bytes, all separators: the check above
  // keeps them to one "_".
  const auto first = out.find_first_not_of('_');
  // Nothing usable was found, as with "---" or a name written wholly in non-ASCII letters.
  if (first == std::string::npos) return std::nullopt;
  const auto last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

std::vector<ExtensionToolBinding> list_project_extension_tools(const fs::path& workspace_root) {
  std::vector<ExtensionToolBinding> out;
  const auto dir = readable_project_extensions_dir(workspace_root);
  if (!dir) return out;
  FolderLoad load = load_folder(*dir, ExtensionScope::Project);
  std::set<std::string> exposed;
  for (const FolderEntry& entry : load.entries) {
    const Manifest& manifest = entry.extension.manifest;
    for (const ToolContribution& tool : manifest.tools) {
      // Only commands and MCP calls can become tools, and only with their required names filled
      // in; another kind of action leaves this false.
      bool usable = false;
      if (const auto* run = std::get_if<RunCommandAction>(&tool.action)) {
        usable = !trim_unicode(run->command).empty();
      } else if (const auto* mcp = std::get_if<InvokeMcpAction>(&tool.action)) {
        usable = !trim_unicode(mcp->server).empty() && !trim_unicode(mcp->tool).empty();
      }
      if (!usable) continue;
      const auto id_part = sanitize_tool_name_part(manifest.id);
      const auto tool_part = sanitize_tool_name_part(tool.name);
      if (!id_part || !tool_part) continue;
      // A tool refused for its description does not hold the name: a
      // later usable tool may still take it.
      const std::string_view description = trim_unicode(tool.description);
      if (description.empty()) continue;
      // A sanitized part never contains "__", so the double underscores mark the borders between
      // the parts clearly: id "my.notes" and tool "add item" give "ext__my_notes__add_item".
      std::string name = "ext__" + *id_part + "__" + *tool_part;
      // The first tool to claim a name keeps it, in the order of extension names and then of the
      // manifest. "add item" and "add-item" in one extension both become "add_item", so the second
      // is dropped.
      if (!exposed.insert(name).second) continue;
      // The set holds its own copy of the name, so it can be moved here. The binding carries the
      // trimmed manifest name beside the exposed one.
      out.push_back(ExtensionToolBinding{std::move(name), manifest.id, std::string(trim_unicode(tool.name)),
                                         std::string(description), tool.action, entry.extension.dir,
                                         entry.manifest_sha256});
    }
  }
  return out;
}

}  // namespace mossvane
