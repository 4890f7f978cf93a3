// The Source Control views' shared vocabulary, as plain values: a colour and
// a word per git status letter, the lane palette, short hashes and commit
// counts, the refs a commit row shows and their kinds, avatar colours,
// initials and crops, the chip text of a linked id, the sync progress text,
// the branch filter, and the rules of the changed-file rows (letters, the
// name and folder of a path, the discard-type button, the confirmation
// texts), the commit button, the banners, the review findings and the
// leftover worktree rows. The views draw what these return.
//
// Pure functions: any thread. Nothing fails; odd input gives the fallback
// each rule names.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source_control/source_control_state.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// ---- colours ---------------------------------------------------------------------

inline constexpr Rgba kScmTeal = rgb(0x56, 0xb6, 0xc2);   // information and progress
inline constexpr Rgba kScmRed = rgb(0xd0, 0x57, 0x57);    // errors and deletions
inline constexpr Rgba kScmGreen = rgb(0x3f, 0xae, 0x5a);  // additions
inline constexpr Rgba kScmAmber = rgb(0xd8, 0xa2, 0x00);  // warnings
inline constexpr Rgba kScmBlue = rgb(0x4a, 0x9e, 0xd6);
inline constexpr Rgba kScmGrey = rgb(0xa0, 0xa0, 0xa0);
inline constexpr Rgba kScmDoneGreen = rgb(0x39, 0xd9, 0x8a);  // a finished sync
inline constexpr Rgba kScmLightRed = rgb(0xff, 0x6b, 0x6b);   // the leftover Remove button
inline constexpr Rgba kFindingHighRed = rgb(0xdc, 0x57, 0x57);

// An opaque colour at straight alpha `a`, in the premultiplied form the
// painters take.
Rgba at_alpha(Rgba opaque, std::uint8_t a);

Rgba git_status_color(char letter);
std::string_view git_status_word(char letter);

// The eight lane colours as stored ("#4a9ed6" ...) and as colours.
extern const std::array<std::string_view, 8> kLanePalette;
Rgba lane_color(std::size_t index);  // index taken modulo 8

// ---- commits and refs ------------------------------------------------------------

std::string short_commit_hash(std::string_view hash);
// "1 commit", "0 commits", "3 commits".
std::string commit_count_text(std::uint32_t count);
// The branch picker's count: "1 branch", "0 branches", "3 branches".
std::string branch_count_text(std::size_t count);
// The decoration without "HEAD" and "*/HEAD" entries, the current branch
// ("HEAD -> ...") first, everything else in its order.
std::vector<std::string> visible_refs(const std::vector<std::string>& refs);

enum class RefKind : std::uint8_t { CurrentBranch, Head, Tag, RemoteBranch, LocalBranch };
RefKind ref_kind(std::string_view ref);
Rgba ref_color(RefKind kind);
// The name a badge shows: without one leading "HEAD -> " or else "tag: ".
std::string_view ref_display_name(std::string_view ref);

// ---- avatars and chips -----------------------------------------------------------

// (value × 31 + byte) mod 256 over the name's bytes, then mod 8.
std::size_t avatar_color_index(std::string_view name);
// The upper-cased first character of each of the first two words.
std::string avatar_initials(std::string_view name);
// The texture range that shows an image's centred square.
struct UvRect {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  bool operator==(const UvRect&) const = default;
};
UvRect avatar_crop(float width, float height);
// The part of a mission or run id before its first "-".
std::string_view linked_chip_text(std::string_view id);

// ---- sync and branches -----------------------------------------------------------

// "Pulling 2 commits...", "Pushing...", "Publishing this branch...".
std::string sync_status_text(std::uint8_t phase, std::uint32_t behind, std::uint32_t ahead);
// The banner's body: the status text, and after 15 s the waiting sentence.
std::string sync_banner_body(const SourceControlState& state, std::chrono::steady_clock::time_point now);
// The sync button's hover while syncing.
std::string sync_button_hover(const SourceControlState& state, std::chrono::steady_clock::time_point now);
bool sync_waited_long(const SourceControlState& state, std::chrono::steady_clock::time_point now);
// The indices of `branches` the filter shows (trimmed, ASCII case ignored).
std::vector<std::size_t> filter_branches(const std::vector<std::string>& branches, std::string_view filter);

