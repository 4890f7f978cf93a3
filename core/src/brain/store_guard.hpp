// The check every brain store writer makes before it replaces its file: a
// file that exists but cannot be read, or does not read cleanly, is never
// overwritten (its lenient reading may have dropped records, and the write
// would lose them for good). A copy is kept beside it as "<name>.bad" and
// the writer reports an error that names the file.
//
// Threads: any worker thread; the caller holds the brain write lock.
// Failures: the refusal, naming the file and the reason.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace mossvane::store_guard {

// Parses the file's text strictly; the error says what is wrong.
using StrictParse = std::function<Status(std::string_view text)>;

// Ok when the file is missing, blank, or parses; otherwise keeps
// "<name>.bad" (best effort) and returns
// "<name> could not be read (<reason>); it was left unchanged".
Status check_replaceable(const std::filesystem::path& path, const StrictParse& parse);

// Whether the text holds nothing but JSON white space.
bool is_blank_json(std::string_view text);

}  // namespace mossvane::store_guard
