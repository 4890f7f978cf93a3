// Glob and Grep.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/redact.hpp"
#include "base/regex.hpp"
#include "base/utf8.hpp"
#include "tools/args.hpp"
#include "tools/budget.hpp"
#include "tools/files/read_guards.hpp"
#include "tools/files/reading_tools.hpp"
#include "tools/search/line_blocks.hpp"
#include "tools/search/walk.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kGlobShown = 200;
constexpr std::size_t kGrepContentLines = 100;
// Longer lines are searched and shown only up to here (minified bundles,
// data dumps, a file that is one endless line).
constexpr std::size_t kGrepLineLimit = 1u << 20;
// Files named in a note before "and N more".
constexpr std::size_t kNoteFilesShown = 20;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_cancelled(const ToolContext& context) { return context.cancel_flag && context.cancel_flag->load(); }

const std::atomic<bool>* cancel_of(const ToolContext& context) {
  return context.cancel_flag ? context.cancel_flag.get() : nullptr;
}

// What every root-relative path under the searched folder begins with: its
// own relative path and a '/', or nothing for the workspace root itself.
// Built from the resolved folder, so "src", "./src", "src/" and the
// absolute form all give "src/".
std::string path_prefix(const fs::path& workspace_root, const fs::path& resolved) {
  std::error_code ec;
  const fs::path root = fs::canonical(workspace_root, ec);
  const std::string root_text = ec ? workspace_root.string() : root.string();
  const std::string target = resolved.string();
  if (target == root_text) return {};
  std::string rel;
  if (root_text == "/") {
    rel = target.substr(1);
  } else if (starts_with(target, root_text) && target.size() > root_text.size() &&
             target[root_text.size()] == '/') {
    rel = target.substr(root_text.size() + 1);
  } else {
    return {};
  }
  rel = utf8_sanitize(rel);
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  return rel.empty() ? std::string() : rel + "/";
}

bool matches_under_prefix(const Pcre2Regex& matcher, std::string_view rel, std::string_view prefix) {
  if (!prefix.empty() && starts_with(rel, prefix) && matcher.is_match(rel.substr(prefix.size()))) return true;
  return matcher.is_match(rel);
}

std::string_view last_segment(std::string_view rel) {
  const std::size_t cut = rel.rfind('/');
  return cut == std::string_view::npos ? rel : rel.substr(cut + 1);
}

// Searching a whole file at once gives the same lines as matching each
// line alone as long as the expression cannot look past a line's ends in
// ways that differ between the two: no subject anchors (\A \z \Z \G), no
// look-around, no \K, no verbs or callouts. A match that crosses a line
// break is checked again on its line alone. Files with carriage returns are
// searched line by line (the '\r' is not part of a line).
bool whole_text_search_is_exact(std::string_view pattern) {
  for (std::string_view marker :
       {"\\A", "\\z", "\\Z", "\\G", "\\K", "(?=", "(?!", "(?<=", "(?<!", "(*", "(?C"}) {
    if (pattern.find(marker) != std::string_view::npos) return false;
  }
  return true;
}

// Line breaks in `text`, a word at a time.
std::uint64_t count_breaks(std::string_view text) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kBreaks = 0x0A0A0A0A0A0A0A0AULL;
  std::uint64_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    const std::uint64_t x = w ^ kBreaks;  // a zero byte where there was a break
    // The high bit of each byte that was zero, exactly (no borrow between bytes).
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    n += ((zero >> 7) * 0x0101010101010101ULL) >> 56;
  }
  for (; i < text.size(); ++i) n += text[i] == '\n' ? 1 : 0;
  return n;
}

struct LineHit {
  std::uint64_t number;
  std::size_t start;  // byte range of the line in the file text
  std::size_t end;
};

class LineSearcher {
 public:
  // Without `numbered`, hits carry line number 0: counting lines costs as
  // much as the search when only the hits' number is wanted.
  LineSearcher(const Pcre2Regex& per_line, const std::optional<Pcre2Regex>& whole_text, bool numbered)
      : per_line_(per_line), numbered_(numbered) {
    if (whole_text) whole_.emplace(*whole_text);
  }