// ---- the status cards ------------------------------------------------------------

// A snapshot whose error begins with git's not-installed text
// (`kGitNotInstalled`) shows the missing-git card.
// With no folder open there is nothing to read: no repository, never a
// reading card that waits for a status no job will bring.
enum class ScmCard : std::uint8_t { Reading, NoFolder, NotARepository, GitMissing, GitFailed, Repository };
ScmCard scm_card(const GitStatusSnapshot* snapshot, bool folder_open = true);
bool tree_has_changes(const GitStatusSnapshot& snapshot);

// "Committing…", "<tick> Commit (2)", "<tick> Commit".
std::string commit_button_label(std::size_t staged, bool running, std::string_view tick);
bool commit_enabled(std::size_t staged, std::string_view message, bool running);

// The review notes that count: all but comment-only notes whose comment is blank.
std::size_t counted_review_notes(const SourceControlState& state);

// ---- changed-file rows -----------------------------------------------------------

// 0 staged, 1 changes, 2 untracked, 3 conflicts (the section keys).
enum class ChangeSection : std::uint8_t { Staged = 0, Changes = 1, Untracked = 2, Conflicts = 3 };
std::string_view section_title(ChangeSection kind);
// "staged" for the staged section, else "worktree".
std::string_view section_side_word(ChangeSection kind);
char section_row_letter(ChangeSection kind, const GitStatusEntry& entry);
// "Show 1 more staged changes".
std::string show_more_label(std::size_t held_back, ChangeSection kind);

struct PathParts {
  std::string_view name;    // after the last "/" or "\"
  std::string_view folder;  // before the last "/"; empty when none
};
PathParts split_row_path(std::string_view path);

// The row's discard-type button: its hover and the action it prepares.
struct DiscardChoice {
  std::string_view hover;
  FileActionKind kind = FileActionKind::Discard;
};
DiscardChoice discard_choice(ChangeSection kind, const GitStatusEntry& entry, char letter);

struct FileActionTexts {
  std::string_view verb;
  std::string_view explanation;
  std::string_view confirm;
};
FileActionTexts file_action_texts(FileActionKind kind);
// "Discard changes in src/main.c? This restores the file from Git."
std::string pending_action_line(const PendingFileAction& action);

// What a row shows of its review note.
struct RowReviewMark {
  std::optional<ReviewMark> badge;  // approved or rejected
  bool comment = false;             // a comment that is not blank
  bool shown() const { return badge.has_value() || comment; }
};
RowReviewMark row_review_mark(const std::map<std::string, ReviewNote>& notes, ChangeSection kind,
                              std::string_view path);
Rgba review_mark_color(ReviewMark mark);

// ---- findings --------------------------------------------------------------------

// Red for exactly "high", amber for exactly "medium", else `weak`.
Rgba finding_color(std::string_view severity, Rgba weak);
// The severity with its ASCII letters in capitals.
std::string finding_badge_text(std::string_view severity);
// "src/a.c:12", or the file alone.
std::string finding_location(const ReviewFinding& finding);
// "3 items", "1 item".
std::string findings_count_text(std::size_t count);
// A finding's file may be opened: relative, no ".." component, and inside
// the repository's top folder once joined to it.
bool finding_file_openable(std::string_view file, const std::filesystem::path& repo_root);
// Opened on the staged side when the file is one of the staged entries.
bool finding_opens_staged(const GitStatusSnapshot& snapshot, std::string_view file);

// ---- leftover worktrees ----------------------------------------------------------

// The folder's last component when it is valid UTF-8, else "worktree".
std::string leftover_name(std::string_view path);
// "campaign-c2 · c2", or the name and the branch.
std::string leftover_label(const LeftoverWorktree& worktree);

}  // namespace mossvane
