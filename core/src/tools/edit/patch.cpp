// The patch envelope: parsing, verification against the disk, and the
// all-or-nothing write.
#include "tools/edit/patch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>

#include "store/fs_atomic.hpp"
#include "tools/args.hpp"
#include "tools/edit/checkpoints.hpp"
#include "tools/edit/edit_text.hpp"
#include "tools/files/file_io.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAddHeader = "*** Add File: ";
constexpr std::string_view kDeleteHeader = "*** Delete File: ";
constexpr std::string_view kUpdateHeader = "*** Update File: ";
// Prefix for failures that leave the files as they were. The text promises that nothing changed,
// so use it only before the first write or after a complete undo.
constexpr std::string_view kRejected = "ApplyPatch REJECTED (nothing was changed): ";
constexpr std::size_t kDeadlineCheckEvery = 1024;

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii_end(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  return trim_ascii_end(text);
}

// Header lines and their paths are trimmed of ASCII white space only: the
// tool gate reads the same paths from the envelope to check them before the
// body runs, and both must see the same names.
bool read_header(std::string_view line, std::string_view header, std::string& path) {
  std::string_view stripped = trim_ascii_end(line);
  // The header constants end in a space, and the line has already lost its trailing white space,
  // so a header with no path fails this test. A true result therefore means a non-empty path.
  // Leading white space is not removed: an indented header does not count.
  if (!stripped.starts_with(header)) return false;
  path = std::string(trim_ascii(stripped.substr(header.size())));
  return true;
}

// Only the end is trimmed, so "@@" must stand in the first column. A context line such as " @@ x"
// stays part of the hunk body.
bool is_hunk_header(std::string_view line) { return trim_unicode_end(line).starts_with("@@"); }

// Ends an Add body or a hunk at any line that starts with "*** ", known header or not; parse_patch
// then rejects the unknown ones. The marker test ignores leading white space, so an indented End
// Patch line ends the operation too. Added text is not affected by the first test, because its
// line starts with '+'.
bool ends_operation(std::string_view line) {
  return line.starts_with("*** ") || is_patch_marker(line, "End Patch");
}

// Takes a 0-based index and prints it 1-based, right-aligned to five columns: index 6 gives four
// spaces, "7" and a tab.
std::string render_line(std::size_t index, std::string_view text) {
  char number[32];
  std::snprintf(number, sizeof number, "%5zu\t", index + 1);
  return number + std::string(text);
}

Error parse_failure(std::string text) { return fail_text(std::move(text)); }

// ---------------------------------------------------------------- updates

enum class Eol { kNone, kLf, kCrLf };

// One line without its break. Keeping each line's own break lets join_file write untouched lines
// of a file with mixed endings back as they were.
struct FileLine {
  std::string text;
  Eol eol = Eol::kNone;
};

// Text "a\r\nb" gives {"a", kCrLf} and {"b", kNone}. A final line break adds no empty line after
// it, so "a\n" is one line; apply_hunks remembers that break separately. Empty text gives no
// lines.
std::vector<FileLine> split_file(std::string_view text) {
  std::vector<FileLine> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({std::string(text.substr(pos)), Eol::kNone});
      break;
    }
    std::string_view line = text.substr(pos, nl - pos);
    Eol eol = Eol::kLf;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      eol = Eol::kCrLf;
    }
    lines.push_back({std::string(line), eol});
    pos = nl + 1;
  }
  return lines;
}

std::string join_file(const std::vector<FileLine>& lines, bool final_newline, Eol style) {
  auto eol_text = [&](Eol eol) -> std::string_view {
    // kNone marks what was the file's unterminated last line. When a hunk adds lines after it, it
    // needs a break: appending "c" to "a\nb" gives "a\nb\nc", still without a final break.
    if (eol == Eol::kNone) eol = style;
    return eol == Eol::kCrLf ? "\r\n" : "\n";
  };
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i].text;
    if (i + 1 < lines.size()) out += eol_text(lines[i].eol);
  }
  // When the hunks removed every line, the result stays empty instead of becoming a lone break.
  // The test also keeps back() from being called on an empty vector.
  if (final_newline && !out.empty()) out += eol_text(lines.back().eol);
  return out;
}

