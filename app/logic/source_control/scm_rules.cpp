/*
 * Decides what the source-control panel shows and permits: colours, labels, cards, button states,
 * file-action wording and whether a finding's file may be opened. The functions work from their
 * arguments and fixed constants, keep no state and run no git; even the path checks are purely
 * textual. Row letters come from `section_row_letter` and are then given a colour, a word and a
 * discard action, so those functions must agree on the letters. Several results are views or
 * indices into the caller's data and must not outlive it.
 */
#include "source_control/scm_rules.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "git/commands.hpp"
#include "widgets/colour.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Empty text counts as blank too, since `all_of` over nothing is true.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// Returns a view into `text`, so the caller's string must outlive the result. The fixed ASCII set
// keeps the answer independent of the locale.
std::string_view trim_view(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// `substr` clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The size test must come first: the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The length of the UTF-8 sequence that starts with `lead`, 0 when it is
// not a lead byte.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Checks that each lead byte is followed by its continuation bytes, not which code points they
// encode. The bytes C3 A9 pass; a lone C3 at the end fails because its sequence would run past the
// text.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_length(static_cast<unsigned char>(text[i]));
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// How long a sync may run before the texts mention the wait. It stops nothing by itself.
constexpr auto kWaitLimit = std::chrono::seconds(15);

}  // namespace

// Takes a colour with straight channels and ignores its own alpha. Passing one that is already
// premultiplied would darken it twice.
Rgba at_alpha(Rgba opaque, std::uint8_t a) { return premultiply(Rgba{opaque.r, opaque.g, opaque.b, a}); }

// The letters are the panel's own set from `section_row_letter`: '!' stands for a conflict and 'U'
// for untracked, not for git's unmerged. A letter added here needs its word in `git_status_word`.
Rgba git_status_color(char letter) {
  switch (letter) {
    case '!':
    case 'D':
      return kScmRed;
    case 'A':
    case 'U':
      return kScmGreen;
    case 'C':
    case 'R':
      return kScmBlue;
    case 'M':
      return kScmAmber;
    default:
      return kScmGrey;
  }
}

std::string_view git_status_word(char letter) {
  switch (letter) {
    case '!':
      return "conflict";
    case 'D':
      return "deleted";
    case 'A':
      return "added";
    case 'U':
      return "untracked";
    case 'C':
      return "copied";
    case 'R':
      return "renamed";
    case 'M':
      return "modified";
    default:
      return "changed";
  }
}

const std::array<std::string_view, 8> kLanePalette = {"#4a9ed6", "#3fae5a", "#d8a200", "#c678dd",
                                                      "#d05757", "#56b6c2", "#e5a05a", "#9aa0e0"};

// Lanes past the eighth reuse the colours from the start, so lane 8 looks like lane 0. Grey stands
// in if an entry does not parse.
Rgba lane_color(std::size_t index) { return parse_hex_color(kLanePalette[index % 8]).value_or(kScmGrey); }

std::string short_commit_hash(std::string_view hash) { return std::string(hash.substr(0, 7)); }

std::string commit_count_text(std::uint32_t count) {
  return count == 1 ? std::string("1 commit") : fmt::format("{} commits", count);
}

std::string branch_count_text(std::size_t count) {
  return count == 1 ? std::string("1 branch") : fmt::format("{} branches", count);
}

// Drops the bare "HEAD" and remote ones such as "origin/HEAD", then moves the checked-out branch
// to the front while the rest keep their order. "tag: v1", "origin/HEAD", "HEAD -> main" becomes
// "HEAD -> main", "tag: v1".
std::vector<std::string> visible_refs(const std::vector<std::string>& refs) {
  std::vector<std::string> out;
  for (const std::string& ref : refs) {
    if (ref == "HEAD" || ends_with(ref, "/HEAD")) continue;
    out.push_back(ref);
  }
  std::stable_partition(out.begin(), out.end(),
                        [](const std::string& r) { return starts_with(r, "HEAD -> "); });
  return out;
}

// The prefixes are tested before the slash, because a current branch or a tag can hold a slash in
// its name and would otherwise be taken for a remote branch.
RefKind ref_kind(std::string_view ref) {
  if (starts_with(ref, "HEAD -> ")) return RefKind::CurrentBranch;
  if (ref == "HEAD") return RefKind::Head;
  if (starts_with(ref, "tag: ")) return RefKind::Tag;
  if (ref.find('/') != std::string_view::npos) return RefKind::RemoteBranch;
  return RefKind::LocalBranch;
}

