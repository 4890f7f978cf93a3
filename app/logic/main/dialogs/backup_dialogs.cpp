/*
 * Carries a backup from the settings window's request to a running export or restore job, and
 * holds the path rules both rely on. `take_backup_requests` starts a job that lists projects or
 * reads a chosen backup, and the message it posts puts a dialog into the session. `press_export`
 * and `press_import` turn that dialog into a self-contained job description, run the folder picker
 * or the disk scan off the interface thread, and come back to `start_export` or `start_restore`.
 * Jobs work on captured copies, and messages that follow up on a dialog first check that it is
 * still there.
 */
#include "main/dialogs/backup_dialogs.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/regular_file.hpp"
#include "brain/bundle.hpp"
#include "extensions/backup_category.hpp"
#include "git/worktree.hpp"
#include "main/app.hpp"
#include "platform/native_dialog.hpp"
#include "settings/settings.hpp"
#include "store/paths.hpp"
#include "theme/theme.hpp"
#include "update/update.hpp"
#include "widgets/app_helpers.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// An unset or empty HOME gives an empty path, which `refused_restore_target` takes as "no home to
// compare with".
fs::path canonical_home() {
  const char* home = std::getenv("HOME");
  return home && *home ? canonical_or_given(home) : fs::path();
}

// `strftime` returns 0 when the text does not fit, so an overlong format yields an empty string,
// not a cut one.
std::string local_time_text(std::time_t when, const char* format) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::optional<fs::path> config_folder() {
  auto file = settings_file_path();
  if (!file) return std::nullopt;
  return file->parent_path();
}

// Looks for "user-dirs.dirs" in the config home, or in "~/.config" when there is none, and reads
// at most 1 MiB of it. The answer only sets where the picker starts, so each failure, a folder
// that no longer exists included, is simply no answer.
std::optional<fs::path> documents_folder() {
  const auto home = home_dir();
  if (!home) return std::nullopt;
  const auto config = config_home();
  const fs::path file = (config ? *config : *home / ".config") / "user-dirs.dirs";
  auto text = read_regular_file(file, 1 << 20);
  if (!text) return std::nullopt;
  auto folder = documents_folder_from(*text, *home);
  std::error_code ec;
  if (folder && !fs::is_directory(*folder, ec)) return std::nullopt;
  return folder;
}

// The folder picker on this (job) thread.
std::optional<fs::path> pick(std::string title, std::optional<fs::path> start = std::nullopt) {
  FolderPickerRequest request;
  request.title = std::move(title);
  request.start_dir = std::move(start);
  return run_folder_picker(request);
}

// What a job posts back: captured by value, so the job never touches `App`.
template <class F>
void spawn(App& app, F body) {
  (void)spawn_app_job(app, [tx = app.message_tx, waker = app.waker, body = std::move(body)]() mutable {
    // An empty function means the body has nothing to report, such as a cancelled picker: no
    // message is posted and no repaint asked for.
    auto apply = body();
    if (!apply) return;
    tx.send(std::move(apply));
    if (waker) waker->request_repaint();
  });
}

// Closes the dialog and clears the last status before the job starts. The outcome travels through
// a channel of its own, whose receiver the session keeps, and not as an `AppMessage`.
void start_export(App& app, ExportJob job) {
  WorkspaceSessionState& s = app.session;
  s.export_dialog.reset();
  s.backup_job_running = true;
  s.backup_status.reset();
  s.restart_needed = false;
  auto channel = make_channel<JobOutcome<BackupSummary>>();
  s.backup_export = std::move(channel.receiver);
  const bool started =
      spawn_app_job(app, [job = std::move(job), tx = channel.sender, waker = app.waker]() mutable {
        auto done = export_backup(job);
        JobOutcome<BackupSummary> outcome;
        if (done) {
          outcome.value = BackupSummary{done->destination, done->manifest.projects.size()};
        } else {
          outcome.error = done.error().text();
        }
        tx.send(std::move(outcome));
        if (waker) waker->request_repaint();
      });
  // Undoes the running state, because no outcome will arrive to end it and `take_backup_requests`
  // drops requests while it is set.
  if (!started) {
    s.backup_export.reset();
    s.backup_job_running = false;
  }
}

