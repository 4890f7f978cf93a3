// The About page's housekeeping: purging the open workspace's saved chat transcripts (the ".json" session
// files and ".evicted.jsonl" spill files of its sessions folder; the index
// is removed uncounted, sub-folders and other files are left alone).
//
// The purge refuses when `.mossvane` or its sessions folder is a symbolic
// link (it would delete through the link); entries are examined without
// following links. The whole action, which also refuses during a run and
// resets the open conversation, is the host's (`run_transcript_purge`),
// since it reaches the agent panel.
//
// Interface thread (the sessions folder holds a handful of small files).
// Failures are texts for the section's message line.
#pragma once

#include <cstddef>
#include <filesystem>

#include "base/result.hpp"

namespace mossvane {

// Deletes the transcripts of `root`'s sessions folder; the number counted.
// A missing folder counts 0.
Result<std::size_t> purge_transcript_files(const std::filesystem::path& root);

}  // namespace mossvane
