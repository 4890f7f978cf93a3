/*
 * Turns one frame's widget requests into disk jobs and window effects.
 * carry_out_extension_requests first empties the answers that earlier jobs left in the state, then
 * packs the disk requests into one DiskWork and starts it as a single job, which run_disk_work
 * goes through step by step. The job changes the tab's state through hand_back, so its results
 * come out as effects of a later call. Toggles and opening a view need no disk and go into the
 * effects of the same call. The caller passes the effects to apply_extensions_tab_effects, where
 * their order matters.
 */
#include "hub/extensions_tab.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/desktop_open.hpp"
#include "base/utf8.hpp"
#include "extensions/share_pack.hpp"
#include "platform/native_dialog.hpp"
#include "store/fs_atomic.hpp"
#include "tools/product/ext_tools.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// symlink_status looks at the entry itself, so a dangling link still counts as a link. A missing
// or unreadable entry counts as none.
bool is_link_entry(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// The workspace's extensions folder is written only when neither it nor
// ".mossvane" is a link: a link would carry the write elsewhere.
Status check_project_folder(const fs::path& workspace) {
  // A part that does not exist yet passes, since ready_target can then create it as a real folder.
  for (const fs::path& part : {workspace / ".mossvane", project_extensions_dir(workspace)}) {
    if (is_link_entry(part)) return fail_text(fmt::format("Refused: {} is a symbolic link.", part.string()));
  }
  return ok();
}

// The target folder, checked and created.
Result<fs::path> ready_target(const fs::path& target, const ExtensionPlaces& places) {
  // The check has to come before create_directories, which would walk through a linked ".mossvane"
  // and make the folders at the link's target.
  if (places.workspace) {
    if (Status checked = check_project_folder(*places.workspace); !checked) return checked.error();
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  // The error code decides, not the return value: create_directories also returns false when the
  // folder is already there.
  if (ec) return fail_text(fmt::format("cannot create {}: {}", target.string(), ec.message()));
  return target;
}

// Written only into a real folder, through a temporary file renamed into
// place, so a manifest that is a link is replaced rather than followed.
void write_sample(const fs::path& target, std::string_view folder, std::string_view manifest) {
  const fs::path dir = target / std::string(folder);
  // create_directory accepts a link to a folder as an existing folder, so links are turned away
  // before it runs.
  if (is_link_entry(dir)) return;
  std::error_code ec;
  fs::create_directory(dir, ec);
  // Looking again without following links accepts a real folder from an earlier install, and stops
  // when a file holds the name or a link has appeared since the first look.
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
  (void)write_file_atomic(dir / kExtensionManifestName, manifest);
}

// Only an entry directly inside one of the two extension folders goes; a
// link loses the link, never what it points at.
void remove_extension_folder(const fs::path& dir, const ExtensionPlaces& places) {
  // Normalizing is purely textual and resolves "..": "/x/extensions/../other" becomes "/x/other",
  // whose parent "/x" is not the extensions folder, so it is refused.
  const fs::path folder = dir.lexically_normal();
  const std::string name = folder.filename().string();
  // A path ending in a slash has an empty file name and is refused here too.
  if (name.empty() || name == "." || name == "..") return;
  const fs::path parent = folder.parent_path();
  const auto same = [&](const fs::path& allowed) { return parent == allowed.lexically_normal(); };
  const bool in_global = places.global_dir && same(*places.global_dir);
  // The link check runs again at removal time, because with a linked ".mossvane" the path still
  // matches as text while the folder lies elsewhere.
  const bool in_project = places.workspace && same(project_extensions_dir(*places.workspace)) &&
                          check_project_folder(*places.workspace);
  if (!in_global && !in_project) return;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (ec) return;
  // A link to a folder has the type symlink here, not directory, so it takes the other branch,
  // where fs::remove deletes the link itself.
  if (fs::is_directory(st)) {
    fs::remove_all(folder, ec);  // never follows the links inside
  } else {
    fs::remove(folder, ec);
  }
}

// Called from a job. The change is handed back to run on the state's answers, and the repaint is
// asked for afterwards so that a frame comes to collect them.
void post_answer(const ExtensionsTabJobs& jobs, std::function<void(ExtensionsTabAnswers&)> apply) {
  jobs.hand_back([apply = std::move(apply)](ExtensionsTabState& s) { apply(s.answers); });
  if (jobs.waker) jobs.waker->request_repaint();
}

struct ShareRequest {
  fs::path dir;
};

// The disk work of one frame, in the manager's order.
struct DiskWork {
  // Everything here is held by value, so the job does not depend on the frame's extension list,
  // which a reload may replace meanwhile.
  ExtensionPlaces places;
  // Worked out once when the request is made, so New, Samples and Install zip of one job share the
  // same folder. Empty when there is neither a workspace nor a per-user folder.
  std::optional<fs::path> target;
  bool open_folder = false;
  bool new_extension = false;
  bool samples = false;
  bool install_zip = false;
  std::vector<ShareRequest> share;
  std::vector<std::pair<std::string, fs::path>> uninstall;  // (id, folder)
  std::string chooser;
  std::string opener;

  // The places, the target and the two program names do not count: they are filled in on each
  // call, and counting them would start a job for every frame.
  bool empty() const {
    return !open_folder && !new_extension && !samples && !install_zip && share.empty() && uninstall.empty();
  }
};

void scaffold_new_extension(const DiskWork& work, const ExtensionsTabJobs& jobs) {
  if (!work.target) return;
  if (!ready_target(*work.target, work.places)) return;
  // Another writer may take the free name first: the scaffold makes its
  // folder exclusively, so a lost race only moves on to the next name.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string slug = unique_untitled_name(*work.target);
    if (create_extension_scaffold(*work.target, slug, kNewExtensionName, "")) {
      post_answer(jobs, [slug](ExtensionsTabAnswers& a) {
        // Both answers travel together, since the new view can be found only once the reloaded
        // list contains the extension.
        a.reload = true;
        a.open_first_view_of = slug;
      });
      return;
    }
    std::error_code ec;
    // If the name is still free, the failure was not a lost race but something like an unwritable
    // folder, and another attempt would end the same way.
    if (!fs::exists(fs::symlink_status(*work.target / slug, ec))) return;
  }
}

void install_samples(const DiskWork& work, const ExtensionsTabJobs& jobs) {
  if (!work.target) return;
  if (!ready_target(*work.target, work.places)) return;
  write_sample(*work.target, kHelloSampleFolder, kHelloSampleManifest);
  write_sample(*work.target, kPulseSampleFolder, kPulseSampleManifest);
  // The reload is asked for even if a sample was skipped, as write_sample reports nothing back.
  post_answer(jobs, [](ExtensionsTabAnswers& a) { a.reload = true; });
}

void install_chosen_zip(const DiskWork& work, const ExtensionsTabJobs& jobs) {
  FilesPickerRequest picker;
  picker.title = kInstallZipTitle;
  picker.filter_name = kShareFilterName;
  picker.extensions = {"zip"};
  picker.program = work.chooser;
  picker.multiple = false;
  const std::vector<fs::path> chosen = run_files_picker(picker);
  // A cancelled chooser posts no answer, so the status line keeps its text.
  if (chosen.empty()) return;
  if (!work.target) {
    post_answer(jobs, [](ExtensionsTabAnswers& a) { a.status = std::string(kNoExtensionsFolderText); });
    return;
  }
  // The result first holds the checked target folder and is then replaced by that of the
  // installation, so an error from either step ends in the same message below.
  Result<fs::path> installed = ready_target(*work.target, work.places);
  if (installed) installed = read_share_pack_zip(chosen.front(), *work.target);
  if (!installed) {
    post_answer(jobs, [text = installed.error().text()](ExtensionsTabAnswers& a) {
      a.status = "Couldn't install zip: " + text;
    });
    return;
  }
  post_answer(jobs, [folder = installed->string()](ExtensionsTabAnswers& a) {
    a.reload = true;
    a.status = fmt::format("Installed extension to {}.", folder);
  });
}

void share_extension(const ShareRequest& request, const DiskWork& work, const ExtensionsTabJobs& jobs) {
  SaveFilePickerRequest picker;
  picker.title = kSaveZipTitle;
  picker.file_name = share_pack_file_name(request.dir);
  picker.filter_name = kShareFilterName;
  picker.extensions = {"zip"};
  picker.program = work.chooser;
  const std::optional<fs::path> chosen = run_save_file_picker(picker);
  if (!chosen) return;
  const Status saved = export_share_pack(request.dir, *chosen);
  std::string status = saved ? fmt::format("Saved share-pack to {}.", chosen->string())
                             : fmt::format("Couldn't share: {}", saved.error().text());
  // Sharing leaves the installed extensions as they are, so no reload is asked for.
  post_answer(jobs, [status = std::move(status)](ExtensionsTabAnswers& a) { a.status = status; });
}

// The steps run one after another on the job's thread: an open chooser holds back those behind it,
// while answers already posted do not wait for the end.
void run_disk_work(const DiskWork& work, const ExtensionsTabJobs& jobs) {
  if (work.open_folder && work.places.global_dir) {
    std::error_code ec;
    fs::create_directories(*work.places.global_dir, ec);
    (void)open_with_desktop_now(work.places.global_dir->string(), work.opener);
  }
  if (work.new_extension) scaffold_new_extension(work, jobs);
  if (work.samples) install_samples(work, jobs);
  if (work.install_zip) install_chosen_zip(work, jobs);
  for (const ShareRequest& request : work.share) share_extension(request, work, jobs);
  // The answer is posted whether or not the folder was removed, so even a refused uninstall drops
  // the id from the disabled list and reloads.
  for (const auto& [id, dir] : work.uninstall) {
    remove_extension_folder(dir, work.places);
    post_answer(jobs, [id](ExtensionsTabAnswers& a) {
      a.reload = true;
      a.forget_disabled.push_back(id);
    });
  }
}

// The pointer leads into the given vector and lasts only as long as that stays unchanged. An id
// that is not listed gives null, and the callers skip it.
const LoadedExtension* find_extension(const std::vector<LoadedExtension>& extensions, std::string_view id) {
  const auto it = std::find_if(extensions.begin(), extensions.end(),
                               [&](const LoadedExtension& e) { return e.manifest.id == id; });
  return it == extensions.end() ? nullptr : &*it;
}

}  // namespace