struct UpdateResult {
  std::string new_text;
  // The first line where old and new differ; none when nothing changed.
  std::optional<std::size_t> first_change;
};

Result<UpdateResult> apply_hunks(const PatchOp& op, std::string_view old_text,
                                 const std::function<Clock::time_point()>& now) {
  std::vector<FileLine> lines = split_file(old_text);
  // The hunks edit `lines` in place, so this copy is what the search for the first changed line
  // compares against.
  const std::vector<FileLine> original = lines;
  // An empty file counts as ending in a break, so text added to it gets a final one.
  const bool final_newline = old_text.empty() || old_text.back() == '\n';
  // New lines take the file's line breaks: a file with any CR LF gets CR LF.
  const Eol style = file_uses_crlf(old_text) ? Eol::kCrLf : Eol::kLf;
  // Taken once before the loop: the time limit covers all hunks of this operation together, not
  // each one.
  const Clock::time_point started = now();

  // First line the next hunk may use. It moves forward only, so hunks must come in file order, and
  // a later hunk can't match text an earlier one inserted.
  std::size_t cursor = 0;
  for (std::size_t h = 0; h < op.hunks.size(); ++h) {
    const PatchHunk& hunk = op.hunks[h];
    const std::string n = std::to_string(h + 1);
    if (!hunk.locator.empty()) {
      // The line count stands for "not found", as no valid index can equal it.
      std::size_t found = lines.size();
      for (std::size_t i = cursor; i < lines.size(); ++i) {
        if (lines[i].text.find(hunk.locator) != std::string::npos) {
          found = i;
          break;
        }
      }
      if (found == lines.size()) {
        return fail_text("ApplyPatch: hunk " + n + " locator " + quoted_literal(hunk.locator) +
                         " not found in " + op.path + " after line " + std::to_string(cursor) + ".");
      }
      // The search starts at the locator line itself, not after it, so a hunk may repeat that line
      // as its first context line.
      cursor = found;
    }

    std::size_t at = 0;
    if (hunk.old_lines.empty()) {
      // With no old lines there is nothing to match, and the new lines go in front of the cursor
      // line: before the locator line if one was given, otherwise right after the previous hunk,
      // or at the top for the first hunk.
      at = std::min(cursor, lines.size());
    } else {
      const std::size_t len = hunk.old_lines.size();
      std::optional<std::size_t> match;
      // Writing the bound as p + len avoids subtracting unsigned sizes. With 2 lines and 3
      // expected ones the loop doesn't run, and the hunk is reported as not matching. The first
      // position that fits wins, even if later ones would fit too.
      for (std::size_t p = cursor; p + len <= lines.size(); ++p) {
        bool all = true;
        for (std::size_t i = 0; i < len && all; ++i)
          all = lines_match_loosely(lines[p + i].text, hunk.old_lines[i]);
        if (all) {
          match = p;
          break;
        }
        // The clock is read only at positions 0, 1024, 2048 and so on, which keeps its cost out of
        // the inner search. A match found at such a position is accepted before the time is looked
        // at.
        if (p % kDeadlineCheckEvery == 0 && now() - started > kHunkSearchDeadline) {
          return fail_text(std::string(kRejected) + "hunk " + n + " of " + op.path +
                           " did not match within " + std::to_string(kHunkSearchDeadline.count()) +
                           "s. First expected line: " + quoted_literal(hunk.old_lines.front()) +
                           ". Re-read the file and regenerate the patch against its current content.");
        }
      }
      if (!match) {
        // The views point into `lines`, which is not changed again on this path, as it ends in a
        // return.
        std::vector<std::string_view> views;
        views.reserve(lines.size());
        for (const auto& line : lines) views.push_back(line.text);
        std::string_view first = trim_unicode(hunk.old_lines.front());
        std::optional<std::size_t> near;
        for (std::size_t i = cursor; i < lines.size(); ++i) {
          // Trimmed on both sides, unlike the match itself, so a line that differs only in its
          // indentation is still found and shown to the caller.
          if (trim_unicode(lines[i].text) == first) {
            near = i;
            break;
          }
        }
        std::string detail;
        if (near) {
          detail =
              "A line matching the first expected line is at line " + std::to_string(*near + 1) +
              " but its surrounding context differs. The file there now reads:\n" +
              context_around_line(views, *near) +
              "\nRegenerate this hunk's context to match the above \xE2\x80\x94 no need to re-read the file.";
        } else {
          // The cursor can equal the line count here, for example after a hunk that ended at the
          // file's last line. context_around_line then shows the last three lines.
          detail = "The first expected line is not present from line " + std::to_string(cursor + 1) +
                   " on. The file there now reads:\n" + context_around_line(views, cursor) +
                   "\nRegenerate the hunk against this content.";
        }
        return fail_text(std::string(kRejected) + "hunk " + n + " of " + op.path +
                         " does not match the file. First expected line: " +
                         quoted_literal(hunk.old_lines.front()) + ".\n" + detail);
      }
      at = *match;
    }

    std::vector<FileLine> replacement;
    replacement.reserve(hunk.new_lines.size());
    // Context lines are replaced as well, with the patch's wording. Where one matched only
    // loosely, the file takes on the patch's trailing white space, and each line of the hunk gets
    // the file's main line break.
    for (const auto& text : hunk.new_lines) replacement.push_back({text, style});
    auto first = lines.begin() + static_cast<std::ptrdiff_t>(at);
    lines.erase(first, first + static_cast<std::ptrdiff_t>(hunk.old_lines.size()));
    // The position is computed again from begin(), because the erase above invalidates `first`.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), replacement.begin(), replacement.end());
    cursor = at + hunk.new_lines.size();
  }

  UpdateResult result;
  result.new_text = join_file(lines, final_newline, style);
  std::size_t common = std::min(lines.size(), original.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Only the text is compared; a line whose break alone changed does not count as a change here.
    if (lines[i].text != original[i].text) {
      result.first_change = i;
      break;
    }
  }
  // All shared lines are equal, so the change starts where the shorter version ends: "a, b" turned
  // into "a, b, c" gives index 2.
  if (!result.first_change && lines.size() != original.size()) result.first_change = common;
  return result;
}

