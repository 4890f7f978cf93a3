// The About page's housekeeping: purging the open workspace's saved chat transcripts (the ".json" session
// files and ".evicted.jsonl" spill files of its sessions folder; the index
// is removed uncounted, sub-folders and other files are left alone).
//
// The purge refuses while a run of the workspace is active (it would empty
// a live conversation) and when `.mossvane` or its sessions folder is a
// symbolic link (it would delete through the link); entries are examined
// without following links.
//
// Interface thread (the sessions folder holds a handful of small files).
// Failures are texts for the section's message line.
#pragma once

#include <cstddef>
#include <filesystem>

#include "base/result.hpp"

namespace mossvane {

struct App;

// Deletes the transcripts of `root`'s sessions folder; the number counted.
// A missing folder counts 0.
Result<std::size_t> purge_transcript_files(const std::filesystem::path& root);

// The whole action: refuses without a workspace or during a run, purges,
// resets the open conversation, and sets the section's message.
void run_transcript_purge(App& app);

}  // namespace mossvane