Rgba ref_color(RefKind kind) {
  switch (kind) {
    case RefKind::CurrentBranch:
    case RefKind::Head:
      return kScmGreen;
    case RefKind::Tag:
      return kScmAmber;
    case RefKind::RemoteBranch:
      return kScmTeal;
    case RefKind::LocalBranch:
      break;
  }
  return kScmBlue;
}

// The 8 and 5 are the lengths of the two prefixes and must change with them. The result is a view
// into `ref`.
std::string_view ref_display_name(std::string_view ref) {
  if (starts_with(ref, "HEAD -> ")) return ref.substr(8);
  if (starts_with(ref, "tag: ")) return ref.substr(5);
  return ref;
}

// A hash kept to 8 bits by wrapping, so a name gets the same colour each time. "ab" gives 97, then
// 97 * 31 + 98 = 3105, which wraps to 33 and yields index 1. The unsigned cast makes bytes above
// 127 count alike on every platform.
std::size_t avatar_color_index(std::string_view name) {
  std::uint8_t value = 0;
  for (const char c : name) value = static_cast<std::uint8_t>(value * 31u + static_cast<unsigned char>(c));
  return value % 8;
}

// Takes the first character of at most two words: "release build bot" gives "RB". A blank name
// gives an empty string.
std::string avatar_initials(std::string_view name) {
  std::string out;
  int words = 0;
  std::size_t i = 0;
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (i < name.size() && words < 2) {
    while (i < name.size() && space(name[i])) ++i;
    if (i >= name.size()) break;
    // Copies a whole UTF-8 sequence so a letter is not cut in half; a stray byte that cannot lead
    // one counts as length 1.
    const std::size_t n = std::max<std::size_t>(1, utf8_length(static_cast<unsigned char>(name[i])));
    std::string first(name.substr(i, n));
    // Only ASCII letters have a case this side of the font.
    if (first.size() == 1 && first[0] >= 'a' && first[0] <= 'z') first[0] = static_cast<char>(first[0] - 32);
    out += first;
    ++words;
    while (i < name.size() && !space(name[i])) ++i;
  }
  return out;
}

// Picks the centred square of the picture in texture coordinates. A 200 by 100 image keeps half
// its width, so u runs from 0.25 to 0.75 and v is untouched. A size of zero or less returns the
// default rectangle.
UvRect avatar_crop(float width, float height) {
  UvRect uv;
  if (width <= 0 || height <= 0) return uv;
  if (width > height) {
    const float keep = height / width;
    uv.u0 = (1 - keep) / 2;
    uv.u1 = (1 + keep) / 2;
  } else if (height > width) {
    const float keep = width / height;
    uv.v0 = (1 - keep) / 2;
    uv.v1 = (1 + keep) / 2;
  }
  return uv;
}

// Keeps what stands before the first '-'. Without one, `find` returns npos and the whole id is
// kept.
std::string_view linked_chip_text(std::string_view id) { return id.substr(0, id.find('-')); }

// Phases follow the `SyncProgress` values sent by `sync_job`. A count of zero leaves the number
// out rather than saying "0 commits".
std::string sync_status_text(std::uint8_t phase, std::uint32_t behind, std::uint32_t ahead) {
  switch (phase) {
    case 0:
      return behind == 0 ? std::string("Pulling...")
                         : fmt::format("Pulling {}...", commit_count_text(behind));
    case 1:
      return ahead == 0 ? std::string("Pushing...") : fmt::format("Pushing {}...", commit_count_text(ahead));
    default:
      return "Publishing this branch...";
  }
}

// False when no start time is set, so a true result also means `sync_started_at` can be
// dereferenced, as `sync_banner_body` does.
bool sync_waited_long(const SourceControlState& state, std::chrono::steady_clock::time_point now) {
  return state.sync_started_at && now - *state.sync_started_at >= kWaitLimit;
}

std::string sync_banner_body(const SourceControlState& state, std::chrono::steady_clock::time_point now) {
  std::string body = sync_status_text(state.sync_phase, state.sync_behind, state.sync_ahead);
  if (sync_waited_long(state, now)) {
    // The cast cuts off fractions, so 17.9 seconds reads as 17. The 90 seconds in the text are
    // fixed words, while `sync_job` gets its timeout from its caller; the two have to be changed
    // together.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - *state.sync_started_at).count();
    body += fmt::format(
        "\nStill waiting after {} seconds. Mossvane will stop this remote operation after 90 seconds and "
        "show "
        "what to check.",
        seconds);
  }
  return body;
}

std::string sync_button_hover(const SourceControlState& state, std::chrono::steady_clock::time_point now) {
  if (sync_waited_long(state, now))
    return "Still waiting \xE2\x80\x94 Mossvane will stop this sync after 90 seconds and explain how to "
           "recover.";
  return sync_status_text(state.sync_phase, state.sync_behind, state.sync_ahead);
}