// A missing, unreadable or malformed file gives none. The caller then reports a successful restore
// without new settings, not a failed one.
std::optional<Settings> read_restored_settings(const std::optional<fs::path>& config) {
  if (!config) return std::nullopt;
  auto text = read_regular_file(*config / "settings.json");
  if (!text) return std::nullopt;
  auto json = parse_json(*text);
  if (!json) return std::nullopt;
  auto settings = deserialize_settings(*json);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

// Mirrors `start_export`: the dialog closes, the running flag goes up, and the outcome comes
// through the receiver kept in the session.
void start_restore(App& app, RestoreJob job) {
  WorkspaceSessionState& s = app.session;
  s.restore_dialog.reset();
  s.backup_job_running = true;
  s.backup_status.reset();
  s.restart_needed = false;
  auto channel = make_channel<JobOutcome<RestoreSummary>>();
  s.backup_restore = std::move(channel.receiver);
  const bool started =
      spawn_app_job(app, [job = std::move(job), tx = channel.sender, waker = app.waker]() mutable {
        auto report = import_backup(job);
        JobOutcome<RestoreSummary> outcome;
        if (report) {
          RestoreSummary summary{report->projects_restored, report->restart, std::nullopt};
          // Read after the import, so this is the restored file, and read on the job, so the
          // interface thread gets parsed settings without touching the disk.
          if (report->settings_restored) summary.settings = read_restored_settings(job.config_dir);
          outcome.value = std::move(summary);
        } else {
          outcome.error = report.error().text();
        }
        tx.send(std::move(outcome));
        if (waker) waker->request_repaint();
      });
  if (!started) {
    s.backup_restore.reset();
    s.backup_job_running = false;
  }
}

}  // namespace

// True only when the path is "themes/{slug}.toml" for a built-in theme and the bytes equal what
// `theme_toml` writes for it today. A built-in theme the user has edited is therefore not taken
// for a seeded one. `press_import` hands this test to the scan for newer data.
bool seeded_theme_file(std::string_view rel, std::string_view bytes) {
  if (!rel.starts_with("themes/")) return false;
  for (const ThemeSpec& theme : builtin_themes()) {
    if (rel == "themes/" + theme.slug + ".toml") return theme_toml(theme) == bytes;
  }
  return false;
}

// The name is only as fine as the minute, so two exports into one place within the same minute get
// the same name; `press_export` refuses the second.
std::string backup_folder_name(std::time_t when) {
  return "Mossvane Backup " + local_time_text(when, "%Y-%m-%d %H%M");
}

std::string backup_display_time(std::time_t when) { return local_time_text(when, "%Y-%m-%d %H:%M"); }

// Applies only when the program's own folder is called "current"; the folder above it is then the
// install root. With the program at "/opt/m/current/app" the root is "/opt/m": "/opt/m" and
// "/opt/m/old" are inside, "/opt/mx" is not, because whole path parts are compared and not text
// prefixes. ASCII case is ignored.
bool inside_install_folder(const fs::path& exe, const fs::path& chosen) {
  const fs::path folder = exe.lexically_normal().parent_path();
  if (!ascii_iequal(folder.filename().string(), "current")) return false;
  const fs::path root = folder.parent_path();
  auto c = chosen.lexically_normal();
  auto it = c.begin();
  for (const fs::path& part : root) {
    // Path iteration yields an empty part for a trailing slash; skipping it on both sides keeps
    // "/opt/m/" equal to "/opt/m".
    if (part.empty()) continue;
    while (it != c.end() && it->empty()) ++it;
    if (it == c.end() || !ascii_iequal(part.string(), it->string())) return false;
    ++it;
  }
  return true;
}

