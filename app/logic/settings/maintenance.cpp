/*
 * Empties a workspace's sessions folder of transcripts in one pass, removing files while it walks
 * the folder and counting as it goes. An error part way ends the pass with that error, and the
 * files already removed stay removed.
 */
#include "settings/maintenance.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/utf8.hpp"
#include "sessions/session_file.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

bool is_symlink_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

Result<std::size_t> purge_transcript_files(const fs::path& root) {
  const fs::path state = root / ".mossvane";
  const fs::path folder = sessions_dir(root);
  // Checked before the iterator opens the folder, because opening it would follow a link in either
  // place.
  if (is_symlink_no_follow(state) || is_symlink_no_follow(folder)) {
    return unexpected(fail_text("the sessions folder is a symbolic link; nothing was deleted"));
  }
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::size_t{0};
  std::size_t count = 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    const fs::file_status st = entry.symlink_status(type_ec);
    if (type_ec) return unexpected(Error{type_ec, type_ec.message()});
    if (!fs::is_regular_file(st)) continue;
    const std::string name = entry.path().filename().string();
    // Five bytes is the length of ".json", the shortest name that can match.
    if (!utf8_is_valid(name) || name.size() < 5) continue;
    const bool session_file = name.ends_with(".json");
    if (!session_file && !name.ends_with(".evicted.jsonl")) continue;
    std::error_code rm;
    fs::remove(entry.path(), rm);
    if (session_file && name == "index.json") continue;
    if (!rm) {
      ++count;
    } else if (rm != std::errc::no_such_file_or_directory) {
      return unexpected(Error{rm, rm.message()});
    }
  }
  // A failed increment turns the iterator into the end one, so the loop just stops and the error
  // shows up here.
  if (ec) return unexpected(Error{ec, ec.message()});
  return count;
}

}  // namespace mossvane
