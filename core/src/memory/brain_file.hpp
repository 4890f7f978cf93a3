// Shared steps of the brain's list files (edges.json, artifacts.json): the
// strict read that writers use and the refusal to replace a file that could
// not be read. Any worker thread; failures are I/O errors.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace mossvane::brain_file {

// The file's text; none when it does not exist; an error when it exists but
// cannot be read.
Result<std::optional<std::string>> read_if_present(const std::filesystem::path& path);

// The error a writer returns instead of replacing a file it could not read:
// the cause's code, with a message that names the file.
Error refuse_to_replace(const std::filesystem::path& path, const Error& cause);

}  // namespace mossvane::brain_file