// Reads the XDG_DOCUMENTS_DIR lines of a user-dirs file; the last usable one wins. With home
// "/home/u", the value "$HOME/Docs" gives "/home/u/Docs". Unquoted or relative values are skipped
// and leave an earlier answer standing.
std::optional<fs::path> documents_folder_from(std::string_view user_dirs, const fs::path& home) {
  std::optional<fs::path> out;
  for (std::string_view line : record::json::split_lines(user_dirs)) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    // The length test comes first because a lone quote is both front and back, and `line.size() -
    // 2` would wrap around.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    std::string value(line.substr(1, line.size() - 2));
    if (value.starts_with("$HOME")) {
      value = home.string() + value.substr(5);
    } else if (!value.starts_with("/")) {
      continue;
    }
    const fs::path folder = fs::path(value).lexically_normal();
    // A value naming the home folder itself means there is no documents folder, so it also cancels
    // an earlier line. Both spellings are compared because the lexical normal form keeps a
    // trailing slash: "$HOME/" becomes "/home/u/", which differs from "/home/u".
    if (folder == home.lexically_normal() || folder == (home / "").lexically_normal()) {
      out.reset();
    } else {
      out = folder;
    }
  }
  return out;
}

bool nothing_chosen(const ExportDialog& d) {
  bool any = d.include_settings || d.include_themes || d.include_global_brain;
  for (bool c : d.categories) any = any || c;
  for (const auto& p : d.projects) any = any || p.selected;
  return !any;
}

// Copies the ticked choices into a job that no longer needs the dialog. Destination and creation
// time stay unset until `press_export` knows the chosen folder. Without a config folder the
// settings, accounts, themes and personas are left out even when ticked.
ExportJob export_job_for(const ExportDialog& d, const std::optional<fs::path>& config_dir,
                         const std::optional<fs::path>& global_brain) {
  ExportJob job;
  for (std::uint8_t code = 0; code < d.categories.size(); ++code) {
    if (d.categories[code]) job.categories.push_back(code);
  }
  for (const auto& p : d.projects) {
    if (p.selected) job.projects.push_back({p.name, p.root, p.brain});
  }
  job.app_version = std::string(kAppVersion);
  job.machine = machine_display_name();
  if (config_dir) {
    if (d.include_settings) {
      job.settings_file = *config_dir / "settings.json";
      job.accounts_file = *config_dir / "accounts.json";
    }
    if (d.include_themes) job.themes_folder = *config_dir / "themes";
    // The personas file has no switch of its own; it goes along with the Agents category.
    if (d.categories[static_cast<std::size_t>(BackupCategory::Agents)])
      job.personas_file = *config_dir / "personas.json";
  }
  if (d.include_global_brain && global_brain) job.global_brain = *global_brain;
  return job;
}

// Builds the job from the dialog's switches, each limited to what the manifest says the backup
// holds, so a ticked box cannot ask for absent data. Projects without a target are dropped
// silently.
RestoreJob restore_job_for(const RestoreDialog& d, const std::optional<fs::path>& config_dir,
                           const std::optional<fs::path>& global_brain) {
  RestoreJob job;
  job.backup_folder = d.backup_folder;
  for (std::uint8_t code = 0; code < d.categories.size(); ++code) {
    if (d.categories[code] && d.offered[code]) job.categories.push_back(code);
  }
  // Targets were checked against their canonical form when set; this last
  // check is lexical (no disk on the interface thread).
  const char* home = std::getenv("HOME");
  for (const auto& p : d.projects) {
    if (!p.selected || !p.target) continue;
    if (refused_restore_target(*p.target, home ? fs::path(home) : fs::path())) continue;
    job.projects.push_back({p.slug, brain_dir(*p.target), p.original_path});
  }
  job.config_dir = config_dir;
  job.global_brain = global_brain;
  job.restore_settings = d.restore_settings && d.manifest.has_settings;
  job.restore_themes = d.restore_themes && d.manifest.has_themes;
  job.restore_global_agents = d.restore_global_agents && d.manifest.has_global_agents;
  job.restore_global_brain = d.restore_global_brain && d.manifest.has_global_brain;
  // Only restored settings or themes call for a restart; projects, agents and the global brain do
  // not.
  job.restart = job.restore_settings || job.restore_themes;
  job.created_epoch = d.manifest.created_epoch;
  return job;
}

