#include "backup/backup_jobs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <set>

#include "accounts/accounts.hpp"
#include "backup/restore_record.hpp"
#include "base/json.hpp"
#include "base/regular_file.hpp"
#include "base/uuid.hpp"
#include "extensions/backup_category.hpp"
#include "settings/settings.hpp"
#include "store/brain_lock.hpp"
#include "store/stale_temporaries.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSkippedIndex = ".index";

Error os_error(int err, const fs::path& path, std::string_view what) {
  return errno_error(err, std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

enum class EntryKind : std::uint8_t { Missing, File, Folder, Other };

// Without following a link: a link is neither a file nor a folder here.
EntryKind entry_kind(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

// A new file of mode 0600 holding `bytes`; nothing is left on failure.
Status write_new(FileOps& ops, const fs::path& path, std::string_view bytes) {
  auto fd = ops.open_exclusive(path, 0600);
  if (!fd) return os_error(fd.error().code.value(), path, "could not write");
  Status st = ops.write_all(*fd, bytes);
  if (st) st = ops.sync(*fd);
  const Status closed = ops.close(*fd);
  if (st && !closed) st = closed;
  if (!st) {
    (void)ops.unlink(path);
    return os_error(st.error().code.value(), path, "could not write");
  }
  return ok();
}

std::string join_rel(const std::string& a, const std::string& b) { return a.empty() ? b : a + "/" + b; }

// One file of a copy: where it is read and where it goes, relative to the
// backup folder on one side and absolute on the other.
struct Planned {
  fs::path source;
  fs::path target;
  std::string rel;  // inside the backup folder, "/"-separated
  // This computer's side of the copy (the source of an export, the target
  // of a restore): its area folder and the path inside it, for the record
  // of known content. An empty area keeps no record.
  fs::path area;
  std::string area_rel;
};

// Where a planned folder stands on this computer's side.
struct Local {
  fs::path area;
  std::string rel;
  Local child(const std::string& name) const { return {area, join_rel(rel, name)}; }
};

struct Plan {
  std::vector<Planned> files;
  std::vector<fs::path> folders;  // to exist, even when empty (parents first)
};

// Everything under `source` but ".index" folders and links.
Status plan_tree(const fs::path& source, const fs::path& target, const std::string& rel, const Local& local,
                 Plan& plan, std::uint64_t* top_files = nullptr) {
  plan.folders.push_back(target);
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return os_error(ec.value(), source, "could not list");
  std::vector<fs::path> names;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return os_error(ec.value(), source, "could not list");
    names.push_back(it->path().filename());
  }
  std::sort(names.begin(), names.end());
  for (const fs::path& name : names) {
    if (name == kSkippedIndex) continue;
    const EntryKind kind = entry_kind(source / name);
    const std::string child_rel = join_rel(rel, name.string());
    if (kind == EntryKind::Folder) {
      if (auto s = plan_tree(source / name, target / name, child_rel, local.child(name.string()), plan); !s)
        return s;
    } else if (kind == EntryKind::File) {
      const Local at = local.child(name.string());
      plan.files.push_back({source / name, target / name, child_rel, at.area, at.rel});
      if (top_files) ++*top_files;
    }
  }
  return ok();
}

void plan_item(const fs::path& source_folder, const fs::path& target_folder, const std::string& rel,
               const Local& local, std::string_view name, Plan& plan, Status& status) {
  if (!status) return;
  const fs::path source = source_folder / name;
  const Local at = local.child(std::string(name));
  switch (entry_kind(source)) {
    case EntryKind::File:
      plan.files.push_back({source, target_folder / name, join_rel(rel, std::string(name)), at.area, at.rel});
      break;
    case EntryKind::Folder:
      status = plan_tree(source, target_folder / name, join_rel(rel, std::string(name)), at, plan);
      break;
    default:
      break;
  }
}

// `local` is the brain folder on this computer's side; its area is the
// ".mossvane" folder holding it.
Status plan_brain(const fs::path& source, const fs::path& target, const std::string& rel,
                  const fs::path& local, const std::vector<std::uint8_t>& categories, Plan& plan) {
  plan.folders.push_back(target);
  Status status = ok();
  const Local at{local.parent_path(), local.filename().string()};
  for (std::string_view name : {"brain.toml", ".gitignore"})
    plan_item(source, target, rel, {}, name, plan, status);
  for (std::uint8_t code : categories) {
    for (std::string_view name : backup_category_items(code))
      plan_item(source, target, rel, at, name, plan, status);
  }
  return status;
}

std::vector<std::string> category_names(const std::vector<std::uint8_t>& codes) {
  std::vector<std::string> names;
  for (std::uint8_t code : codes) {
    if (code <= static_cast<std::uint8_t>(BackupCategory::Progress)) {
      names.emplace_back(to_string(static_cast<BackupCategory>(code)));
    }
  }
  return names;
}

// The skill folders (each holding a SKILL.md; "_" and "." names are none)
// directly in `folder`.
std::uint64_t installed_skill_count(const fs::path& folder) {
  std::uint64_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code st_ec;
    if (!fs::is_directory(it->symlink_status(st_ec)) || st_ec) continue;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '_' || name[0] == '.') continue;
    if (entry_kind(it->path() / "SKILL.md") == EntryKind::File) ++n;
  }
  return n;
}