// Returns positions in `branches`, not names, so they hold only while that list is unchanged. A
// blank filter matches every branch; case is ignored for ASCII letters only.
std::vector<std::size_t> filter_branches(const std::vector<std::string>& branches, std::string_view filter) {
  const std::string needle = ascii_lowered(trim_view(filter));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (needle.empty() || ascii_lowered(branches[i]).find(needle) != std::string::npos) out.push_back(i);
  }
  return out;
}

// The order matters: without a folder any snapshot is ignored, and a null snapshot means the first
// read has not arrived. With no repository, the error text separates a plain folder from a git
// failure, and its opening words tell a missing git from other failures.
ScmCard scm_card(const GitStatusSnapshot* snapshot, bool folder_open) {
  if (!folder_open) return ScmCard::NoFolder;
  if (!snapshot) return ScmCard::Reading;
  if (snapshot->is_repo) return ScmCard::Repository;
  if (!snapshot->error) return ScmCard::NotARepository;
  return starts_with(*snapshot->error, kGitNotInstalled) ? ScmCard::GitMissing : ScmCard::GitFailed;
}

bool tree_has_changes(const GitStatusSnapshot& snapshot) {
  return !snapshot.staged.empty() || !snapshot.unstaged.empty() || !snapshot.untracked.empty() ||
         !snapshot.conflicted.empty();
}

std::string commit_button_label(std::size_t staged, bool running, std::string_view tick) {
  if (running) return "Committing\xE2\x80\xA6";
  if (staged == 0) return fmt::format("{} Commit", tick);
  return fmt::format("{} Commit ({})", tick, staged);
}

bool commit_enabled(std::size_t staged, std::string_view message, bool running) {
  return staged > 0 && !is_blank(message) && !running;
}

// An approval or rejection counts even without text, while a note that is only a comment counts
// once it holds something besides whitespace.
std::size_t counted_review_notes(const SourceControlState& state) {
  const auto counts = [](const ReviewNote& n) {
    return n.mark != ReviewMark::Commented || !is_blank(n.comment);
  };
  std::size_t n = 0;
  for (const auto& [key, note] : state.file_review_notes) n += counts(note) ? 1 : 0;
  for (const auto& [key, note] : state.hunk_review_notes) n += counts(note) ? 1 : 0;
  return n;
}

std::string_view section_title(ChangeSection kind) {
  switch (kind) {
    case ChangeSection::Staged:
      return "Staged changes";
    case ChangeSection::Changes:
      return "Changes";
    case ChangeSection::Untracked:
      return "Untracked";
    case ChangeSection::Conflicts:
      break;
  }
  return "Merge conflicts";
}

std::string_view section_side_word(ChangeSection kind) {
  return kind == ChangeSection::Staged ? "staged" : "worktree";
}

// Staged rows show the index side and changed rows the worktree side of the same entry, so one
// file can carry different letters in the two sections. Conflicts show '!' whatever git reported.
char section_row_letter(ChangeSection kind, const GitStatusEntry& entry) {
  switch (kind) {
    case ChangeSection::Staged:
      return entry.index_status;
    case ChangeSection::Changes:
      return entry.worktree_status == '?' ? 'U' : entry.worktree_status;
    case ChangeSection::Untracked:
      return 'U';
    case ChangeSection::Conflicts:
      break;
  }
  return '!';
}

std::string show_more_label(std::size_t held_back, ChangeSection kind) {
  return fmt::format("Show {} more {}", held_back, ascii_lowered(section_title(kind)));
}

// Both parts are views into `path`. "src/ui/row.cpp" gives the name "row.cpp" and the folder
// "src/ui"; a bare name has an empty folder.
PathParts split_row_path(std::string_view path) {
  PathParts parts;
  const std::size_t last_any = path.find_last_of("/\\");
  parts.name = last_any == std::string_view::npos ? path : path.substr(last_any + 1);
  const std::size_t last_slash = path.rfind('/');
  parts.folder = last_slash == std::string_view::npos ? std::string_view() : path.substr(0, last_slash);
  return parts;
}

// Untracked is settled first, since git holds no copy to restore. Undoing a rename needs the old
// path as well as the letter 'R'; without it the row falls through to a plain discard.
DiscardChoice discard_choice(ChangeSection kind, const GitStatusEntry& entry, char letter) {
  if (kind == ChangeSection::Untracked) return {"Delete untracked file", FileActionKind::DeleteUntracked};
  if (entry.orig_path && letter == 'R')
    return {"Undo rename and restore the old path", FileActionKind::UndoRename};
  if (letter == 'D') return {"Restore deleted file from Git", FileActionKind::Discard};
  return {"Discard working-tree changes", FileActionKind::Discard};
}