namespace {

// The lexical normal form without a trailing separator ("a/b/" as "a/b").
fs::path normal_folder(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // The root "/" has no file name either, but its parent is itself, so it comes out unchanged.
  if (n.has_parent_path() && !n.has_filename()) n = n.parent_path();
  return n;
}

}  // namespace

// Refuses an empty path, the root and the home folder itself, but not folders below home: with
// home "/home/u", "/home/u/" is refused and "/home/u/work" is not. The comparison is lexical, so a
// link to home is caught only if the caller resolved it first.
bool refused_restore_target(const fs::path& folder, const fs::path& home) {
  const auto normal = normal_folder;
  const fs::path f = normal(folder);
  if (f.empty() || f == f.root_path()) return true;
  return !home.empty() && f == normal(home);
}

// Sorts a project's original folder by how far it can be relied on. The refusal comes before the
// folder test, so root and home are reported as refused and not as missing. `known` has to be in
// the same canonical form as `folder`, or a project known under another spelling comes out as
// `Elsewhere`.
RestoreTargetStanding restore_target_standing(const fs::path& folder, bool is_folder,
                                              const std::vector<fs::path>& known, const fs::path& home) {
  if (folder.empty()) return RestoreTargetStanding::Missing;
  if (refused_restore_target(folder, home)) return RestoreTargetStanding::Refused;
  if (!is_folder) return RestoreTargetStanding::Missing;
  const fs::path f = normal_folder(folder);
  for (const fs::path& k : known) {
    if (!k.empty() && normal_folder(k) == f) return RestoreTargetStanding::Known;
  }
  return RestoreTargetStanding::Elsewhere;
}

// Ticks everything the manifest offers, then sets each project by its standing, matched by index.
// With standings {Known, Elsewhere} and three projects, the first is ticked with its old folder as
// target, the second has the target but waits for the user's tick, and the third counts as missing
// and has no target.
RestoreDialog restore_dialog_for(const fs::path& folder, BackupManifest manifest,
                                 const std::vector<RestoreTargetStanding>& standings, bool unchecked) {
  RestoreDialog d;
  d.backup_folder = folder;
  d.unchecked = unchecked;
  for (std::uint8_t code : parse_backup_categories(manifest.categories)) {
    d.categories[code] = true;
    d.offered[code] = true;
  }
  d.restore_settings = manifest.has_settings;
  d.restore_themes = manifest.has_themes;
  d.restore_global_agents = manifest.has_global_agents;
  d.restore_global_brain = manifest.has_global_brain;
  for (std::size_t i = 0; i < manifest.projects.size(); ++i) {
    const ProjectEntry& p = manifest.projects[i];
    RestoreProjectChoice choice{p.slug, p.name, p.original_path, std::nullopt, false, false};
    const RestoreTargetStanding standing =
        i < standings.size() ? standings[i] : RestoreTargetStanding::Missing;
    if (standing == RestoreTargetStanding::Known || standing == RestoreTargetStanding::Elsewhere) {
      choice.target = fs::path(p.original_path);
      choice.selected = standing == RestoreTargetStanding::Known;
    }
    choice.refused = standing == RestoreTargetStanding::Refused;
    d.projects.push_back(std::move(choice));
  }
  // Moved last, since the loop above still reads the manifest's projects.
  d.manifest = std::move(manifest);
  return d;
}

std::optional<fs::path> global_brain_folder() {
  auto root = global_brain_root();
  if (!root) return std::nullopt;
  return brain_dir(*root);
}

// Gathers the candidates on the interface thread and leaves the disk checks to a job. The open
// workspace goes first, so when it is also among the recents the copy marked as current is the one
// kept. Folders without a brain directory are not offered.
void list_backup_projects(App& app) {
  std::vector<std::pair<fs::path, bool>> candidates;
  if (app.workspace_view.workspace_path) candidates.emplace_back(*app.workspace_view.workspace_path, true);
  if (app.settings) {
    for (const fs::path& recent : app.settings->snapshot()->recents) candidates.emplace_back(recent, false);
  }
  spawn(app, [candidates = std::move(candidates)]() -> std::function<void(App&)> {
    std::vector<ExportProjectChoice> projects;
    std::vector<fs::path> seen;
    for (const auto& [root, current] : candidates) {
      if (std::find(seen.begin(), seen.end(), root) != seen.end()) continue;
      std::error_code ec;
      const fs::path brain = brain_dir(root);
      if (!fs::is_directory(brain, ec)) continue;
      seen.push_back(root);
      // A path such as "/" has no file name, so the whole path serves as its name.
      const std::string name = root.has_filename() ? root.filename().string() : root.string();
      projects.push_back({name, root, brain, current});
    }
    return [projects = std::move(projects)](App& a) {
      ExportDialog dialog;
      dialog.projects = projects;
      dialog.include_global_brain = global_brain_folder().has_value();
      a.session.export_dialog = std::move(dialog);
      a.session.backup_status.reset();
    };
  });
}

