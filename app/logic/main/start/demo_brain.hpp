// Screenshot mode's demo brain: a workspace's `.mossvane` filled with a
// skill, three memories, an artifact, four memory edges (then a
// consolidation pass), a quest, the premade team and four missions of which
// three failed, through the stores' own writers.
//
// Boot thread; blocks on files. Errors of the canned writes are ignored.
#pragma once

#include <filesystem>

namespace mossvane {

void fill_demo_brain(const std::filesystem::path& folder);

}  // namespace mossvane
