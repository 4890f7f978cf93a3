// The window's extension list: what the last load found in the per-user and
// the workspace's extensions folders, and the load that rebuilds it. The
// window's host (`load_extensions` in main/) runs the load when the
// workspace's folder stamp changes, when the global folder's watcher raised
// its flag and after the Extensions tab changed something, and then lets
// the views that depend on the list catch up.
//
// Threads: the interface thread (and the boot thread while the application
// object is built). A load reads the manifests synchronously; each is
// bounded in size. Never fails: each broken manifest or unreadable folder
// is one entry of `errors`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extensions/registry.hpp"

namespace mossvane {

struct ExtensionListState {
  // The per-user extensions folder; none when the data folder is unknown.
  std::optional<std::filesystem::path> global_dir;
  std::vector<LoadedExtension> extensions;  // merged, ordered by name
  std::vector<ExtensionLoadError> errors;   // the global folder's first
};

// Rebuilds the list from both folders: `list.global_dir` and the
// extensions folder of `workspace` when one is open.
void load_extension_list(ExtensionListState& list, const std::optional<std::filesystem::path>& workspace);

}  // namespace mossvane