std::optional<fs::path> extensions_target_dir(const ExtensionPlaces& places) {
  if (places.workspace) return project_extensions_dir(*places.workspace);
  return places.global_dir;
}

std::string share_pack_file_name(const fs::path& extension_dir) {
  const std::string name = extension_dir.filename().string();
  if (utf8_is_valid(name) && is_valid_slug(name)) return name + ".zip";
  return "extension.zip";
}

std::optional<ExtensionView> first_view_of_folder(const std::vector<LoadedExtension>& extensions,
                                                  std::string_view folder_name) {
  for (const LoadedExtension& e : extensions) {
    // Matched by folder because a scaffold job knows the name it created, not the id in the
    // manifest. A match without views ends the search.
    if (e.dir.filename().string() != folder_name) continue;
    if (e.manifest.views.empty()) return std::nullopt;
    return ExtensionView{e.manifest.id, e.manifest.views.front().id};
  }
  return std::nullopt;
}

void apply_extension_toggles(std::vector<std::string>& disabled,
                             const std::vector<std::pair<std::string, bool>>& toggles) {
  // Toggles apply in order, so the last one for an id wins: off then on leaves the id out of the
  // list.
  for (const auto& [id, enable] : toggles) {
    if (enable) {
      std::erase(disabled, id);
    } else if (std::find(disabled.begin(), disabled.end(), id) == disabled.end()) {
      disabled.push_back(id);
    }
  }
}

