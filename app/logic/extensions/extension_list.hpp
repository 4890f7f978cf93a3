// The window's extension list: what the last load found in the per-user and
// the workspace's extensions folders, and the load that rebuilds it. The
// logic pass reloads when the workspace's folder stamp changes or the
// global folder's watcher raised its flag; the Extensions tab reloads after
// it changes something.
//
// Threads: the interface thread (and the boot thread while the application
// object is built). A load reads the manifests synchronously; each is
// bounded in size.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extensions/registry.hpp"

namespace mossvane {

struct App;

// The extension view open in the sidebar.
struct ExtensionViewRef {
  std::string extension_id;
  std::string view_id;
  bool operator==(const ExtensionViewRef&) const = default;
};

struct ExtensionListState {
  // The per-user extensions folder; none when the data folder is unknown.
  std::optional<std::filesystem::path> global_dir;
  std::vector<LoadedExtension> extensions;  // merged, ordered by name
  std::vector<ExtensionLoadError> errors;   // the global folder's first
  std::optional<ExtensionViewRef> open_view;
};

// Rebuilds the list from both folders, then lets the views that depend on
// it catch up (the open sidebar view, the dockable panels).
void load_extensions(App& app);

}  // namespace mossvane
