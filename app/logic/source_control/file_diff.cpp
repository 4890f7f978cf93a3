/*
 * Produces the diff of the focused file for the source control panel and keeps results in a
 * bounded cache. A request builds a key whose fingerprint covers either the commit or the status
 * snapshot; a hit is installed at once, while a miss stores a loading entry and starts a job. The
 * job works from its own copies of the folder and key and replies with a loaded or failed message.
 * That reply is cached under its key, but shown only if the key is still the current one. Changed
 * content is noticed through a changed key, so diff_cache and diff_recency have to be kept in step
 * as old keys are dropped.
 */
#include "source_control/file_diff.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "base/hash.hpp"
#include "base/rope.hpp"
#include "base/utf8.hpp"
#include "editor/highlight_service.hpp"
#include "git/commands.hpp"
#include "git/verbs.hpp"
#include "store/workspace_path.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The index object id pins down staged content exactly. A working file is told apart by size and
// modification time instead, so an edit that keeps the same status letters and line counts still
// changes the hash.
void feed_entry(FieldHash& f, const GitStatusEntry& e, bool staged_side) {
  f.text(e.path);
  f.maybe(e.orig_path);
  f.maybe(e.additions ? std::optional<std::uint64_t>(*e.additions) : std::nullopt);
  f.maybe(e.deletions ? std::optional<std::uint64_t>(*e.deletions) : std::nullopt);
  f.word(static_cast<unsigned char>(e.index_status));
  f.word(static_cast<unsigned char>(e.worktree_status));
  if (staged_side) {
    f.text(e.index_object);
  } else {
    f.maybe(e.worktree_size);
    f.maybe(e.worktree_mtime_ns
                ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*e.worktree_mtime_ns))
                : std::nullopt);
  }
}

// What one snapshot contributes to every key, worked out once per snapshot.
struct SnapshotPrint {
  // Held so that a later snapshot can never reuse this one's address.
  std::shared_ptr<const GitStatusSnapshot> snapshot;
  std::uint64_t side[2] = {0, 0};  // working tree, staged
  // Path to modification time. Kept out of the side hashes so that touching one untracked file
  // changes only that file's key.
  std::unordered_map<std::string, std::optional<std::int64_t>> untracked;
};

