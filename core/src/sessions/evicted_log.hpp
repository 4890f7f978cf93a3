// The evicted-messages log: before the agent panel removes messages from a
// chat's model history it appends them, one compact stored `ApiMessage`
// per line, to "<id>.evicted.jsonl" beside the session file, so everything
// the model was once shown stays on disk. Written, never read back by the
// program.
//
// Threads: any; no lock (each batch goes out as one append-mode write).
// Failures: the underlying error's text, without a prefix; a failure during
// the write may leave part of the batch in the file.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

// root/.mossvane/sessions/<id>.evicted.jsonl; EINVAL for an invalid id.
Result<std::filesystem::path> evicted_log_path(const std::filesystem::path& root, std::string_view id);

// Appends the messages in order. An empty list touches nothing. The folder
// is created 0700 and the file 0600.
Status append_evicted_messages(const std::filesystem::path& root, std::string_view id,
                               const std::vector<Json>& messages);

}  // namespace mossvane
