// Shared step of the brain's list files (edges.json, artifacts.json): the
// refusal to replace a file that could not be read (writers read strictly
// with `read_text_if_present` first). Any worker thread.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace mossvane::brain_file {

// The error a writer returns instead of replacing a file it could not read:
// the cause's code, with a message that names the file.
Error refuse_to_replace(const std::filesystem::path& path, const Error& cause);

}  // namespace mossvane::brain_file
