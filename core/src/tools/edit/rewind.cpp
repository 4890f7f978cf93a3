/*
 * Puts a set of files back to given texts in separate passes: resolve each path, read the present
 * texts, save them as checkpoints, then write. The order matters, since a bad path in the last
 * entry must stop the call before the first file changes, and the old texts must be read before
 * they are overwritten. The passes share one list that pairs each path with its resolved location.
 */
#include "tools/edit/rewind.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/utf8.hpp"
#include "store/workspace_path.hpp"
#include "tools/edit/checkpoints.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// Why a rewind path may not be used, or none when it may.
std::optional<std::string> rewind_path_refusal(const std::string& relative) {
  if (relative.empty()) return "Refused: a rewind entry has an empty path.";
  if (relative.find('\0') != std::string::npos) return "Refused: rewind path holds a NUL byte.";
  const fs::path path(relative);
  if (path.is_absolute() || !path.root_path().empty())
    return "Refused: rewind path " + relative + " is absolute.";
  // Whole components are compared, so a name such as "a..b" passes while "a/../b" is refused even
  // though it would stay inside.
  for (const auto& part : path) {
    if (part == "..") return "Refused: rewind path " + relative + " leaves the workspace through \"..\".";
  }
  return std::nullopt;
}

// The whole file, read without following a link at any step; none when it
// is missing, unreadable or not UTF-8 text.
std::optional<std::string> read_current_text(const fs::path& resolved) {
  auto fd = open_resolved_path(resolved, O_RDONLY, 0, false);
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(*fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(*fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(*fd);
  if (!utf8_is_valid(text)) return std::nullopt;
  return text;
}

// Empties the file on opening and fills it in place. The loop is needed because write may take
// fewer bytes than asked for; an empty text just leaves an empty file.
Status write_whole(const fs::path& resolved, const std::string& text) {
  auto fd = open_resolved_path(resolved, O_WRONLY | O_CREAT | O_TRUNC, 0666, true);
  if (!fd) return Error{fd.error().code, {}};
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(*fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(*fd);
      return errno_error(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(*fd) != 0 && errno != EINTR) return errno_error(errno);
  return ok();
}

}  // namespace

Status restore_rewind_files(const fs::path& workspace_root, const fs::path& state_root,
                            const std::string& session_id, const RewindFileSet& files,
                            const CheckpointSaver& save_checkpoint, std::atomic<std::uint64_t>* counter) {
  // Every path is checked before anything is read or written: a rewind set
  // comes from a session file, which is outside input.
  std::vector<std::pair<const std::string*, fs::path>> targets;
  for (const auto& [relative, text] : files) {
    if (auto refusal = rewind_path_refusal(relative)) return fail_text(*refusal);
    auto resolved = resolve_workspace_path(workspace_root, relative);
    if (!resolved) return resolved.error();
    // Stores the address of the map's own key, which stays valid as long as the caller's set is
    // unchanged.
    targets.emplace_back(&relative, std::move(resolved).value());
  }

  std::vector<std::pair<const std::string*, std::string>> current;
  for (const auto& [relative, resolved] : targets) {
    // A missing file adds no entry, so it gets no checkpoint but is still written below.
    if (auto text = read_current_text(resolved)) current.emplace_back(relative, std::move(*text));
  }
  if (save_checkpoint) {
    for (const auto& [relative, text] : current) {
      auto seq = save_checkpoint(state_root, session_id, *relative, text);
      // Only a successful save has a number to raise the counter to.
      if (seq && counter) raise_checkpoint_counter(*counter, *seq);
    }
  }

  for (const auto& [relative, resolved] : targets) {
    Status written = write_whole(resolved, files.at(*relative));
    if (!written) return written;
  }
  return ok();
}

}  // namespace mossvane