ExtensionsTabEffects carry_out_extension_requests(ExtensionsTabState& state, const ExtensionsTabJobs& jobs,
                                                  const ExtensionPlaces& places,
                                                  const std::vector<LoadedExtension>& extensions,
                                                  const std::vector<std::string>& disabled,
                                                  ExtensionManagerRequests requests) {
  ExtensionsTabEffects effects;
  // Taking and clearing in one step makes each answer take effect once.
  ExtensionsTabAnswers answers = std::exchange(state.answers, ExtensionsTabAnswers{});
  effects.reload = answers.reload || requests.reload;
  effects.status = std::move(answers.status);
  effects.open_first_view_of = std::move(answers.open_first_view_of);
  effects.forget_disabled = std::move(answers.forget_disabled);

  DiskWork work;
  work.places = places;
  work.target = extensions_target_dir(places);
  work.open_folder = requests.open_folder;
  work.new_extension = requests.new_extension;
  work.samples = requests.samples;
  work.install_zip = requests.install_zip;
  for (const std::string& id : requests.share) {
    if (const LoadedExtension* e = find_extension(extensions, id)) work.share.push_back({e->dir});
  }
  for (const std::string& id : requests.uninstall) {
    if (const LoadedExtension* e = find_extension(extensions, id)) work.uninstall.emplace_back(id, e->dir);
  }
  work.chooser = state.chooser;
  work.opener = state.desktop_opener;
  if (!work.empty()) {
    // Counted before the start, so that even a job that finishes at once finds a count to lower.
    ++state.jobs_running;
    const bool started = jobs.start([work = std::move(work), jobs] {
      run_disk_work(work, jobs);
      // Handed back after the work's own answers, as the last thing the job does to the state.
      jobs.hand_back([](ExtensionsTabState& s) {
        if (s.jobs_running > 0) --s.jobs_running;
      });
      if (jobs.waker) jobs.waker->request_repaint();
    });
    // A job that was not started will not lower the count, so it is taken back here.
    if (!started) --state.jobs_running;
  }

  effects.toggles = std::move(requests.toggles);
  if (requests.open_view) {
    const auto& [extension_id, view_id] = *requests.open_view;
    bool dockable = false;
    // The lookup uses the disabled list as the frame was drawn, before this frame's toggles. A
    // view that is not among the enabled dockables goes to the sidebar instead.
    for (const EnabledView& v : enabled_dockable_views(extensions, disabled)) {
      if (v.extension->manifest.id == extension_id && v.view->id == view_id) {
        effects.open_dockables.push_back(*requests.open_view);
        dockable = true;
      }
    }
    if (!dockable) effects.show_view = std::move(requests.open_view);
  }
  return effects;
}

