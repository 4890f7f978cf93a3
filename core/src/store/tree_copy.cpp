/*
 * Walks the source depth first, creating each folder before its files and adding to the caller's
 * counts, which are not reset; the first folder that cannot be created or listed ends the whole
 * walk.
 */
#include "store/tree_copy.hpp"

#include <system_error>

namespace mossvane {

namespace fs = std::filesystem;

Status copy_tree_missing(const fs::path& source, const fs::path& destination, CopyCounts& counts) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return errno_error(ec.value(), "create " + destination.string() + ": " + ec.message());
  fs::directory_iterator it(source, ec);
  if (ec) return errno_error(ec.value(), "read " + source.string() + ": " + ec.message());
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return errno_error(ec.value(), "read " + source.string() + ": " + ec.message());
    const fs::path target = destination / it->path().filename();
    std::error_code type_ec;
    const fs::file_type type = it->symlink_status(type_ec).type();
    if (type == fs::file_type::directory) {
      if (auto s = copy_tree_missing(it->path(), target, counts); !s) return s;
      continue;
    }
    if (type != fs::file_type::regular) {
      ++counts.skipped;  // links, sockets, devices: nothing to carry over
      continue;
    }
    std::error_code exists_ec;
    // A dangling link at the target counts as present, and so does a target whose status cannot be
    // read.
    if (fs::symlink_status(target, exists_ec).type() != fs::file_type::not_found) {
      ++counts.skipped;
      continue;
    }
    std::error_code copy_ec;
    // With copy_options::none, a file that appeared since the check makes the copy fail instead of
    // being replaced.
    fs::copy_file(it->path(), target, fs::copy_options::none, copy_ec);
    if (copy_ec) {
      ++counts.skipped;
    } else {
      ++counts.copied;
    }
  }
  // An increment that fails can leave the iterator at the end, which stops the loop before its own
  // check.
  if (ec) return errno_error(ec.value(), "read " + source.string() + ": " + ec.message());
  return ok();
}

}  // namespace mossvane
