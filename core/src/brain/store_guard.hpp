// The check every brain store writer makes before it replaces its file: a
// file that exists but cannot be read, or does not read cleanly, is never
// overwritten (its lenient reading may have dropped records, and the write
// would lose them for good). It is set aside as "<name>.bad" (the store's
// one keep-aside rule, `set_aside_if_unreadable`) and the writer reports it
// once the new file is saved.
//
// Threads: any worker thread; the caller holds the brain write lock.
// Failures: the report or refusal, naming the file and the reason.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace mossvane::store_guard {

// Parses the file's text strictly; the error says what is wrong.
using StrictParse = std::function<Status(std::string_view text)>;

// None when the file is missing, blank, or parses. Otherwise the file is
// set aside and the report to return after the write comes back
// ("<name> could not be read (<reason>); it was kept as <name>.bad"); an
// error when it could not be set aside (the writer must not write).
Result<std::optional<Error>> set_aside_unreadable(const std::filesystem::path& path,
                                                  const StrictParse& parse);

// The same test without touching the file: an error naming the file and the
// reason when it would be set aside.
Status check_readable(const std::filesystem::path& path, const StrictParse& parse);

// Whether the text holds nothing but JSON white space.
bool is_blank_json(std::string_view text);

}  // namespace mossvane::store_guard
