// The campaign resume after a relaunch, run by a workspace's open job: a
// campaign the operator's restart armed for one continuation is advanced
// again, its failed missions given another try.
//
// Under the brain write lock (skipped when it cannot be taken): every
// campaign's "restartResumePending" mark is cleared (and the store saved)
// once any is found, and the operator's record of the armed campaign is
// spent. Exactly one marked campaign that the operator's record names and
// that may still continue (active, agent-owned, unfinished, nothing
// blocked) is resumed: its failed missions become active again and it is
// advanced. A mark without the record (say, one that came with a cloned
// repository) resumes nothing, so opening a folder never starts work by
// itself. Then every other campaign recorded as running is brought in
// line with a window where none runs (`reconcile_campaigns_on_open`).
//
// Threads: a worker thread (the lock may wait). Failures: every step is
// best effort; nothing is reported.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mossvane {

// The resumed campaign's id, or none.
std::optional<std::string> resume_campaign_after_restart(const std::filesystem::path& root);

}  // namespace mossvane
