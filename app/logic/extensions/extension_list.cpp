/*
 * Rebuilds the list by moving both results of one load over the old ones; `global_dir` stays as it
 * was.
 */
#include "extensions/extension_list.hpp"

#include <utility>

namespace mossvane {

void load_extension_list(ExtensionListState& list, const std::optional<std::filesystem::path>& workspace) {
  ExtensionLoad load = load_all_extensions(list.global_dir, workspace);
  list.extensions = std::move(load.extensions);
  list.errors = std::move(load.errors);
}

}  // namespace mossvane