// ---------------------------------------------------------------- writing

// What was at a path before the patch, for undoing its write.
struct Original {
  enum class Kind { kAbsent, kFile, kLink };
  // Stays kAbsent for an Add, whose undo needs nothing but the removal of the new file.
  Kind kind = Kind::kAbsent;
  std::string bytes;
  // Set only when a regular file is deleted, the one case in which undo restores the mode itself.
  mode_t mode = 0;
  std::string link_target;
};

struct Planned {
  // Points into the parsed operations, which must outlive the plan and must not be moved
  // meanwhile.
  const PatchOp* op = nullptr;
  // The file the operation reads or writes (links followed).
  fs::path real;
  // The directory entry a delete removes: the link itself when the path
  // names a link, otherwise `real`.
  fs::path entry;
  std::string new_text;
  Original original;
  // Filled by perform just before an Add writes, deepest folder first, so that removing them in
  // this order empties each parent before its turn.
  std::vector<fs::path> created_dirs;
};

// The folders above `path` that do not exist yet, deepest first.
std::vector<fs::path> missing_parents(const fs::path& path) {
  std::vector<fs::path> out;
  fs::path dir = path.parent_path();
  while (!dir.empty() && dir != dir.root_path()) {
    struct stat st {};
    // The first entry that exists ends the walk, as the folders above it exist too. Any error
    // other than ENOENT also ends it, so a folder whose state is unknown is not listed. For
    // a/b/c.txt with only a present, the list is just a/b.
    if (::lstat(dir.c_str(), &st) == 0 || errno != ENOENT) break;
    out.push_back(dir);
    dir = dir.parent_path();
  }
  return out;
}

// Shared by the forward writes and by undo, so operations injected through the options see both.
// The unlink, symlink, chmod and rmdir calls go to the system directly.
AtomicWriteOptions write_options(const ApplyPatchOptions& options) {
  AtomicWriteOptions out = tool_write_options();
  out.ops = options.ops;
  return out;
}

