/*
 * Decides whether a store's text is fit to be replaced, counting blank text as readable before the
 * caller's strict parser sees it. One entry point hands that rule to the shared set-aside step;
 * the other applies it to text it reads itself and changes nothing on disk.
 */
#include "brain/store_guard.hpp"

#include <fmt/format.h>

#include "store/fs_atomic.hpp"

namespace mossvane::store_guard {

namespace fs = std::filesystem;

bool is_blank_json(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

namespace {

// The returned function refers to `parse` without owning it, so it must not outlive the caller's
// argument.
StrictParse blank_or(const StrictParse& parse) {
  return [&parse](std::string_view text) -> Status { return is_blank_json(text) ? ok() : parse(text); };
}

}  // namespace

Result<std::optional<Error>> set_aside_unreadable(const fs::path& path, const StrictParse& parse) {
  return set_aside_if_unreadable(path, blank_or(parse));
}

Status check_readable(const fs::path& path, const StrictParse& parse) {
  auto text = read_text_if_present(path);
  if (!text) {
    return Error{text.error().code,
                 fmt::format("{} could not be read ({})", path.filename().string(), text.error().text())};
  }
  if (!*text) return ok();
  if (Status parsed = blank_or(parse)(**text); !parsed) {
    return Error{parsed.error().code,
                 fmt::format("{} could not be read ({})", path.filename().string(), parsed.error().text())};
  }
  return ok();
}

}  // namespace mossvane::store_guard