// The owner must not be null. Snapshots are compared by pointer, so one must not be altered after
// it has been hashed here. The returned reference points into a per-thread value that the next
// call with another snapshot overwrites.
const SnapshotPrint& snapshot_print(const std::shared_ptr<const GitStatusSnapshot>& owner) {
  static thread_local SnapshotPrint print;
  if (print.snapshot == owner) return print;
  const GitStatusSnapshot& snap = *owner;
  print = SnapshotPrint{};
  print.snapshot = owner;
  // Each hash covers its whole side, not one path: saving a.txt changes side[0], and with it the
  // key of an unstaged b.txt. Conflicted entries go into both sides, so a conflict changes staged
  // and working keys alike.
  for (int staged = 0; staged < 2; ++staged) {
    FieldHash f;
    f.maybe(snap.branch);
    f.word(snap.ahead);
    f.word(snap.behind);
    for (const GitStatusEntry& e : snap.conflicted) feed_entry(f, e, staged == 1);
    for (const GitStatusEntry& e : staged ? snap.staged : snap.unstaged) feed_entry(f, e, staged == 1);
    print.side[staged] = f.h;
  }
  print.untracked.reserve(snap.untracked.size());
  for (const GitStatusEntry& e : snap.untracked) print.untracked.emplace(e.path, e.worktree_mtime_ns);
  return print;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is required, since tolower is undefined for negative values other
  // than EOF, and bytes above 127 can be negative as char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Looks only at the first kBinaryProbeBytes bytes; a NUL further on doesn't make the text binary.
bool has_nul_in_probe(std::string_view text) {
  return text.substr(0, std::min(text.size(), kBinaryProbeBytes)).find('\0') != std::string_view::npos;
}

// Gives git's error output without surrounding whitespace, or the exit code when there is none, so
// the text is never empty.
std::string git_failure(const GitOutput& out) {
  std::string err = out.stderr;
  const auto b = err.find_first_not_of(" \t\r\n");
  const auto e = err.find_last_not_of(" \t\r\n");
  err = b == std::string::npos ? std::string() : err.substr(b, e - b + 1);
  if (err.empty()) err = "git exited with code " + std::to_string(out.code);
  return err;
}

// The size of a blob ("rev:path"), none when git has no such blob.
std::optional<std::uint64_t> blob_size(const fs::path& top, const std::string& object) {
  // Asks for the size alone, so an oversized blob can be refused before its content is read. The
  // --end-of-options keeps a name that begins with a dash from being taken as an option.
  const GitOutput out = run_git(git_query_args({"cat-file", "-s", "--end-of-options", object}), top);
  if (out.code != 0) return std::nullopt;
  // stoull throws when the output holds no number or one too big; that counts as an unknown size.
  try {
    return std::stoull(out.stdout);
  } catch (...) {
    return std::nullopt;
  }
}

// Opens `relative` under `top` without following links; none with the
// refusal text.
std::optional<int> open_confined(const fs::path& top, const std::string& relative, std::string& error) {
  const fs::path rel(relative);
  bool bad = relative.empty() || rel.is_absolute();
  // Refuses every path with a ".." part, even one such as a/../b that would end up inside the
  // folder.
  for (const auto& part : rel) bad = bad || part == "..";
  if (bad) {
    error = "Could not read " + relative + ": the path leaves the repository";
    return std::nullopt;
  }
  std::error_code ec;
  // Links in the top folder's own path are resolved first, so only links below it meet the open
  // that follows none.
  fs::path base = fs::weakly_canonical(top, ec);
  if (ec) base = top;
  const Result<int> fd = open_resolved_path(normalize_path_lexically(base / rel), O_RDONLY, 0, false);
  if (!fd) {
    error = "Could not read " + relative + ": " + fd.error().text();
    return std::nullopt;
  }
  // The caller owns the descriptor and must close it.
  return *fd;
}

// The views point into text, which must outlive them. A final newline adds no empty line: "a\nb\n"
// gives two lines, "a\n\nb" gives three, and empty text gives none. A carriage return before the
// newline is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Gives one list of spans per line of the new text, or nothing at all when there is no text or the
// extension names no known language. It uses a highlighter of its own, so it shares no state with
// open editors.
DiffHighlights highlight_new_side(const std::string& path, const std::optional<std::string>& text, bool dark) {
  if (!text || text->empty()) return {};
  const std::string ext = lower_ascii(fs::path(path).extension().string());
  // The extension includes its dot, so a size below 2 means there is no name after it.
  if (ext.size() < 2 || !editor::language_for_name(std::string_view(ext).substr(1))) return {};
  editor::HighlightServiceState highlighter;
  highlighter.apply_update(editor::HighlightUpdate{ext.substr(1), Rope(*text), 1, 0, dark});
  // Counts the empty line after a final newline too: "a\nb\n" has two newlines and gets three
  // slots.
  const std::size_t lines = static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) + 1;
  DiffHighlights out(lines);
  for (editor::HighlightedLine& line : highlighter.serve_lines(editor::HighlightLines{1, 0, lines})) {
    // Lines that aren't served keep an empty span list.
    if (line.line < out.size()) out[line.line] = std::move(line.spans);
  }
  return out;
}

}  // namespace

// The words "too large" matter: apply_file_diff_message searches for them to file the failure as
// unsupported.
std::string too_large_text(std::uint64_t size) {
  return "File is too large to preview (" + std::to_string(size) + " bytes; limit " +
         std::to_string(kPreviewByteLimit) + ").";
}

