// Which changes in a workspace matter to the Source Control panel: noise
// paths (dependency and build folders, the product's state folder, git's
// object store) never cause a refresh and are never watched; the folder walk
// gives every other folder a watch of its own; and changes to HEAD or the
// references mean the history must be reloaded.
//
// Both path tests work on the path made relative to the root component by
// component (lexically; a path outside the root is neither noise nor
// history); components that are not valid UTF-8 are left out.
//
// Threads: any (the walk on the watcher's setup thread). Nothing fails: an
// unreadable folder keeps its own watch and only its subfolders are missed.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

// The 15 folder names that are noise wherever they appear (letter case
// included).
extern const std::vector<std::string_view> kNoiseFolderNames;

bool is_ignored_watch_path(const std::filesystem::path& root, const std::filesystem::path& path);
bool touches_git_history(const std::filesystem::path& root, const std::filesystem::path& path);

// Adds one non-recursive watch for a folder; its result is not looked at.
using AddFolderWatch = std::function<void(const std::filesystem::path& folder)>;
// The subfolders of a folder by their own type (symbolic links are not
// followed), or the reason it could not be read. The walk uses
// `list_subfolders` unless a test passes its own.
using ListSubfolders =
    std::function<Result<std::vector<std::filesystem::path>>(const std::filesystem::path&)>;
Result<std::vector<std::filesystem::path>> list_subfolders(const std::filesystem::path& folder);

// Watches `folder` and, recursively, every subfolder that is not noise.
void watch_folder_tree(const AddFolderWatch& watch, const std::filesystem::path& root,
                       const std::filesystem::path& folder, const ListSubfolders& list = list_subfolders);

}  // namespace mossvane
