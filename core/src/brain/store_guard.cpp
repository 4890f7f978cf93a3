#include "brain/store_guard.hpp"

#include <fmt/format.h>

#include "memory/store.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane::store_guard {

namespace fs = std::filesystem;

bool is_blank_json(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

Status check_replaceable(const fs::path& path, const StrictParse& parse) {
  auto text = read_text_with_retry(path);
  Error reason;
  if (text) {
    if (is_blank_json(*text)) return ok();
    auto parsed = parse(*text);
    if (parsed) return ok();
    reason = parsed.error();
  } else {
    if (is_not_found(text.error())) return ok();
    reason = text.error();
  }
  fs::path copy = path;
  copy += ".bad";
  std::string kept;
  if (copy_file_to(path, copy)) kept = fmt::format("; a copy was kept as {}", copy.filename().string());
  return Error{reason.code, fmt::format("{} could not be read ({}); it was left unchanged{}",
                                        path.filename().string(), reason.text(), kept)};
}

}  // namespace mossvane::store_guard