// Returns either text or error, never both. Each path after a successful open closes the
// descriptor, and any new early return must do so as well.
PreviewText read_preview_text(const fs::path& top, const std::string& relative) {
  PreviewText out;
  const std::optional<int> fd = open_confined(top, relative, out.error);
  if (!fd) return out;
  struct stat info {};
  if (::fstat(*fd, &info) != 0) {
    out.error = "Could not read " + relative + ": " + std::strerror(errno);
    ::close(*fd);
    return out;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kPreviewByteLimit) {
    out.error = too_large_text(static_cast<std::uint64_t>(info.st_size));
    ::close(*fd);
    return out;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(*fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any bytes arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      out.error = "Could not read " + relative + ": " + std::strerror(errno);
      ::close(*fd);
      return out;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grew past the limit since the size was read.
    if (bytes.size() > kPreviewByteLimit) {
      out.error = too_large_text(bytes.size());
      ::close(*fd);
      return out;
    }
  }
  ::close(*fd);
  // Checked apart from UTF-8 because a NUL byte is valid UTF-8, and such a file would otherwise
  // pass as text.
  if (has_nul_in_probe(bytes)) {
    out.error = "File is binary; text preview skipped.";
  } else if (!utf8_is_valid(bytes)) {
    out.error = "File is not valid UTF-8; text preview skipped.";
  } else {
    out.text = std::move(bytes);
  }
  return out;
}

// Sends a single reply, failed or loaded, with the key it was given, so the receiver can match it
// to its cache entry. A commit in the key takes precedence over the untracked flag. Sizes are
// checked before git is asked for a diff, so an oversized file costs only a size lookup.
void file_diff_job(const fs::path& top, const DiffCacheKey& key, const ScmSend& send) {
  auto fail = [&](std::string text) { send(scm::FileDiffFailed{key, std::move(text)}); };
  std::vector<DiffLine> rows;
  std::optional<std::string> new_text;
  if (key.commit) {
    // A file the commit deleted has no blob and so no size; the check is then passed over and the
    // diff can still show the removed lines.
    if (auto size = blob_size(top, *key.commit + ":" + key.path); size && *size > kPreviewByteLimit)
      return fail(too_large_text(*size));
    // The huge context count brings in the unchanged lines as well, so the diff shows the whole
    // file. With --root a first commit, which has no parent, appears as all additions.
    std::vector<std::string> args = {"diff-tree", "-p", "--root", "-M", "-U999999", "--no-commit-id", "--find-renames"};
    args.insert(args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
    args.insert(args.end(), {"--end-of-options", *key.commit, "--", key.path});
    const GitOutput out = run_git(git_query_args(args), top);
    if (out.code != 0) return fail(git_failure(out));
    for (DiffLine& row : parse_diff_lines(out.stdout))
      if (row.kind != DiffLineKind::HunkHeader) rows.push_back(std::move(row));
    new_text = git_show_file(top, *key.commit, key.path);
    if (new_text && has_nul_in_probe(*new_text)) return fail("Commit blob looks binary; text preview skipped.");
  } else if (key.untracked) {
    PreviewText read = read_preview_text(top, key.path);
    if (!read.text) {
      std::string_view why = read.error;
      // Turns "File is binary; text preview skipped." into "Untracked is binary; text preview
      // skipped.", which keeps the word that later marks it as unsupported.
      if (why.starts_with("File ")) why.remove_prefix(5);
      return fail("Untracked " + std::string(why));
    }
    // Plain git diff leaves untracked files out, so the rows are made here with every line as
    // added. Three lines give the header "@@ -0,0 +1,3 @@" and line numbers 1 to 3.
    const std::vector<std::string_view> lines = split_lines(*read.text);
    rows.push_back(DiffLine{DiffLineKind::HunkHeader, std::nullopt, std::nullopt,
                            "@@ -0,0 +1," + std::to_string(std::max<std::size_t>(lines.size(), 1)) + " @@"});
    std::uint32_t n = 0;
    for (std::string_view line : lines)
      rows.push_back(DiffLine{DiffLineKind::Added, ++n, std::nullopt, std::string(line)});
    // Moved only now, because lines holds views into this text until the rows have copied them.
    new_text = std::move(read.text);
  } else {
    if (key.staged) {
      // A colon with no revision before it names the blob in the index, which is the new side of a
      // staged diff.
      if (auto size = blob_size(top, ":" + key.path); size && *size > kPreviewByteLimit)
        return fail(too_large_text(*size));
    } else {
      std::string error;
      const std::optional<int> fd = open_confined(top, key.path, error);
      if (!fd) return fail(error);
      struct stat info {};
      const bool sized = ::fstat(*fd, &info) == 0;
      ::close(*fd);
      if (sized && static_cast<std::uint64_t>(info.st_size) > kPreviewByteLimit)
        return fail(too_large_text(static_cast<std::uint64_t>(info.st_size)));
    }
    // With --cached git compares the index with HEAD; without it, the working tree with the index.
    std::vector<std::string> args = {"diff"};
    if (key.staged) args.push_back("--cached");
    args.push_back("-U999999");
    args.insert(args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
    args.insert(args.end(), {"--", key.path});
    const GitOutput out = run_git(git_query_args(args), top);
    if (out.code != 0) return fail(git_failure(out));
    rows = parse_diff_lines(out.stdout);
    if (key.staged) {
      new_text = git_show_file(top, "", key.path);
      if (new_text && has_nul_in_probe(*new_text)) return fail("Staged blob looks binary; text preview skipped.");
    } else {
      // The file may have changed since its size was taken above, so this read applies the limit,
      // binary and UTF-8 checks afresh.
      PreviewText read = read_preview_text(top, key.path);
      if (!read.text) return fail(read.error);
      new_text = std::move(read.text);
    }
  }
  DiffHighlights highlights = highlight_new_side(key.path, new_text, key.dark_mode);
  send(scm::FileDiffLoaded{key, std::move(rows), std::move(highlights)});
}

// A commit's fingerprint uses only side, path and commit id, so a new status leaves it as it was.
// Otherwise the snapshot's side hash goes in, and any change on that side gives a new key. The
// theme is part of the key because the stored highlights are made for it.
DiffCacheKey diff_cache_key(SourceControlState& state, const std::string& path, bool staged,
                            const std::optional<std::string>& commit) {
  DiffCacheKey key;
  key.path = path;
  key.commit = commit;
  key.staged = staged;
  key.dark_mode = state.dark_mode;
  FieldHash f;
  f.word(staged ? 1 : 0);
  f.text(path);
  if (commit) {
    f.text(*commit);
  } else if (state.status) {
    const SnapshotPrint& print = snapshot_print(state.status);
    f.word(print.side[staged ? 1 : 0]);
    // The side hashes leave untracked files out, so this file's own modification time is added
    // here. The flag also tells the job to build the rows itself.
    if (auto it = print.untracked.find(path); it != print.untracked.end()) {
      key.untracked = true;
      if (state.workspace_root && it->second) f.word(static_cast<std::uint64_t>(*it->second));
    }
  }
  key.fingerprint = f.h;
  return key;
}

void spawn_file_diff_job(SourceControlState& state, ScmServices& services, const DiffCacheKey& key) {
  if (!state.workspace_root) return;
  const fs::path top = scm_top_folder(state).value_or(*state.workspace_root);
  // The folder and key are captured by value, so the job needs nothing from state while it runs.
  spawn_scm(state, services, [top, key](const ScmSend& send) { file_diff_job(top, key, send); });
}

// Removes the key before adding it, so it appears once, with the most recently used in front.
void touch_diff_key(SourceControlState& state, const DiffCacheKey& key) {
  std::erase(state.diff_recency, key);
  state.diff_recency.push_front(key);
}

// Call it after the entry is in diff_cache, because recency keys without an entry are dropped
// here. Eviction takes the least recently used entry but spares the given key: with a limit of 2
// and a recency of C, B, A, adding C evicts A.
void remember_diff_key(SourceControlState& state, const DiffCacheKey& key) {
  touch_diff_key(state, key);
  std::erase_if(state.diff_recency, [&](const DiffCacheKey& k) { return !state.diff_cache.contains(k); });
  while (state.diff_cache.size() > kDiffCacheLimit) {
    std::optional<DiffCacheKey> victim;
    for (auto it = state.diff_recency.rbegin(); it != state.diff_recency.rend(); ++it) {
      if (*it != key) {
        victim = *it;
        break;
      }
    }
    // Reached when recency offers no other key; any cached entry besides the given one will then
    // do.
    if (!victim) {
      for (const auto& [k, entry] : state.diff_cache) {
        if (k != key) {
          victim = k;
          break;
        }
      }
    }
    if (!victim) break;
    state.diff_cache.erase(*victim);
    std::erase(state.diff_recency, *victim);
  }
}

namespace {

// Needs a non-empty change_blocks with current_change inside it. Leaves three rows in view above
// the change: a block at row 10 scrolls to 7, one at row 2 to 0. A block at or past kDiffRowCap
// isn't drawn in the short view, so the full one is switched on.
void request_scroll_to_block(SourceControlState& state) {
  const std::size_t first = state.change_blocks[state.current_change].first;
  state.scroll_request = first >= 3 ? first - 3 : 0;
  if (first >= kDiffRowCap) state.show_full_diff = true;
}

}  // namespace

void set_loaded_diff(SourceControlState& state, std::vector<DiffLine> rows, DiffHighlights highlights, bool reset) {
  state.diff_rows = std::move(rows);
  state.diff_highlights = std::move(highlights);
  // Blocks are half-open ranges of adjoining added or removed rows. Rows of context, removed,
  // added, context, added give (1, 3) and (4, 5).
  state.change_blocks.clear();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t start = kNone;
  for (std::size_t i = 0; i < state.diff_rows.size(); ++i) {
    const DiffLineKind kind = state.diff_rows[i].kind;
    const bool change = kind == DiffLineKind::Added || kind == DiffLineKind::Removed;
    if (change && start == kNone) start = i;
    if (!change && start != kNone) {
      state.change_blocks.emplace_back(start, i);
      start = kNone;
    }
  }
  // Closes a run that reaches the last row, where no unchanged row follows to end it.
  if (start != kNone) state.change_blocks.emplace_back(start, state.diff_rows.size());
  if (state.change_blocks.empty()) {
    state.current_change = 0;
    state.scroll_request.reset();
    return;
  }
  if (reset) {
    state.current_change = 0;
    request_scroll_to_block(state);
  } else {
    // Keeps the reader's place, pulled back to the last block if there are now fewer.
    state.current_change = std::min(state.current_change, state.change_blocks.size() - 1);
  }
}

void next_change(SourceControlState& state) {
  // Written with + 1 because size() - 1 would wrap to a huge number when there are no blocks.
  if (state.current_change + 1 >= state.change_blocks.size()) return;
  ++state.current_change;
  request_scroll_to_block(state);
}

void previous_change(SourceControlState& state) {
  if (state.current_change == 0) return;
  if (state.change_blocks.empty()) {
    state.scroll_request.reset();
    return;
  }
  // The subtraction can't wrap, as zero has returned above. The min also brings a position past
  // the end back in: with 3 blocks, position 5 becomes 2.
  state.current_change = std::min(state.change_blocks.size() - 1, state.current_change - 1);
  request_scroll_to_block(state);
}

// Shows the focused file's diff from the cache or starts a job for it. With force the view returns
// to the first change and the short form, but a cached entry is still used, failures included;
// only a different key or a dropped entry leads to a new job.
void request_file_diff(SourceControlState& state, ScmServices& services, bool force) {
  if (!state.focus) return;
  const DiffCacheKey key = diff_cache_key(state, state.focus->path, state.focus->staged, state.focus->commit);
  state.diff_key = key;
  // Must come before set_loaded_diff, which may turn the full view on again for a change far down.
  if (force) state.show_full_diff = false;
  if (auto it = state.diff_cache.find(key); it != state.diff_cache.end()) {
    touch_diff_key(state, key);
    if (const auto* loaded = std::get_if<DiffLoaded>(&it->second)) {
      set_loaded_diff(state, loaded->rows, loaded->highlights, force);
      state.diff_message.reset();
    } else if (const auto* failed = std::get_if<DiffFailed>(&it->second)) {
      state.diff_message = failed->text;
      clear_loaded_diff(state);
    } else if (const auto* unsupported = std::get_if<DiffUnsupported>(&it->second)) {
      state.diff_message = unsupported->text;
      clear_loaded_diff(state);
    } else {
      // The entry is still loading, so its job is left to answer and no second one is started.
      clear_loaded_diff(state);
      state.diff_message.reset();
    }
    return;
  }
  // Stored before remember_diff_key, which would otherwise drop the key from the recency list, and
  // before the job starts, so a repeated request finds it.
  state.diff_cache.emplace(key, DiffLoading{});
  remember_diff_key(state, key);
  clear_loaded_diff(state);
  state.diff_message.reset();
  spawn_file_diff_job(state, services, key);
}

void drop_stale_diffs(SourceControlState& state) {
  // Collected first and erased afterwards, since erasing from the map inside its own range loop
  // would invalidate the iterator. An entry is stale when its key, worked out again from the
  // present state, comes out different.
  std::vector<DiffCacheKey> stale;
  for (const auto& [key, entry] : state.diff_cache) {
    if (diff_cache_key(state, key.path, key.staged, key.commit) != key) stale.push_back(key);
  }
  for (const DiffCacheKey& key : stale) {
    state.diff_cache.erase(key);
    std::erase(state.diff_recency, key);
  }
}

void apply_file_diff_message(SourceControlState& state, const ScmWorkerMessage& message) {
  if (const auto* loaded = std::get_if<scm::FileDiffLoaded>(&message)) {
    // Assigning by key also adds the entry anew if it was evicted while the job ran.
    state.diff_cache[loaded->key] = DiffLoaded{loaded->rows, loaded->highlights};
    remember_diff_key(state, loaded->key);
    // The focus may have moved on while the job ran; the result is then only cached and the view
    // stays as it is.
    if (state.diff_key == loaded->key) {
      // Cleared before the install, which turns it on again when the first
      // change lies beyond the drawn rows.
      state.show_full_diff = false;
      set_loaded_diff(state, loaded->rows, loaded->highlights, true);
      state.diff_message.reset();
    }
  } else if (const auto* failed = std::get_if<scm::FileDiffFailed>(&message)) {
    // Failures arrive as plain text, so their wording decides the kind: "File is too large to
    // preview" becomes unsupported, while a git error without these phrases becomes failed. A
    // reworded message must keep its phrase.
    const std::string lower = lower_ascii(failed->text);
    const bool unsupported = lower.find("binary") != std::string::npos ||
                             lower.find("too large") != std::string::npos ||
                             lower.find("not valid utf-8") != std::string::npos;
    if (unsupported)
      state.diff_cache[failed->key] = DiffUnsupported{failed->text};
    else
      state.diff_cache[failed->key] = DiffFailed{failed->text};
    remember_diff_key(state, failed->key);
    if (state.diff_key == failed->key) {
      state.diff_message = failed->text;
      clear_loaded_diff(state);
      state.show_full_diff = false;
    }
  }
}

void lend_file_diffs(ScmServices& services) {
  // Captures a copy of jobs rather than a reference to services, so the callback doesn't depend on
  // where that object lives. The services it builds have only jobs filled in, so request_file_diff
  // must not come to rely on other fields.
  services.request_file_diff = [jobs = services.jobs](SourceControlState& state, bool force) {
    ScmServices with_jobs;
    with_jobs.jobs = jobs;
    request_file_diff(state, with_jobs, force);
  };
  services.drop_stale_diffs = [](SourceControlState& state) { drop_stale_diffs(state); };
  services.apply_review_message = [](SourceControlState& state, const ScmWorkerMessage& message) {
    apply_file_diff_message(state, message);
  };
}

}  // namespace mossvane