  // Calls `on_hit` for each line that matches, in order; stops when it
  // returns false. Lines on which the engine hit its match or depth limit
  // count as not matching and are added to `limit_lines`.
  template <class OnHit>
  void search(std::string_view text, OnHit&& on_hit, std::uint64_t& limit_lines) {
    if (whole_ && text.find('\r') == std::string_view::npos) {
      search_whole(text, on_hit, limit_lines);
    } else {
      search_lines(text, 0, 1, on_hit, limit_lines);
    }
  }

 private:
  // Lines from byte `pos` on, the first of them numbered `first`.
  template <class OnHit>
  void search_lines(std::string_view text, std::size_t pos, std::uint64_t first, OnHit& on_hit,
                    std::uint64_t& limit_lines) {
    std::uint64_t number = first - 1;
    while (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      std::size_t end = nl == std::string_view::npos ? text.size() : nl;
      std::size_t line_end = end;
      if (nl != std::string_view::npos && line_end > pos && text[line_end - 1] == '\r') --line_end;
      ++number;
      if (per_line_.find(text.substr(pos, line_end - pos))) {
        if (!on_hit(LineHit{number, pos, line_end})) return;
      } else if (per_line_.hit_limit()) {
        ++limit_lines;
      }
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }
  }

  template <class OnHit>
  void search_whole(std::string_view text, OnHit& on_hit, std::uint64_t& limit_lines) {
    const bool ends_with_break = !text.empty() && text.back() == '\n';
    // Line numbers are counted lazily: `next_number` is the number of the
    // line that starts at `next_start`.
    std::uint64_t next_number = 1;
    std::size_t next_start = 0;
    while (next_start < text.size()) {
      auto m = whole_->find(text, next_start);
      if (!m) {
        // One hard line must not hide the rest: go on line by line, where a
        // limit costs only its own line.
        if (whole_->hit_limit()) search_lines(text, next_start, next_number, on_hit, limit_lines);
        return;
      }
      if (m->start >= text.size() && ends_with_break) return;  // past the last line
      std::size_t line_start = 0;
      if (m->start > 0) {
        const std::size_t before = text.rfind('\n', m->start - 1);
        line_start = before == std::string_view::npos ? 0 : before + 1;
      }
      line_start = std::max(line_start, next_start);
      const std::size_t nl = text.find('\n', std::min(m->start, text.size()));
      const std::size_t line_end = nl == std::string_view::npos ? text.size() : nl;
      const std::uint64_t number =
          numbered_ ? next_number + count_breaks(text.substr(next_start, line_start - next_start)) : 0;
      const bool inside = m->end <= line_end;
      const bool hit = inside || per_line_.find(text.substr(line_start, line_end - line_start)).has_value();
      if (!hit && per_line_.hit_limit()) ++limit_lines;
      if (hit && !on_hit(LineHit{number, line_start, line_end})) return;
      if (nl == std::string_view::npos) return;
      next_start = nl + 1;
      next_number = number + 1;
    }
  }

  Pcre2Matcher per_line_;
  std::optional<Pcre2Matcher> whole_;
  bool numbered_;
};

// A file Grep searches, as the one-thread walk lists it: opened by its name
// in the listed folder, its relative path made only when it is shown.
class ListedFile {
 public:
  explicit ListedFile(const WalkFile& file) : file_(file) {}
  const std::string& rel() const {
    if (rel_.empty()) rel_ = file_.rel();
    return rel_;
  }
  std::string_view name() const { return file_.name; }
  bool open(LineBlockReader& reader) const { return reader.open_listed(file_.dir_fd, file_.open_name); }

 private:
  const WalkFile& file_;
  mutable std::string rel_;
};

// A file the walk handed to Grep's workers: its full path, whose tail from
// `rel_at` is its relative path's raw bytes, and that path made printable
// once it is needed.
struct HandedPath {
  std::string path;
  std::size_t rel_at = 0;
  std::string rel;
};