// Everything from the picker to the folder checks happens on the job; the interface thread
// receives either a finished dialog or a refusal text. Cancelling the picker changes nothing.
void run_backup_dialog(App& app) {
  std::vector<fs::path> known;
  if (app.workspace_view.workspace_path) known.push_back(*app.workspace_view.workspace_path);
  if (app.settings) {
    for (const fs::path& recent : app.settings->snapshot()->recents) known.push_back(recent);
  }
  spawn(app, [known = std::move(known)]() mutable -> std::function<void(App&)> {
    auto folder = pick("Choose a Mossvane backup folder");
    if (!folder) return {};
    const auto refuse = [](std::string why) {
      return [why = std::move(why)](App& a) {
        a.session.backup_status = BackupStatus{false, kNotABackupPrefix + why};
      };
    };
    auto manifest = read_backup_manifest(*folder);
    if (!manifest) return refuse(manifest.error().text());
    // The manifest itself must match the digest list when there is one.
    auto list = read_regular_file(*folder / kChecksumsFileName);
    // Only an absent checksum list lets the restore go on, marked as unchecked. A list that exists
    // but cannot be read is refused, since otherwise a damaged backup could pass for one made
    // without a list.
    const bool unchecked = !list && list.error().is(std::errc::no_such_file_or_directory);
    if (!list && !unchecked) return refuse(list.error().text());
    if (list) {
      auto parsed = parse_checksums(*list);
      auto text = read_regular_file(*folder / kManifestFileName);
      // A list that does not name the manifest is refused just like a wrong digest.
      if (!parsed || !text || !parsed->contains(kManifestFileName) ||
          parsed->at(kManifestFileName) != sha256_hex(*text)) {
        return refuse("the backup is damaged: " + (*folder / kManifestFileName).string());
      }
    }
    // Both sides are resolved before comparing, so a project reached through a link still matches
    // its entry among the known folders.
    for (fs::path& k : known) k = canonical_or_given(k);
    const fs::path home = canonical_home();
    std::vector<RestoreTargetStanding> standings;
    for (const ProjectEntry& p : manifest->projects) {
      std::error_code ec;
      const bool is_folder = !p.original_path.empty() && fs::is_directory(p.original_path, ec);
      const fs::path where = p.original_path.empty() ? fs::path() : canonical_or_given(p.original_path);
      standings.push_back(restore_target_standing(where, is_folder, known, home));
    }
    return [dialog = restore_dialog_for(*folder, std::move(*manifest), standings, unchecked)](App& a) {
      a.session.restore_dialog = dialog;
      a.session.backup_status.reset();
    };
  });
}

