// One file's diff for Change Review and the inline previews: reading a
// working file for a preview, the job that runs git, reads the new side and
// colours it, and, on the interface thread, the diff cache, the focused
// file's loaded diff and the navigation between its changes.
//
// `read_preview_text` and `file_diff_job` run on job threads (they block on
// the disk and git); everything else on the interface thread. Refusals are
// texts: in the cache, and for the focused file in `diff_message`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "source_control/source_control.hpp"

namespace mossvane {

inline constexpr std::size_t kDiffCacheLimit = 64;
inline constexpr std::uint64_t kPreviewByteLimit = 1'000'000;
inline constexpr std::size_t kBinaryProbeBytes = 8'192;
// Rows above this are drawn only once the operator asks for the full diff.
inline constexpr std::size_t kDiffRowCap = 20'000;

// A working file's text, or why it is not shown ("Could not read …",
// "File is too large to preview (…)", "File is binary; …", "File is not
// valid UTF-8; …"). `relative` is joined to `top` and opened without
// following any link; an absolute path or one with ".." is refused.
struct PreviewText {
  std::optional<std::string> text;
  std::string error;  // when there is no text
};
PreviewText read_preview_text(const std::filesystem::path& top, const std::string& relative);
// The text of a preview refusal ("File is too large …") for a size.
std::string too_large_text(std::uint64_t size);

// Runs the diff for `key` in the repository at `top` and sends
// `FileDiffLoaded` or `FileDiffFailed`.
void file_diff_job(const std::filesystem::path& top, const DiffCacheKey& key, const ScmSend& send);

// The key of a file's diff for the current snapshot and style.
DiffCacheKey diff_cache_key(SourceControlState& state, const std::string& path, bool staged,
                            const std::optional<std::string>& commit);

// Starts the job for `key`; without a workspace root nothing starts.
void spawn_file_diff_job(SourceControlState& state, ScmServices& services, const DiffCacheKey& key);
// Shows the focused file's diff, from the cache or a new job (`force`: the
// operator opened it; otherwise a new snapshot asks again).
void request_file_diff(SourceControlState& state, ScmServices& services, bool force);
// Drops the cached diffs whose key the current snapshot or style changed.
void drop_stale_diffs(SourceControlState& state);
// Applies a diff result; other messages are ignored.
void apply_file_diff_message(SourceControlState& state, const ScmWorkerMessage& message);
// Fills the panel's diff seams with the functions above.
void lend_file_diffs(ScmServices& services);

void touch_diff_key(SourceControlState& state, const DiffCacheKey& key);
// Touches a key just put into the cache and trims the cache to 64 entries,
// the least recently shown first; the key itself is never evicted.
void remember_diff_key(SourceControlState& state, const DiffCacheKey& key);

// Installs rows as the loaded diff and finds its change blocks; `reset`
// goes to the first change.
void set_loaded_diff(SourceControlState& state, std::vector<DiffLine> rows, DiffHighlights highlights,
                     bool reset);
void next_change(SourceControlState& state);
void previous_change(SourceControlState& state);

}  // namespace mossvane