class HandedFile {
 public:
  explicit HandedFile(HandedPath& handed) : handed_(handed) {}
  const std::string& rel() const {
    if (handed_.rel.empty()) {
      handed_.rel = utf8_sanitize(std::string_view(handed_.path).substr(handed_.rel_at));
      std::replace(handed_.rel.begin(), handed_.rel.end(), '\\', '/');
    }
    return handed_.rel;
  }
  std::string_view name() const { return last_segment(handed_.path); }
  // Listed moments ago by the walk, so not looked at again.
  bool open(LineBlockReader& reader) const { return reader.open_listed(AT_FDCWD, handed_.path.c_str()); }

 private:
  HandedPath& handed_;
};

}  // namespace

ToolResult glob_tool(const Json& arguments, const ToolContext& context) {
  const std::string pattern = arg_str(arguments, "pattern");
  if (pattern.empty()) return ToolResult::failure("Glob: missing pattern");
  std::string path_text = arg_str(arguments, "path");
  if (path_text.empty()) path_text = ".";
  auto resolved = resolve_workspace_path(context.workspace_root, path_text);
  if (!resolved) return ToolResult::failure(resolved.error().text());

  const Pcre2Regex matcher = glob_to_regex(pattern);
  const std::string prefix = path_prefix(context.workspace_root, *resolved);
  if (is_cancelled(context)) return ToolResult::failure(cancelled_tool_result());
  WalkResult walk =
      walk_workspace_files(*resolved, context.workspace_root, kWalkCapSearch, cancel_of(context));
  if (walk.cancelled) return ToolResult::failure(cancelled_tool_result());

  std::string text;
  std::size_t matches = 0;
  for (const auto& entry : walk.entries) {
    if (is_cancelled(context)) return ToolResult::failure(cancelled_tool_result());
    if (!matches_under_prefix(matcher, entry.rel, prefix)) continue;
    if (matches > 0) text += '\n';
    text += entry.rel;
    if (++matches >= kGlobShown) break;
  }
  if (matches == 0) text = "No files matched " + pattern + " under " + path_text + ".";
  if (walk.capped) text += kWalkCapNote;
  return ToolResult::success(std::move(text));
}