// Reverses one operation that perform completed, using what verification kept in memory. The
// failed operation itself does not come here; apply_patch_tool only removes the folders it made.
Status undo(const Planned& p, const ApplyPatchOptions& options) {
  Status status;
  switch (p.op->kind) {
    case PatchOp::Kind::Add:
      // A file that is already gone is the wanted state, so ENOENT is not a failure.
      if (::unlink(p.real.c_str()) != 0 && errno != ENOENT) status = errno_error(errno);
      break;
    case PatchOp::Kind::Update:
      status = write_file_atomic_with(p.real, p.original.bytes, write_options(options));
      break;
    case PatchOp::Kind::Delete:
      if (p.original.kind == Original::Kind::kLink) {
        if (::symlink(p.original.link_target.c_str(), p.entry.c_str()) != 0) status = errno_error(errno);
      } else {
        status = write_file_atomic_with(p.entry, p.original.bytes, write_options(options));
        // The file is created anew, so its old permissions must be set again. The mask drops the
        // file type bits that stat returns along with them.
        if (status && ::chmod(p.entry.c_str(), p.original.mode & 07777) != 0) status = errno_error(errno);
      }
      break;
  }
  // Folders an added file needed go again when they are empty.
  for (const auto& dir : p.created_dirs) ::rmdir(dir.c_str());
  return status;
}

// The plan is not const because an Add records its new folders here for a later undo.
Status perform(Planned& p, const ToolContext& context, const ApplyPatchOptions& options) {
  switch (p.op->kind) {
    case PatchOp::Kind::Delete:
      checkpoint_before_write(context, p.op->path, p.real);
      if (::unlink(p.entry.c_str()) != 0) return errno_error(errno);
      return ok();
    case PatchOp::Kind::Add:
      // This must come before the write: afterwards the new folders would exist, and none would be
      // found missing. An Add takes no checkpoint, as there was no file to save.
      p.created_dirs = missing_parents(p.real);
      return write_file_atomic_with(p.real, p.new_text, write_options(options));
    case PatchOp::Kind::Update:
      checkpoint_before_write(context, p.op->path, p.real);
      return write_file_atomic_with(p.real, p.new_text, write_options(options));
  }
  return ok();
}

// The entry a Delete File removes: when the path's last component is a
// symbolic link, the link (found through the resolved parent folder), so
// that deleting a link never deletes what it points to.
fs::path delete_entry(const fs::path& root, const std::string& path, const fs::path& real) {
  fs::path requested(path);
  // Only the text of the path is normalized, so a link in its last component keeps its own name.
  // For a link "a/l" to "b/f", `real` is already b/f, and this is the way back to the entry a/l.
  fs::path lexical = normalize_path_lexically(requested.is_absolute() ? requested : root / requested);
  if (!lexical.has_filename() || lexical == normalize_path_lexically(root)) return real;
  // The parent goes through the same workspace resolution as whole paths do; only the last name is
  // then added without following it.
  auto parent = resolve_workspace_path(root, lexical.parent_path().string());
  if (!parent) return real;
  fs::path candidate = *parent / lexical.filename();
  struct stat st {};
  // lstat looks at the entry itself, where stat would describe the link's target.
  if (::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return candidate;
  return real;
}

}  // namespace

bool is_patch_marker(std::string_view line, std::string_view word) {
  std::string_view t = trim_unicode(line);
  if (!t.starts_with("*** ")) return false;
  t.remove_prefix(4);
  if (!t.starts_with(word)) return false;
  t.remove_prefix(word.size());
  // What follows the word must be nothing or the closing stars: "*** End Patch ***" leaves " ***"
  // and passes, while "*** End Patches" leaves "es" and fails.
  return t.empty() || t == " ***";
}

bool lines_match_loosely(std::string_view a, std::string_view b) {
  return trim_unicode_end(a) == trim_unicode_end(b);
}

std::string context_around_line(const std::vector<std::string_view>& lines, std::size_t index) {
  if (lines.empty()) return "    (file is empty)";
  std::size_t from = index >= 3 ? index - 3 : 0;
  std::size_t to = std::min(lines.size() - 1, index + 3);
  std::string out;
  for (std::size_t i = from; i <= to; ++i) {
    if (i > from) out += '\n';
    out += render_line(i, lines[i]);
  }
  return out;
}