FileActionTexts file_action_texts(FileActionKind kind) {
  switch (kind) {
    case FileActionKind::Discard:
      break;
    case FileActionKind::DeleteUntracked:
      return {"Delete", "This removes the untracked file from disk.", "Delete file"};
    case FileActionKind::UndoRename:
      return {"Undo rename for",
              "This restores the old path and removes the renamed path from the working tree.",
              "Undo rename"};
  }
  return {"Discard changes in", "This restores the file from Git.", "Discard changes"};
}

std::string pending_action_line(const PendingFileAction& action) {
  const FileActionTexts texts = file_action_texts(action.kind);
  return fmt::format("{} {}? {}", texts.verb, action.path, texts.explanation);
}

RowReviewMark row_review_mark(const std::map<std::string, ReviewNote>& notes, ChangeSection kind,
                              std::string_view path) {
  RowReviewMark mark;
  // The key is the side, a tab and the path, such as "staged" and "src/a.cpp", so a file's staged
  // and worktree notes stay apart. It must match the form under which notes are stored, or the
  // mark silently disappears.
  const std::string key = std::string(section_side_word(kind)) + "\t" + std::string(path);
  const auto found = notes.find(key);
  if (found == notes.end()) return mark;
  // `Commented` earns no badge; such a note shows only through the comment flag.
  if (found->second.mark != ReviewMark::Commented) mark.badge = found->second.mark;
  mark.comment = !is_blank(found->second.comment);
  return mark;
}

Rgba review_mark_color(ReviewMark mark) { return mark == ReviewMark::Rejected ? kScmRed : kScmGreen; }

// The match is exact and in lower case, so any other spelling or level gets the caller's `weak`
// colour.
Rgba finding_color(std::string_view severity, Rgba weak) {
  if (severity == "high") return kFindingHighRed;
  if (severity == "medium") return kScmAmber;
  return weak;
}

std::string finding_badge_text(std::string_view severity) {
  std::string out(severity);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

std::string finding_location(const ReviewFinding& finding) {
  return finding.line ? fmt::format("{}:{}", finding.file, *finding.line) : finding.file;
}

std::string findings_count_text(std::size_t count) {
  return fmt::format("{} item{}", count, count == 1 ? "" : "s");
}

// Judges the text of the path alone: nothing is looked up on disk, so a true result does not mean
// that the file exists. A NUL is refused because system calls would end the path there.
bool finding_file_openable(std::string_view file, const fs::path& repo_root) {
  if (file.empty() || file.find('\0') != std::string_view::npos) return false;
  // A path of another system's form is absolute there too.
  if (file.front() == '/' || file.front() == '\\') return false;
  // Refuses drive forms such as "C:x", and with them any name whose second character is a colon.
  if (file.size() >= 2 && file[1] == ':') return false;
  std::size_t start = 0;
  // Splits at both kinds of slash, so "src\..\x" is refused even where a backslash is an ordinary
  // character to `fs::path`. Whole components are compared, so "a..b" passes. After the last
  // component `start` exceeds the size and the loop ends.
  while (start <= file.size()) {
    const std::size_t end = std::min(file.find_first_of("/\\", start), file.size());
    if (file.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  // Without a root there is nothing to compare against, and the textual tests above decide alone.
  if (repo_root.empty()) return true;
  const fs::path root = repo_root.lexically_normal();
  const fs::path joined = (root / fs::path(std::string(file))).lexically_normal();
  const fs::path rel = joined.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// Needs the exact path as the snapshot spells it. A file with both staged and unstaged changes
// answers true.
bool finding_opens_staged(const GitStatusSnapshot& snapshot, std::string_view file) {
  return std::any_of(snapshot.staged.begin(), snapshot.staged.end(),
                     [&](const GitStatusEntry& e) { return e.path == file; });
}

// Falls back to "worktree" when the path ends in a slash, which leaves no file name, or when the
// name is not valid UTF-8 and could not be shown as text.
std::string leftover_name(std::string_view path) {
  const std::string name = fs::path(std::string(path)).filename().string();
  return !name.empty() && valid_utf8(name) ? name : std::string("worktree");
}

std::string leftover_label(const LeftoverWorktree& worktree) {
  return leftover_name(worktree.path) + " \xC2\xB7 " +
         (worktree.campaign ? *worktree.campaign : worktree.branch);
}

}  // namespace mossvane
