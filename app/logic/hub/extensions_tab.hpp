// The Extensions tab's logic: carrying out what the manager's widgets asked
// for in a frame (reload, open the global folder, scaffold a new extension,
// install the Hello and Pulse samples, install a share-pack zip, export one,
// uninstall, enable or disable, open a view), and the texts the tab shows.
//
// Everything that touches the disk or waits on a chooser runs on the lent
// jobs; their answers come back into the tab's state and the host takes
// them as effects (reload the list, a status line, select a view) in the
// next frame. Settings edits, the view selection and the dockables are the
// host's, reached through `ExtensionsTabHost`.
//
// Interface thread for every function here; the jobs on their own threads.
// Nothing fails as a whole: only an install or an export reports, as the
// status line; scaffold, sample and folder errors are dropped, and an
// uninstall outside the two extension folders is refused without a word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extensions/extension_manager_requests.hpp"
#include "extensions/registry.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

inline constexpr std::string_view kNoExtensionsTitle = "No extensions installed";
inline constexpr std::string_view kNoExtensionsText =
    "New scaffolds a starter, Samples installs Hello and Pulse, Install zip opens a share-pack, or drop a "
    "folder with extension.json and Reload.";
inline constexpr std::string_view kNoExtensionsFolderText = "No extensions folder is available.";
inline constexpr std::string_view kInstallZipTitle = "Install extension zip";
inline constexpr std::string_view kSaveZipTitle = "Save extension zip";
inline constexpr std::string_view kShareFilterName = "Mossvane extension";
inline constexpr std::string_view kNewExtensionName = "Untitled";
inline constexpr std::string_view kHelloSampleFolder = "sample";
inline constexpr std::string_view kPulseSampleFolder = "pulse";

// The sample manifests as they are written.
extern const std::string_view kHelloSampleManifest;
extern const std::string_view kPulseSampleManifest;

using ExtensionView = std::pair<std::string, std::string>;  // (extension id, view id)

// What the tab's jobs handed back since the host last looked.
struct ExtensionsTabAnswers {
  bool reload = false;
  std::optional<std::string> status;
  // The folder name of a new extension whose first view opens once the
  // list is reloaded.
  std::optional<std::string> open_first_view_of;
  // Ids of uninstalled extensions, to drop from the disabled list.
  std::vector<std::string> forget_disabled;
};

struct ExtensionsTabState {
  ExtensionsTabAnswers answers;
  std::uint32_t jobs_running = 0;
  // The file chooser and the desktop opener (tests use scripts).
  std::string chooser = "zenity";
  std::string desktop_opener = "xdg-open";
};

using ExtensionsTabJobs = PanelJobs<ExtensionsTabState>;

// Where extensions live: the per-user folder (none when unknown) and the
// open workspace (none without one).
struct ExtensionPlaces {
  std::optional<std::filesystem::path> global_dir;
  std::optional<std::filesystem::path> workspace;
};

// The folder New, Samples and Install zip write into: the workspace's
// extensions folder with a workspace, else the per-user one.
std::optional<std::filesystem::path> extensions_target_dir(const ExtensionPlaces& places);

// The proposed file name of a share-pack: the folder's name when it is a
// valid slug, else "extension"; with ".zip".
std::string share_pack_file_name(const std::filesystem::path& extension_dir);

// The first view of the loaded extension whose folder has `folder_name`.
std::optional<ExtensionView> first_view_of_folder(const std::vector<LoadedExtension>& extensions,
                                                  std::string_view folder_name);

// Applies toggles to a disabled list: enabling drops every occurrence,
// disabling appends once.
void apply_extension_toggles(std::vector<std::string>& disabled,
                             const std::vector<std::pair<std::string, bool>>& toggles);

// What one frame of the tab asks of the rest of the window.
struct ExtensionsTabEffects {
  bool reload = false;
  std::optional<std::string> status;
  std::optional<std::string> open_first_view_of;
  std::vector<std::string> forget_disabled;
  std::vector<std::pair<std::string, bool>> toggles;
  std::vector<ExtensionView> open_dockables;
  std::optional<ExtensionView> show_view;  // in the sidebar, which is shown
};

// Carries out one frame's requests in the manager's order and takes what
// the jobs handed back since the last frame. `extensions` and `disabled`
// are the list and the disabled ids the frame was drawn from.
ExtensionsTabEffects carry_out_extension_requests(ExtensionsTabState& state, const ExtensionsTabJobs& jobs,
                                                  const ExtensionPlaces& places,
                                                  const std::vector<LoadedExtension>& extensions,
                                                  const std::vector<std::string>& disabled,
                                                  ExtensionManagerRequests requests);

// The rest of the window as the effects reach it.
struct ExtensionsTabHost {
  std::function<void()> reload_extensions;
  std::function<const std::vector<LoadedExtension>&()> extensions;
  // Edits the stored disabled list (and saves the settings).
  std::function<void(const std::function<void(std::vector<std::string>&)>&)> edit_disabled;
  // Gathers the enabled extensions' views again.
  std::function<void()> collect_views;
  std::function<void(const ExtensionView&)> open_dockable;
  std::function<void(const ExtensionView&)> show_view;
  std::function<void(std::string)> set_status;
};

// Applies the effects in order: settings, reload, the new extension's view,
// dockables, the view, the status line.
void apply_extensions_tab_effects(ExtensionsTabEffects effects, const ExtensionsTabHost& host);

}  // namespace mossvane