std::string post_edit_context(std::string_view new_text, std::size_t first_line, std::size_t changed_lines) {
  auto pieces = lf_pieces(new_text);
  const std::size_t total = pieces.size();
  const std::size_t n = changed_lines == 0 ? 1 : changed_lines;
  const std::size_t from = first_line >= 3 ? first_line - 3 : 0;
  const std::size_t to = std::min(total, first_line + n + 3);
  if (from >= to) return {};
  std::string out = "\nPost-edit context (new file, lines " + std::to_string(from + 1) + "-" +
                    std::to_string(to) + " of " + std::to_string(total) +
                    " \xE2\x80\x94 no need to re-read to verify):\n";
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += render_line(i, pieces[i]);
  }
  return out;
}

Result<std::vector<PatchOp>> parse_patch(std::string_view text) {
  const std::vector<std::string_view> lines = text_lines(text);
  std::size_t i = 0;
  while (i < lines.size()) {
    std::string_view t = trim_unicode(lines[i]);
    // Blank lines and Markdown fences before the envelope are skipped. A closing fence needs no
    // such care, because reading stops at End Patch and ignores what follows.
    if (!t.empty() && !t.starts_with("```")) break;
    ++i;
  }
  // The size test has to come first, as `i` is past the end when the text held nothing but blanks
  // and fences.
  if (i == lines.size() || !is_patch_marker(lines[i], "Begin Patch")) {
    std::string_view found = i < lines.size() ? trim_unicode(lines[i]) : std::string_view();
    return parse_failure("ApplyPatch: expected '*** Begin Patch' first, found: " + quoted_literal(found) +
                         ". Wrap the patch in '*** Begin Patch' / '*** End Patch' markers.");
  }
  ++i;

  std::vector<PatchOp> ops;
  bool ended = false;
  while (i < lines.size()) {
    std::string_view line = lines[i];
    if (is_patch_marker(line, "End Patch")) {
      ended = true;
      break;
    }
    PatchOp op;
    if (read_header(line, kAddHeader, op.path)) {
      op.kind = PatchOp::Kind::Add;
      for (++i; i < lines.size() && !ends_operation(lines[i]); ++i) {
        if (!lines[i].starts_with("+")) {
          return parse_failure("ApplyPatch: every line of an Add File body must start with '+' (file " +
                               op.path + ", line " + quoted_literal(lines[i]) + ").");
        }
        // A lone "+" becomes an empty line. An Add with no body lines is accepted and makes an
        // empty file.
        op.content.append(lines[i].substr(1));
        op.content += '\n';
      }
      ops.push_back(std::move(op));
      // No step forward here: `i` already rests on the line that ended the body, and the outer
      // loop must read it. A Delete has no body, so its branch moves on by itself.
      continue;
    }
    if (read_header(line, kDeleteHeader, op.path)) {
      op.kind = PatchOp::Kind::Delete;
      ops.push_back(std::move(op));
      ++i;
      continue;
    }
    if (read_header(line, kUpdateHeader, op.path)) {
      op.kind = PatchOp::Kind::Update;
      for (++i; i < lines.size() && !is_hunk_header(lines[i]) && !ends_operation(lines[i]); ++i) {
        if (!trim_unicode(lines[i]).empty()) {
          return parse_failure("ApplyPatch: expected an '@@' hunk header in Update File " + op.path +
                               ", found: " + quoted_literal(lines[i]) + ".");
        }
      }
      while (i < lines.size() && is_hunk_header(lines[i])) {
        PatchHunk hunk;
        // Drops the "@@" and the white space around the rest: "@@ int main" gives "int main", and
        // a bare "@@" gives an empty locator, which apply_hunks skips.
        hunk.locator = std::string(trim_unicode(trim_unicode_end(lines[i]).substr(2)));
        std::size_t count = 0;
        for (++i; i < lines.size() && !is_hunk_header(lines[i]) && !ends_operation(lines[i]); ++i, ++count) {
          std::string_view body = lines[i];
          if (body.starts_with("+")) {
            hunk.new_lines.emplace_back(body.substr(1));
          } else if (body.starts_with("-")) {
            hunk.old_lines.emplace_back(body.substr(1));
          } else {
            // A line with no prefix is taken whole as context, so an empty line that lost its
            // leading space still works. Blank lines between hunks therefore count as context as
            // well and must match the file.
            if (body.starts_with(" ")) body.remove_prefix(1);
            hunk.old_lines.emplace_back(body);
            hunk.new_lines.emplace_back(body);
          }
        }
        if (count == 0) return parse_failure("ApplyPatch: empty hunk in Update File " + op.path + ".");
        op.hunks.push_back(std::move(hunk));
      }
      if (op.hunks.empty()) {
        return parse_failure(
            "ApplyPatch: Update File " + op.path +
            " has no '@@' hunks. To replace a whole file use Write; to change parts, give '@@' "
            "hunks with context.");
      }
      ops.push_back(std::move(op));
      continue;
    }
    if (trim_unicode(line).empty()) {
      ++i;
      continue;
    }
    return parse_failure("ApplyPatch: expected '*** Add/Update/Delete File:' or '*** End Patch', found: " +
                         quoted_literal(trim_unicode_end(line)) + ".");
  }
  if (!ended) return parse_failure("ApplyPatch: missing '*** End Patch' terminator.");
  if (ops.empty()) return parse_failure("ApplyPatch: the patch contains no file operations.");
  return ops;
}