ToolResult grep_with_threads(const Json& arguments, const ToolContext& context, std::size_t threads) {
  const std::string pattern = arg_str(arguments, "pattern");
  if (pattern.empty()) return ToolResult::failure("Grep: missing pattern");
  std::string mode = arg_str(arguments, "output_mode");
  if (mode.empty()) mode = "content";
  if (mode != "content" && mode != "files_with_matches" && mode != "count") {
    return ToolResult::failure("Grep: unknown output_mode \"" + mode +
                               "\" \u2014 use \"content\", \"files_with_matches\" or \"count\".");
  }
  std::string path_text = arg_str(arguments, "path");
  if (path_text.empty()) path_text = ".";

  const HandleArgument handle = resolve_handle_argument(context.workspace_root, path_text);
  if (handle.kind == HandleArgument::Kind::kStaleHandle) return ToolResult::failure(handle.failure);
  if (handle.kind == HandleArgument::Kind::kPayload) path_text = handle.display_path;

  auto resolved = resolve_workspace_path(context.workspace_root, path_text);
  if (!resolved) return ToolResult::failure(resolved.error().text());
  std::error_code ec;
  if (fs::is_regular_file(*resolved, ec) && is_secret_path(path_text, *resolved)) {
    return ToolResult::failure(
        "Grep refused: " + path_text +
        " looks like a secrets/credentials file, so searching it could leak credentials "
        "into the model context.");
  }

  std::string glob = arg_str(arguments, "glob");
  // Without a glob every file is selected: "**/*" matches every name.
  const bool every_file = glob.empty();
  if (glob.empty()) glob = "**/*";
  const Pcre2Regex glob_matcher = glob_to_regex(glob);
  const bool glob_has_slash = glob.find('/') != std::string::npos;
  const std::string prefix = path_prefix(context.workspace_root, *resolved);

  auto per_line = Pcre2Regex::compile(pattern);
  if (!per_line) return ToolResult::failure("Grep: invalid regex pattern: " + per_line.error().text());
  std::optional<Pcre2Regex> whole_text;
  if (whole_text_search_is_exact(pattern)) {
    RegexOptions options;
    options.multiline = true;
    if (auto compiled = Pcre2Regex::compile(pattern, options)) whole_text = std::move(compiled).value();
  }
  const bool content = mode == "content";
  LineSearcher searcher(*per_line, whole_text, content);

  if (is_cancelled(context)) return ToolResult::failure(cancelled_tool_result());

  const bool files_only = mode == "files_with_matches";
  std::vector<std::string> held;
  std::string files_text;
  std::string counts_text;
  std::size_t matching_files = 0;
  std::vector<std::string> cut_files;
  std::vector<std::string> limit_files;
  std::uint64_t limit_lines_total = 0;

  // What one file gave. A file that is not searched (not selected, a
  // credentials file, not text, unreadable) gives `searched` false.
  struct FileHits {
    bool searched = false;
    std::uint64_t count = 0;
    std::vector<std::string> lines;  // content mode: "path:number:line"
    bool cut = false;
    std::uint64_t limit_lines = 0;
  };
  struct Held {
    std::uint64_t number;
    std::size_t start;
    std::size_t end;
  };
  // Searches one file with the caller's reader and searcher, holding at most
  // `budget` lines; false when cancelled.
  const auto search_file = [&](const auto& file, LineBlockReader& reader, LineSearcher& searcher,
                               std::size_t budget, FileHits& out) -> bool {
    out = FileHits{};
    const bool selected =
        every_file || (glob_has_slash ? matches_under_prefix(glob_matcher, file.rel(), prefix)
                                      : glob_matcher.is_match(last_segment(file.rel())));
    if (!selected) return true;
    // Credentials files are never searched: their lines would be shown.
    if (is_sensitive_file(file.name())) return true;
    if (!file.open(reader)) return true;
    const std::uint64_t cut_before = reader.cut_lines();

    // The file is read a block of whole lines at a time; its hits count only
    // once the whole file read as text.
    std::uint64_t lines_before = 0;
    bool more = true;
    bool first_block = true;
    std::string_view text;
    std::vector<Held> block_held;
    while (more && reader.next(text)) {
      if (is_cancelled(context)) return false;
      // A file that is one block and has no hit gives nothing either way,
      // so only then is the check for text skipped.
      const bool whole_file = std::exchange(first_block, false) && reader.at_end();
      block_held.clear();
      searcher.search(
          text,
          [&](const LineHit& hit) {
            ++out.count;
            if (content && out.lines.size() + block_held.size() < budget) {
              block_held.push_back(Held{hit.number, hit.start, hit.end});
            }
            // Content mode needs no more of this file once the lines are
            // held; the other modes count (or only detect) matching lines.
            if (files_only)
              more = false;
            else if (content && out.lines.size() + block_held.size() >= budget)
              more = false;
            return more;
          },
          out.limit_lines);
      if ((!whole_file || out.count > 0) && !utf8_is_valid(text)) return true;
      if (!block_held.empty()) {
        // Shown lines come from a redacted copy with the same lines, so a
        // secret on a matching line (or a key block around it) never shows.
        const std::string redacted = redact_secrets_keeping_lines(text);
        const bool unchanged = redacted.size() == text.size() && redacted == text;
        std::vector<std::string_view> redacted_lines;
        if (!unchanged) {
          std::size_t pos = 0;
          const std::string_view r(redacted);
          while (pos < r.size()) {
            std::size_t nl = r.find('\n', pos);
            std::string_view line =
                r.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            redacted_lines.push_back(line);
            if (nl == std::string_view::npos) break;
            pos = nl + 1;
          }
        }
        for (const auto& h : block_held) {
          std::string_view line = text.substr(h.start, h.end - h.start);
          if (!unchanged)
            line = h.number - 1 < redacted_lines.size() ? redacted_lines[h.number - 1] : kRedactedMarker;
          out.lines.push_back(file.rel() + ":" + std::to_string(lines_before + h.number) + ":" +
                              std::string(line));
        }
      }
      // Only the lines of a block that another follows need counting.
      if (content && !reader.at_end()) lines_before += count_breaks(text);
    }
    if (reader.failed()) return true;
    out.searched = true;
    out.cut = reader.cut_lines() > cut_before;
    return true;
  };
  // Adds one file's hits to the answer, in walk order.
  const auto take = [&](const auto& file, FileHits& hits) {
    if (!hits.searched) return;
    if (hits.cut) cut_files.push_back(file.rel());
    if (hits.limit_lines > 0) {
      limit_files.push_back(file.rel());
      limit_lines_total += hits.limit_lines;
    }
    if (hits.count == 0) return;
    for (std::string& line : hits.lines) {
      if (held.size() < kGrepContentLines) held.push_back(std::move(line));
    }
    if (matching_files > 0) {
      files_text += '\n';
      counts_text += '\n';
    }
    ++matching_files;
    files_text += file.rel();
    counts_text += file.rel();
    counts_text += ':';
    counts_text += std::to_string(hits.count);
  };

  bool capped = false;
  const bool one_file = fs::is_regular_file(*resolved, ec);
  if (threads <= 1 || one_file) {
    // Each file is searched as the walk lists it, while its folder is
    // open: it is opened by its name there, and the listing and the reading
    // of one folder meet the same warm entries. One reader serves the whole
    // walk, so its read buffer is set up once.
    LineBlockReader reader(kGrepLineLimit);
    FileHits hits;
    bool cancelled = false;
    const WalkSummary walk = walk_workspace_files_at(
        *resolved, context.workspace_root, kWalkCapSearch,
        [&](const WalkFile& listed) {
          if (is_cancelled(context)) {
            cancelled = true;
            return false;
          }
          // Content mode has its lines from the walk's first files.
          if (content && held.size() >= kGrepContentLines) return false;
          const ListedFile file(listed);
          if (!search_file(file, reader, searcher, kGrepContentLines - held.size(), hits)) {
            cancelled = true;
            return false;
          }
          take(file, hits);
          return true;
        },
        cancel_of(context));
    if (cancelled || walk.cancelled) return ToolResult::failure(cancelled_tool_result());
    capped = walk.capped;
  } else {
    // The workers search while the walk goes on: each file found is handed
    // out in walk order, and the answer is put together in that order, so
    // it reads as the one-thread answer does. Content mode stops the walk
    // and the handing out once the files handed out hold enough lines:
    // they are the walk's first files, so the shown lines are the same.
    struct Slot {
      HandedPath file;
      FileHits hits;
    };
    // Room for the whole capped walk, so a slot never moves: workers read
    // published slots while the walk adds more behind them.
    std::vector<Slot> slots;
    slots.reserve(kWalkCapSearch);
    Slot* const slot_at = slots.data();
    std::mutex mutex;
    std::condition_variable found;
    std::atomic<std::size_t> published{0};
    std::atomic<std::size_t> next{0};
    bool walk_over = false;  // under `mutex`
    std::atomic<std::size_t> held_lines{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> broke{false};
    const auto enough = [&] { return content && held_lines.load() >= kGrepContentLines; };
    const auto work = [&] {
      try {
        LineBlockReader reader(kGrepLineLimit);
        LineSearcher own(*per_line, whole_text, content);
        for (;;) {
          if (cancelled.load() || enough()) return;
          // Each worker claims the next file in walk order, then waits for
          // the walk to reach it when it has not yet.
          const std::size_t i = next.fetch_add(1);
          if (i >= published.load(std::memory_order_acquire)) {
            std::unique_lock lock(mutex);
            found.wait(lock, [&] { return i < published.load() || walk_over || cancelled.load(); });
            if (i >= published.load() || cancelled.load()) return;
          }
          Slot& slot = slot_at[i];
          const HandedFile file(slot.file);
          if (!search_file(file, reader, own, kGrepContentLines, slot.hits)) {
            cancelled = true;
            found.notify_all();
            return;
          }
          // The answer names the file: its path is made printable here, on
          // this worker, rather than on the thread that joins the answers.
          const FileHits& hits = slot.hits;
          if (hits.searched && (hits.count > 0 || hits.cut || hits.limit_lines > 0)) (void)file.rel();
          if (content) held_lines += slot.hits.lines.size();
        }
      } catch (...) {
        broke = true;
        cancelled = true;  // the others stop too
        found.notify_all();
      }
    };
    {
      std::vector<std::jthread> pool;
      // Declared after the pool so that it runs first: however the walk
      // ends, the workers are told before they are joined.
      struct WalkOver {
        std::mutex& mutex;
        std::condition_variable& found;
        bool& over;
        ~WalkOver() {
          {
            std::lock_guard lock(mutex);
            over = true;
          }
          found.notify_all();
        }
      };
      pool.reserve(threads);
      for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
      WalkOver over{mutex, found, walk_over};
      // Files are published in batches that grow with the walk: the workers
      // outpace it, and waking them for every few files costs more than the
      // head start gains.
      constexpr std::size_t kFirstBatch = 256;
      const auto publish = [&] {
        if (published.load() == slots.size()) return;
        {
          std::lock_guard lock(mutex);
          published.store(slots.size(), std::memory_order_release);
        }
        found.notify_all();
      };
      const WalkSummary walk = walk_workspace_files_at(
          *resolved, context.workspace_root, kWalkCapSearch,
          [&](const WalkFile& listed) {
            if (cancelled.load() || enough()) return false;
            Slot slot;
            slot.file.path.reserve(listed.folder.size() + 1 + listed.name.size());
            slot.file.path += listed.folder;
            slot.file.path += '/';
            slot.file.path += listed.name;
            // A file's relative path is the tail of its full path (or the
            // whole of it outside the root).
            const std::size_t rel_size = listed.rel_prefix.size() + listed.name.size();
            slot.file.rel_at = rel_size <= slot.file.path.size() ? slot.file.path.size() - rel_size : 0;
            slots.push_back(std::move(slot));
            const std::size_t shown = published.load();
            if (slots.size() - shown >= std::max(kFirstBatch, shown / 2)) publish();
            return true;
          },
          cancel_of(context));
      capped = walk.capped;
      publish();
    }
    if (broke.load()) return ToolResult::failure("Grep: the search failed (out of memory?)");
    if (cancelled.load() || is_cancelled(context)) return ToolResult::failure(cancelled_tool_result());
    for (Slot& slot : slots) {
      if (content && held.size() >= kGrepContentLines) break;
      take(HandedFile(slot.file), slot.hits);
    }
  }

  std::string skipped;
  const auto named = [](std::vector<std::string> files) {
    std::sort(files.begin(), files.end());
    std::string list;
    for (std::size_t i = 0; i < files.size() && i < kNoteFilesShown; ++i) {
      if (i > 0) list += ", ";
      list += files[i];
    }
    if (files.size() > kNoteFilesShown)
      list += ", and " + std::to_string(files.size() - kNoteFilesShown) + " more";
    return list;
  };
  if (!cut_files.empty()) {
    skipped += " [note: lines longer than " + std::to_string(kGrepLineLimit) +
               " bytes were searched and shown only up to that length in: " + named(cut_files) + "]";
  }
  if (!limit_files.empty()) {
    skipped += " [note: " + std::to_string(limit_lines_total) +
               " line(s) were skipped because the pattern hit the regex engine's match or depth limit on "
               "them, in: " +
               named(limit_files) + "]";
  }
  const std::string note = capped ? std::string(kWalkCapNote) : std::string();
  if (mode == "count") {
    return ToolResult::success(matching_files == 0 ? "0 matches." + note + skipped : counts_text + skipped);
  }
  if (files_only) {
    return ToolResult::success(matching_files == 0 ? "No files matched." + note + skipped
                                                   : files_text + skipped);
  }
  if (held.empty()) return ToolResult::success("No matches." + note + skipped);
  std::string text;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (i > 0) text += '\n';
    text += held[i];
  }
  return ToolResult::success(std::move(text) + skipped);
}

ToolResult grep_tool(const Json& arguments, const ToolContext& context) {
  return grep_with_threads(arguments, context, grep_default_threads());
}

std::size_t grep_default_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, 12);
}

}  // namespace mossvane
