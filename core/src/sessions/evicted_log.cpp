// Appending evicted model-history messages.
#include "sessions/evicted_log.hpp"

#include "sessions/private_store.hpp"
#include "sessions/session_file.hpp"

namespace mossvane {

Result<std::filesystem::path> evicted_log_path(const std::filesystem::path& root, std::string_view id) {
  // Checked before the id becomes part of a file name, so that "../../x" is refused instead of
  // leading out of the sessions folder.
  if (!is_valid_session_id(id)) return make_error(std::errc::invalid_argument, "invalid session id");
  return sessions_dir(root) / (std::string(id) + ".evicted.jsonl");
}

Status append_evicted_messages(const std::filesystem::path& root, std::string_view id,
                               const std::vector<Json>& messages) {
  // Comes before the id check, so an empty list succeeds even with an invalid id.
  if (messages.empty()) return ok();
  auto path = evicted_log_path(root, id);
  if (!path) return std::move(path).error();
  if (auto s = private_store::ensure_dir(root, path->parent_path()); !s) return s;
  // Joined first so that the whole batch reaches append_file in a single call.
  std::string buffer;
  for (const Json& message : messages) {
    buffer += dump_json(message);
    buffer.push_back('\n');
  }
  return private_store::append_file(*path, buffer);
}

}  // namespace mossvane