bool has_code(const std::vector<std::uint8_t>& codes, BackupCategory category) {
  return std::find(codes.begin(), codes.end(), static_cast<std::uint8_t>(category)) != codes.end();
}

// The staging folder goes away with everything in it unless the export
// reached its final name.
struct StagingFolder {
  fs::path path;
  bool kept = false;
  ~StagingFolder() {
    if (path.empty() || kept) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

Status make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return os_error(ec.value(), folder, "could not create");
  return ok();
}

}  // namespace

Result<ExportDone> export_backup(const ExportJob& job, FileOps& ops) {
  BackupManifest manifest;
  manifest.created_epoch = job.created_epoch;
  manifest.created_display = job.created_display;
  manifest.machine = job.machine;
  manifest.app_version = job.app_version;
  manifest.categories = category_names(job.categories);

  const fs::path destination = job.destination.lexically_normal();
  const fs::path parent = destination.parent_path();
  if (auto s = make_folders(parent); !s) return s.error();
  if (entry_kind(destination) != EntryKind::Missing) {
    return make_error(std::errc::file_exists, destination.string() + " already exists.");
  }
  StagingFolder staging;
  {
    std::string templ = (parent / ".mossvane-backup-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return os_error(errno, parent, "could not create a folder in");
    staging.path = templ;
  }

  Plan plan;
  const fs::path global = staging.path / "global";
  if (job.settings_file && entry_kind(*job.settings_file) == EntryKind::File) {
    plan.folders.push_back(global);
    plan.files.push_back({*job.settings_file, global / "settings.json", "global/settings.json",
                          job.settings_file->parent_path(), "settings.json"});
    manifest.has_settings = true;
    if (job.accounts_file && entry_kind(*job.accounts_file) == EntryKind::File) {
      plan.files.push_back({*job.accounts_file, global / "accounts.json", "global/accounts.json",
                            job.accounts_file->parent_path(), "accounts.json"});
    }
  }
  if (job.themes_folder && entry_kind(*job.themes_folder) == EntryKind::Folder) {
    plan.folders.push_back(global);
    if (auto s = plan_tree(*job.themes_folder, global / "themes", "global/themes",
                           {job.themes_folder->parent_path(), "themes"}, plan, &manifest.theme_count);
        !s) {
      return s.error();
    }
    manifest.has_themes = manifest.theme_count > 0;
  }
  if (has_code(job.categories, BackupCategory::Agents) && job.personas_file &&
      entry_kind(*job.personas_file) == EntryKind::File) {
    plan.folders.push_back(global);
    plan.files.push_back({*job.personas_file, global / "personas.json", "global/personas.json",
                          job.personas_file->parent_path(), "personas.json"});
    manifest.has_global_agents = true;
  }
  if (job.global_brain && entry_kind(*job.global_brain) == EntryKind::Folder) {
    plan.folders.push_back(global);
    if (auto s = plan_brain(*job.global_brain, global / "brain", "global/brain", *job.global_brain,
                            job.categories, plan);
        !s) {
      return s.error();
    }
    manifest.global_summary = brain_summary(*job.global_brain);
    manifest.has_global_brain = true;
  }
  std::vector<std::string> taken;
  for (const ExportProject& project : job.projects) {
    if (entry_kind(project.brain) != EntryKind::Folder) continue;
    const std::string slug = unique_backup_slug(project.name, taken);
    const std::string rel = "projects/" + slug + "/brain";
    plan.folders.push_back(staging.path / "projects");
    plan.folders.push_back(staging.path / "projects" / slug);
    if (auto s = plan_brain(project.brain, staging.path / rel, rel, project.brain, job.categories, plan); !s)
      return s.error();
    BrainSummary summary = brain_summary(project.brain);
    // The skills the project installed live beside its brain, in
    // .mossvane/skills: a backup of the Skills category carries them too.
    const fs::path installed = project.brain.parent_path() / "skills";
    if (has_code(job.categories, BackupCategory::Skills) && entry_kind(installed) == EntryKind::Folder) {
      const std::string skills_rel = "projects/" + slug + "/skills";
      if (auto s = plan_tree(installed, staging.path / skills_rel, skills_rel,
                             {project.brain.parent_path(), "skills"}, plan);
          !s)
        return s.error();
      summary.skills += installed_skill_count(installed);
    }
    manifest.projects.push_back({project.name, project.root.string(), slug, summary});
  }

  for (const fs::path& folder : plan.folders) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return os_error(errno, folder, "could not create");
  }
  std::map<std::string, Sha256Digest> digests;
  std::map<fs::path, KnownContents> known;
  for (const Planned& file : plan.files) {
    auto bytes = read_regular_file(file.source);
    if (!bytes) return os_error(bytes.error().code.value(), file.source, "could not read");
    if (auto s = write_new(ops, file.target, *bytes); !s) return s.error();
    digests[file.rel] = sha256(*bytes);
    if (!file.area.empty())
      known[file.area][file.area_rel] = {comparable_digest(file.area_rel, *bytes), job.created_epoch};
  }
  const std::string manifest_text = manifest_json(manifest);
  if (auto s = write_new(ops, staging.path / kManifestFileName, manifest_text); !s) return s.error();
  digests[kManifestFileName] = sha256(manifest_text);

  // What reached the disk is what was read: each copy is read back.
  for (const auto& [rel, digest] : digests) {
    const fs::path written = staging.path / rel;
    auto back = read_regular_file(written);
    if (!back) return os_error(back.error().code.value(), written, "could not read back");
    if (sha256(*back) != digest) {
      return make_error(std::errc::io_error,
                        "the copy " + written.string() + " does not match what was read");
    }
  }
  if (auto s = write_new(ops, staging.path / kChecksumsFileName, checksums_text(digests)); !s)
    return s.error();

  if (::renameat2(AT_FDCWD, staging.path.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    if (err == EEXIST || err == ENOTEMPTY) {
      return make_error(std::errc::file_exists, destination.string() + " already exists.");
    }
    return os_error(err, destination, "could not create");
  }
  staging.kept = true;
  // What was backed up is known here from now on; a record that cannot be
  // written only makes a later restore ask once more.
  for (const auto& [area, entries] : known) (void)note_known_content(area, entries);
  return ExportDone{destination, std::move(manifest)};
}

// ---- restore ---------------------------------------------------------------

namespace {

// What one restore copies, grouped by the folder it lands in.
struct RestorePlan {
  Plan plan;
  std::vector<std::string> used;          // backup-relative roots the restore reads
  std::vector<fs::path> workspace_roots;  // whose brain lock the restore takes
  RestoreReport report;
};

// A target brain is root/.mossvane/brain; refuses one whose ".mossvane" or
// "brain" is a link or not a folder.
Status check_target_brain(const fs::path& brain) {
  for (const fs::path& p : {brain.parent_path(), brain}) {
    const EntryKind kind = entry_kind(p);
    if (kind == EntryKind::Missing || kind == EntryKind::Folder) continue;
    return make_error(std::errc::too_many_symbolic_link_levels,
                      "refusing to restore into " + p.string() + ": it is a link or not a folder");
  }
  return ok();
}

std::optional<fs::path> workspace_of_brain(const fs::path& brain) {
  const fs::path b = brain.lexically_normal();
  if (b.filename() == "brain" && b.parent_path().filename() == ".mossvane")
    return b.parent_path().parent_path();
  return std::nullopt;
}

Result<RestorePlan> plan_restore(const RestoreJob& job) {
  RestorePlan out;
  out.report.restart = job.restart;
  const fs::path global = job.backup_folder / "global";
  if (job.config_dir) {
    const fs::path& config = *job.config_dir;
    if (job.restore_settings && entry_kind(global / "settings.json") == EntryKind::File) {
      out.plan.folders.push_back(config);
      out.plan.files.push_back({global / "settings.json", config / "settings.json", "global/settings.json",
                                config, "settings.json"});
      out.used.push_back("global/settings.json");
      if (entry_kind(global / "accounts.json") == EntryKind::File) {
        out.plan.files.push_back({global / "accounts.json", config / "accounts.json", "global/accounts.json",
                                  config, "accounts.json"});
        out.used.push_back("global/accounts.json");
      }
      out.report.settings_restored = true;
    }
    if (job.restore_themes && entry_kind(global / "themes") == EntryKind::Folder) {
      if (auto s = plan_tree(global / "themes", config / "themes", "global/themes", {config, "themes"},
                             out.plan, &out.report.themes_restored);
          !s) {
        return s.error();
      }
      out.used.push_back("global/themes");
    }
    if (job.restore_global_agents && entry_kind(global / "personas.json") == EntryKind::File) {
      out.plan.folders.push_back(config);
      out.plan.files.push_back({global / "personas.json", config / "personas.json", "global/personas.json",
                                config, "personas.json"});
      out.used.push_back("global/personas.json");
      out.report.global_agents_restored = true;
    }
  }
  const auto add_brain = [&](const fs::path& source, const fs::path& target,
                             const std::string& rel) -> Status {
    if (auto s = check_target_brain(target); !s) return s;
    if (auto root = workspace_of_brain(target)) out.workspace_roots.push_back(*root);
    out.used.push_back(rel + "/brain.toml");
    out.used.push_back(rel + "/.gitignore");
    for (std::uint8_t code : job.categories) {
      for (std::string_view item : backup_category_items(code))
        out.used.push_back(rel + "/" + std::string(item));
    }
    out.plan.folders.push_back(target.parent_path());
    return plan_brain(source, target, rel, target, job.categories, out.plan);
  };
  if (job.restore_global_brain && job.global_brain && entry_kind(global / "brain") == EntryKind::Folder) {
    if (auto s = add_brain(global / "brain", *job.global_brain, "global/brain"); !s) return s.error();
    out.report.global_brain_restored = true;
  }
  for (const RestoreProject& project : job.projects) {
    if (!is_valid_backup_slug(project.slug)) {
      return make_error(std::errc::invalid_argument, "not a project folder name: " + project.slug);
    }
    const std::string rel = "projects/" + project.slug + "/brain";
    const fs::path source = job.backup_folder / rel;
    if (entry_kind(source) != EntryKind::Folder) {
      // A brain the digest list names but the folder lost is damage, not
      // a project without data.
      out.used.push_back(rel);
      continue;
    }
    if (auto s = add_brain(source, project.target_brain, rel); !s) return s.error();
    const std::string skills_rel = "projects/" + project.slug + "/skills";
    if (has_code(job.categories, BackupCategory::Skills) &&
        entry_kind(job.backup_folder / skills_rel) == EntryKind::Folder) {
      const fs::path installed = project.target_brain.parent_path() / "skills";
      out.used.push_back(skills_rel);
      if (auto s = plan_tree(job.backup_folder / skills_rel, installed, skills_rel,
                             {project.target_brain.parent_path(), "skills"}, out.plan);
          !s)
        return s.error();
    }
    ++out.report.projects_restored;
  }
  return out;
}

Error damaged(const fs::path& path) {
  return make_error(std::errc::illegal_byte_sequence, "the backup is damaged: " + path.string());
}

bool under(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// A folder the restore made, or a file it put in place, undone on failure.
struct Swap {
  fs::path target;
  fs::path staged;
  fs::path aside;  // a second name of the replaced file; empty when none
  bool done = false;
};

struct RestoreUndo {
  std::vector<fs::path> made_folders;
  std::vector<Swap> swaps;
  bool committed = false;
  ~RestoreUndo() {
    if (committed) {
      for (const Swap& s : swaps) {
        if (!s.aside.empty()) ::unlink(s.aside.c_str());
      }
      return;
    }
    for (auto it = swaps.rbegin(); it != swaps.rend(); ++it) {
      if (it->done) {
        if (!it->aside.empty()) {
          ::rename(it->aside.c_str(), it->target.c_str());
        } else {
          ::unlink(it->target.c_str());
        }
      } else {
        if (!it->staged.empty()) ::unlink(it->staged.c_str());
        if (!it->aside.empty()) ::unlink(it->aside.c_str());
      }
    }
    for (auto it = made_folders.rbegin(); it != made_folders.rend(); ++it) ::rmdir(it->c_str());
  }
};

// Makes `folder` and its missing parents, remembering what it made;
// refuses to pass through a link.
Status make_restore_folder(const fs::path& folder, RestoreUndo& undo) {
  std::vector<fs::path> missing;
  fs::path p = folder.lexically_normal();
  while (!p.empty() && p != p.root_path()) {
    const EntryKind kind = entry_kind(p);
    if (kind == EntryKind::Folder) break;
    if (kind != EntryKind::Missing) {
      return make_error(std::errc::too_many_symbolic_link_levels,
                        "refusing to restore into " + p.string() + ": it is a link or not a folder");
    }
    missing.push_back(p);
    p = p.parent_path();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) return os_error(errno, *it, "could not create");
    undo.made_folders.push_back(*it);
  }
  return ok();
}

}  // namespace

bool account_key_is_stored(std::string_view account_id) {
  return secret_is_set(account_secret_name(account_id));
}

std::string restored_accounts_text(std::string_view backup_text, const fs::path& local_file,
                                   const StoredKeyCheck& key_stored) {
  auto restored = parse_accounts(backup_text);
  if (!restored) return std::string(backup_text);
  // An unreadable local file tells no account apart: any stored key may be
  // another's then.
  const std::vector<Account> local = read_accounts_file(local_file).value_or(std::vector<Account>{});
  std::set<std::string> taken;
  for (const Account& account : local) taken.insert(account.id);
  for (const Account& account : *restored) taken.insert(account.id);
  bool changed = false;
  for (Account& account : *restored) {
    const std::optional<Account> here = find_account(local, account.id);
    if (here) {
      if (here->provider == account.provider && account_base_url(*here) == account_base_url(account)) continue;
    } else if (!key_stored(account.id)) {
      continue;
    }
    std::string fresh;
    do {
      fresh = account.provider + "-" + new_uuid_v4().substr(0, 8);
    } while (taken.contains(fresh) || key_stored(fresh));
    taken.insert(fresh);
    account.id = std::move(fresh);
    changed = true;
  }
  return changed ? serialize_accounts(*restored) : std::string(backup_text);
}

namespace {

constexpr std::size_t kRecentFoldersCap = 5;

bool is_folder_here(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// One folder under two spellings ("a/b/", a link to it) compares equal.
fs::path folder_key(const fs::path& p) {
  std::error_code ec;
  fs::path n = fs::canonical(p, ec);
  if (ec) n = p;
  n = n.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

}  // namespace

std::string restored_settings_text(std::string_view backup_text, const fs::path& local_file,
                                   const std::vector<ProjectMove>& moves) {
  auto restored = parse_json(backup_text);
  if (!restored || !restored->is_object() || !deserialize_settings(*restored))
    return std::string(backup_text);
  const auto folder_form = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
  };
  const auto moved = [&](const fs::path& p) {
    for (const ProjectMove& m : moves) {
      if (folder_form(m.original_path) == folder_form(p)) return m.root;
    }
    return p;
  };
  std::optional<Settings> local;
  if (auto text = read_regular_file(local_file)) {
    if (auto json = parse_json(*text); json && json->is_object()) {
      if (auto s = deserialize_settings(*json)) local = std::move(*s);
    }
  }
  std::vector<fs::path> recents;
  std::vector<fs::path> seen;
  const auto add = [&](const fs::path& folder) {
    if (recents.size() >= kRecentFoldersCap || !is_folder_here(folder)) return;
    const fs::path key = folder_key(folder);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    recents.push_back(folder);
  };
  if (restored->contains("recents") && (*restored)["recents"].is_array()) {
    for (const Json& r : (*restored)["recents"]) {
      if (r.is_string()) add(moved(fs::path(r.get<std::string>())));
    }
  }
  if (local) {
    for (const fs::path& r : local->recents) add(r);
  }
  Json list = Json::array();
  for (const fs::path& r : recents) list.push_back(r.string());
  std::optional<fs::path> last;
  const Json was_last = restored->value("last_workspace", Json(nullptr));
  if (was_last.is_string()) last = moved(fs::path(was_last.get<std::string>()));
  if (!last || !is_folder_here(*last)) last = local ? local->last_workspace : std::nullopt;
  const Json now_last = last ? Json(last->string()) : Json(nullptr);
  // Nothing to name anew: the backup's own bytes.
  if (list == restored->value("recents", Json::array()) && now_last == was_last)
    return std::string(backup_text);
  (*restored)["recents"] = std::move(list);
  (*restored)["last_workspace"] = now_last;
  return dump_json(*restored, 2);
}

Result<RestoreReport> import_backup(const RestoreJob& job, FileOps& ops) {
  auto planned = plan_restore(job);
  if (!planned) return planned.error();
  RestorePlan& rp = *planned;
  std::vector<ProjectMove> moves;
  for (const RestoreProject& project : job.projects) {
    if (auto root = workspace_of_brain(project.target_brain); root && !project.original_path.empty())
      moves.push_back({project.original_path, *root});
  }

  // Everything used is read and checked before anything is written.
  std::optional<std::map<std::string, std::string>> listed;
  {
    auto text = read_regular_file(job.backup_folder / kChecksumsFileName);
    if (text) {
      auto parsed = parse_checksums(*text);
      if (!parsed) return damaged(job.backup_folder / kChecksumsFileName);
      listed = std::move(*parsed);
    } else if (!text.error().is(std::errc::no_such_file_or_directory)) {
      return os_error(text.error().code.value(), job.backup_folder / kChecksumsFileName, "could not read");
    }
  }
  std::vector<std::string> contents;
  contents.reserve(rp.plan.files.size());
  std::set<std::string> read_rels;
  for (const Planned& file : rp.plan.files) {
    auto bytes = read_regular_file(file.source);
    if (!bytes) return os_error(bytes.error().code.value(), file.source, "could not read");
    if (listed) {
      auto it = listed->find(file.rel);
      if (it == listed->end() || it->second != sha256_hex(*bytes)) return damaged(file.source);
    }
    read_rels.insert(file.rel);
    if (file.rel == "global/accounts.json") *bytes = restored_accounts_text(*bytes, file.target);
    if (file.rel == "global/settings.json") *bytes = restored_settings_text(*bytes, file.target, moves);
    contents.push_back(std::move(*bytes));
  }
  if (listed) {
    // A listed file the restore would use that is gone or no longer a file.
    for (const auto& [rel, hex] : *listed) {
      for (const std::string& root : rp.used) {
        if (under(rel, root) && !read_rels.contains(rel)) return damaged(job.backup_folder / rel);
      }
    }
  }

  // Nothing else writes these brains while their files are swapped.
  std::list<BrainWriteLock> locks;
  for (const fs::path& root : rp.workspace_roots) {
    if (auto s = check_target_brain(root / ".mossvane" / "brain"); !s) return s.error();
    locks.emplace_back(root);
    if (!locks.back().ok()) return locks.back().error();
  }

  RestoreUndo undo;
  for (const fs::path& folder : rp.plan.folders) {
    if (auto s = make_restore_folder(folder, undo); !s) return s.error();
  }
  const std::string tag = restore_temporary_tag(new_uuid_v4().substr(0, 8));
  undo.swaps.reserve(rp.plan.files.size());
  std::set<fs::path> swept;
  for (std::size_t i = 0; i < rp.plan.files.size(); ++i) {
    const fs::path& target = rp.plan.files[i].target;
    if (auto s = make_restore_folder(target.parent_path(), undo); !s) return s.error();
    // What a killed restore staged here goes before this one stages.
    if (swept.insert(target.parent_path()).second)
      (void)remove_stale_temporaries(target.parent_path(), TemporaryKind::Restore);
    Swap swap{
        target, target.parent_path() / ("." + target.filename().string() + ".restore-" + tag), {}, false};
    if (auto s = write_new(ops, swap.staged, contents[i]); !s) return s.error();
    undo.swaps.push_back(swap);
    const EntryKind existing = entry_kind(target);
    if (existing == EntryKind::Folder) {
      return make_error(std::errc::is_a_directory,
                        "could not replace " + target.string() + ": it is a folder");
    }
    if (existing != EntryKind::Missing) {
      fs::path aside = target.parent_path() / ("." + target.filename().string() + ".replaced-" + tag);
      if (::link(target.c_str(), aside.c_str()) != 0) return os_error(errno, target, "could not keep");
      undo.swaps.back().aside = std::move(aside);
    }
  }
  for (Swap& swap : undo.swaps) {
    if (auto s = ops.rename(swap.staged, swap.target); !s) {
      return os_error(s.error().code.value(), swap.target, "could not replace");
    }
    swap.done = true;
  }
  undo.committed = true;
  // What the restore put in place is known here as of the backup's time.
  std::map<fs::path, KnownContents> known;
  for (std::size_t i = 0; i < rp.plan.files.size(); ++i) {
    const Planned& file = rp.plan.files[i];
    if (file.area.empty()) continue;
    known[file.area][file.area_rel] = {comparable_digest(file.area_rel, contents[i]), job.created_epoch};
  }
  for (const auto& [area, entries] : known) (void)note_known_content(area, entries);
  return rp.report;
}

void run_export_job(const ExportJob& job, Sender<Result<ExportDone>> result, std::shared_ptr<Waker> waker) {
  result.send(export_backup(job));
  if (waker) waker->request_repaint();
}

void run_restore_job(const RestoreJob& job, Sender<Result<RestoreReport>> result,
                     std::shared_ptr<Waker> waker) {
  result.send(import_backup(job));
  if (waker) waker->request_repaint();
}

// ---- newer data ------------------------------------------------------------

bool NewerData::any() const {
  if (settings || themes || global_agents || global_brain) return true;
  for (bool c : categories) {
    if (c) return true;
  }
  return std::find(projects.begin(), projects.end(), true) != projects.end();
}

NewerData scan_newer_data(const RestoreJob& job, const SeededCheck& seeded) {
  NewerData out;
  out.projects.assign(job.projects.size(), false);
  auto planned = plan_restore(job);
  if (!planned) return out;
  std::map<fs::path, KnownContents> known;
  const auto changed = [&](const Planned& file) {
    if (file.area.empty()) return false;
    auto bytes = read_regular_file(file.source);
    if (!bytes) return false;  // the restore itself reports it
    auto [it, fresh] = known.try_emplace(file.area);
    if (fresh) it->second = read_known_contents(file.area);
    const bool config = job.config_dir && file.area == *job.config_dir;
    return changed_since_backup(file.area, file.area_rel, file.target, *bytes, job.created_epoch, it->second,
                                config ? seeded : SeededCheck{});
  };
  const auto category_of = [](const std::string& rel) -> std::optional<std::uint8_t> {
    // "brain/<item>..." and the installed skills ("skills/...").
    if (rel.starts_with("skills/")) return static_cast<std::uint8_t>(BackupCategory::Skills);
    if (!rel.starts_with("brain/")) return std::nullopt;
    const std::string item =
        rel.substr(6, rel.find('/', 6) == std::string::npos ? std::string::npos : rel.find('/', 6) - 6);
    for (std::uint8_t code = 0; code <= static_cast<std::uint8_t>(BackupCategory::Progress); ++code) {
      for (std::string_view name : backup_category_items(code)) {
        if (name == item) return code;
      }
    }
    return std::nullopt;
  };
  for (const Planned& file : planned->plan.files) {
    if (!changed(file)) continue;
    if (file.rel == "global/settings.json" || file.rel == "global/accounts.json") {
      out.settings = true;
    } else if (file.rel.starts_with("global/themes/")) {
      out.themes = true;
    } else if (file.rel == "global/personas.json") {
      out.global_agents = true;
    } else if (auto code = category_of(file.area_rel)) {
      out.categories[*code] = true;
      if (file.rel.starts_with("global/brain/")) {
        out.global_brain = true;
      } else {
        for (std::size_t i = 0; i < job.projects.size(); ++i) {
          if (file.rel.starts_with("projects/" + job.projects[i].slug + "/")) out.projects[i] = true;
        }
      }
    }
  }
  return out;
}

}  // namespace mossvane