std::optional<std::string> patch_text_argument(const Json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  for (const char* key : {"patch", "input", "diff"}) {
    auto it = arguments.find(key);
    if (it == arguments.end()) continue;
    if (!it->is_string()) return std::nullopt;
    std::string text = it->get<std::string>();
    if (trim_unicode(text).empty()) return std::nullopt;
    // Trimming served only to detect a blank value; the parser gets the text unaltered.
    return text;
  }
  return std::nullopt;
}

ToolResult apply_patch_tool(const Json& arguments, const ToolContext& context) {
  return apply_patch_tool(arguments, context, ApplyPatchOptions{});
}

ToolResult apply_patch_tool(const Json& arguments, const ToolContext& context,
                            const ApplyPatchOptions& options) {
  auto text = patch_text_argument(arguments);
  if (!text) return ToolResult::failure("ApplyPatch: missing 'patch'.");
  auto parsed = parse_patch(*text);
  if (!parsed) return ToolResult::failure(parsed.error().text());
  const std::vector<PatchOp>& ops = *parsed;
  const fs::path& root = context.workspace_root;
  auto now = options.now ? options.now : [] { return Clock::now(); };

  // Verification: nothing is written until every operation holds.
  std::vector<Planned> planned;
  planned.reserve(ops.size());
  // Holds the resolved paths, so two spellings of one file count as the same file.
  std::set<fs::path> touched;
  std::string first_context;
  for (const auto& op : ops) {
    auto resolved = resolve_workspace_path(root, op.path);
    if (!resolved) return ToolResult::failure(resolved.error().text());
    Planned p;
    p.op = &op;
    p.real = *resolved;
    p.entry = *resolved;
    struct stat st {};
    switch (op.kind) {
      case PatchOp::Kind::Add:
        // Whatever is found at the path blocks the Add, a folder included, not just a regular
        // file.
        if (::lstat(p.real.c_str(), &st) == 0) {
          return ToolResult::failure(
              std::string(kRejected) + "Add File " + op.path +
              " already exists \xE2\x80\x94 use Update File (or Write to replace it).");
        }
        p.new_text = op.content;
        break;
      case PatchOp::Kind::Delete: {
        auto no_such_file = [&] {
          return ToolResult::failure(std::string(kRejected) + "Delete File " + op.path +
                                     " \xE2\x80\x94 no such file.");
        };
        if (::stat(p.real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return no_such_file();
        p.entry = delete_entry(root, op.path, p.real);
        if (p.entry != p.real) {
          std::error_code ec;
          fs::path target = fs::read_symlink(p.entry, ec);
          if (ec) return no_such_file();
          p.original.kind = Original::Kind::kLink;
          // The link's own text is kept, relative or not, so that undo recreates the same link.
          p.original.link_target = target.string();
        } else {
          auto bytes = read_regular_file(p.real);
          if (!bytes) return no_such_file();
          p.original.kind = Original::Kind::kFile;
          p.original.bytes = std::move(*bytes);
          p.original.mode = st.st_mode;
        }
        break;
      }
      case PatchOp::Kind::Update: {
        auto old_text = read_text_file(p.real);
        if (!old_text) {
          return ToolResult::failure(std::string(kRejected) + "Update File " + op.path + ": " +
                                     old_text.error().text());
        }
        // All hunks run against the text read just above, purely in memory. The same text then
        // becomes the original that undo writes back.
        auto updated = apply_hunks(op, *old_text, now);
        if (!updated) return ToolResult::failure(updated.error().text());
        // Only the first update that really changes a line contributes an excerpt to the answer.
        if (first_context.empty() && updated->first_change) {
          first_context =
              "\n" + op.path + ":" + post_edit_context(updated->new_text, *updated->first_change, 1);
        }
        p.new_text = std::move(updated->new_text);
        p.original.kind = Original::Kind::kFile;
        p.original.bytes = std::move(*old_text);
        break;
      }
    }
    // Two operations on one file would each be judged against the disk and
    // the later write would silently win over the earlier one.
    std::vector<fs::path> keys = {p.real};
    // Deleting a link claims both the link and its target, so the same patch cannot also update
    // the file behind the link.
    if (p.entry != p.real) keys.push_back(p.entry);
    for (const auto& key : keys) {
      if (!touched.insert(key).second) {
        return ToolResult::failure(
            std::string(kRejected) + op.path +
            " is named by more than one operation of this patch. Put all changes to one "
            "file in a single operation (one Update File with several '@@' hunks).");
      }
    }
    planned.push_back(std::move(p));
  }

  // Writing, in envelope order; a failure undoes what was already done.
  for (std::size_t i = 0; i < planned.size(); ++i) {
    Status status = perform(planned[i], context, options);
    if (status) continue;
    std::vector<std::string> not_undone;
    // Runs from i down to 0. The reverse order matters for folders: if the first Add made folder d
    // and the second put another file in it, d is empty, and can be removed, only once the second
    // file is gone.
    for (std::size_t j = i + 1; j-- > 0;) {
      // The failed operation itself changed nothing (an atomic write or an
      // unlink either happens or not), but may have made folders.
      if (j == i) {
        for (const auto& dir : planned[j].created_dirs) ::rmdir(dir.c_str());
        continue;
      }
      // One failed undo does not stop the rest; as many files as possible are restored, and the
      // others are listed.
      if (!undo(planned[j], options)) not_undone.push_back(planned[j].op->path);
    }
    const std::string what =
        "could not " + std::string(planned[i].op->kind == PatchOp::Kind::Delete ? "delete " : "write ") +
        planned[i].op->path + ": " + status.error().text();
    if (not_undone.empty()) {
      return ToolResult::failure(std::string(kRejected) + what +
                                 (i > 0 ? ". The operations before it were undone." : "."));
    }
    std::string list;
    for (const auto& path : not_undone) list += (list.empty() ? "" : ", ") + path;
    // Without the usual prefix, because some files may now differ from what they were.
    return ToolResult::failure("ApplyPatch: " + what + ". Undoing the operations before it failed for " +
                               list + "; check those files.");
  }

  std::string summary;
  for (const auto& p : planned) {
    if (!summary.empty()) summary += ", ";
    switch (p.op->kind) {
      case PatchOp::Kind::Add:
        summary += "added " + p.op->path + " (" + std::to_string(p.new_text.size()) + " bytes)";
        break;
      case PatchOp::Kind::Update:
        summary += "updated " + p.op->path + " (" + std::to_string(p.new_text.size()) + " bytes)";
        break;
      case PatchOp::Kind::Delete:
        summary += "deleted " + p.op->path;
        break;
    }
  }
  ToolResult result = ToolResult::success("Patch applied: " + summary + "." + first_context);
  // Reports the entry, so for a deleted link the link is named as changed and not its target; in
  // the other cases the entry equals `real`.
  for (const auto& p : planned) note_changed_path(result, root, p.entry);
  return result;
}

}  // namespace mossvane