// The job is fixed at the moment of the press, so ticks changed while the picker is open do not
// alter it. `choosing_folder` keeps a second press from opening another picker; a cancelled picker
// or a failure clears it and leaves the dialog open for another try.
void press_export(App& app) {
  WorkspaceSessionState& s = app.session;
  if (!s.export_dialog || s.export_dialog->choosing_folder) return;
  if (nothing_chosen(*s.export_dialog)) {
    s.backup_status = BackupStatus{false, kNothingChosenText};
    return;
  }
  ExportJob job = export_job_for(*s.export_dialog, config_folder(), global_brain_folder());
  s.export_dialog->choosing_folder = true;
  spawn(app, [job = std::move(job)]() mutable -> std::function<void(App&)> {
    auto chosen = pick("Choose where to save the backup", documents_folder());
    const auto settle = [](App& a) {
      if (a.session.export_dialog) a.session.export_dialog->choosing_folder = false;
    };
    const auto fail = [settle](std::string text) {
      return [settle, text = std::move(text)](App& a) {
        if (!a.session.export_dialog) return;
        settle(a);
        a.session.backup_status = BackupStatus{false, text};
      };
    };
    if (!chosen) return settle;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // If the program's own link cannot be read, the install folder test is skipped and the export
    // goes on.
    if (!ec && inside_install_folder(exe, *chosen)) return fail(kInstallFolderText);
    const std::time_t now = std::time(nullptr);
    job.destination = *chosen / backup_folder_name(now);
    job.created_display = backup_display_time(now);
    job.created_epoch = now > 0 ? static_cast<std::uint64_t>(now) : 0;
    // `symlink_status` does not follow links, so even a dangling link with this name counts as
    // existing and is not written through.
    if (fs::symlink_status(job.destination, ec).type() != fs::file_type::not_found) {
      return fail(job.destination.string() + " already exists.");
    }
    return [job = std::move(job)](App& a) mutable {
      if (!a.session.export_dialog) return;  // cancelled meanwhile
      start_export(a, std::move(job));
    };
  });
}

// The dialog may have closed or been replaced while the picker was open, so the message looks it
// up again and checks the index against the projects it holds then.
void choose_restore_target(App& app, std::size_t index) {
  if (!app.session.restore_dialog) return;
  spawn(app, [index]() -> std::function<void(App&)> {
    auto chosen = pick("Choose the project folder to restore into");
    if (!chosen) return {};
    // Judged on the resolved path, so a link to the home folder is refused, while the target keeps
    // the path as the user chose it.
    const bool refused = refused_restore_target(canonical_or_given(*chosen), canonical_home());
    return [index, folder = *chosen, refused](App& a) {
      auto& d = a.session.restore_dialog;
      if (!d || index >= d->projects.size()) return;
      RestoreProjectChoice& p = d->projects[index];
      p.refused = refused;
      p.target = refused ? std::nullopt : std::optional<fs::path>(folder);
      p.selected = !refused;
      // The list of newer data was found for the previous target and says nothing about this one.
      d->newer.reset();
    };
  });
}

// A plain press scans the targets first: newer data there turns the dialog to its confirmation,
// and no newer data starts the restore at once. `replace_anyway` skips the scan and builds the job
// afresh from the dialog.
void press_import(App& app, bool replace_anyway) {
  WorkspaceSessionState& s = app.session;
  if (!s.restore_dialog || s.restore_dialog->checking) return;
  RestoreJob job = restore_job_for(*s.restore_dialog, config_folder(), global_brain_folder());
  if (replace_anyway) {
    start_restore(app, std::move(job));
    return;
  }
  // Presses are ignored until the scan's message clears this, so one dialog cannot start two
  // restores.
  s.restore_dialog->checking = true;
  spawn(app, [job = std::move(job)]() mutable -> std::function<void(App&)> {
    NewerData newer = scan_newer_data(job, seeded_theme_file);
    // The scanned job itself travels with the message, so what gets restored is exactly what was
    // checked.
    return [job = std::move(job), newer = std::move(newer)](App& a) mutable {
      auto& d = a.session.restore_dialog;
      if (!d) return;
      d->checking = false;
      if (newer.any()) {
        d->newer = std::move(newer);
        d->confirming = true;
        return;
      }
      start_restore(a, std::move(job));
    };
  });
}

// Call it on the interface thread; it turns the settings window's one-shot requests into jobs.
void take_backup_requests(App& app) {
  auto& w = app.settings_window;
  w.backup_dialogs_ready = true;
  const bool busy = app.session.backup_job_running;
  // The exchange stands before the busy test on purpose: a request made while a backup job runs is
  // dropped. The other way round it would stay set and open a dialog once the job ended.
  if (std::exchange(w.backup_export_requested, false) && !busy) list_backup_projects(app);
  if (std::exchange(w.backup_restore_requested, false) && !busy) run_backup_dialog(app);
}

}  // namespace mossvane