void apply_extensions_tab_effects(ExtensionsTabEffects effects, const ExtensionsTabHost& host) {
  const bool disabled_changes = !effects.forget_disabled.empty() || !effects.toggles.empty();
  if (disabled_changes && host.edit_disabled) {
    // Both changes share one edit, so the settings are saved once. Forgetting comes first, so an
    // id that is also toggled off in this frame stays disabled.
    host.edit_disabled([&](std::vector<std::string>& disabled) {
      for (const std::string& id : effects.forget_disabled) std::erase(disabled, id);
      apply_extension_toggles(disabled, effects.toggles);
    });
  }
  // Must precede the lookup below, which searches the reloaded list for the new folder.
  if (effects.reload && host.reload_extensions) host.reload_extensions();
  if (effects.open_first_view_of && host.extensions && host.show_view) {
    if (auto view = first_view_of_folder(host.extensions(), *effects.open_first_view_of))
      host.show_view(*view);
  }
  if (!effects.toggles.empty() && host.collect_views) host.collect_views();
  if (host.open_dockable) {
    for (const ExtensionView& view : effects.open_dockables) host.open_dockable(view);
  }
  // Comes after the new extension's view, so a view the user picked in this frame is the one left
  // selected.
  if (effects.show_view && host.show_view) host.show_view(*effects.show_view);
  if (effects.status && host.set_status) host.set_status(std::move(*effects.status));
}

}  // namespace mossvane
