// The operator's review notes on files and hunks, the keys they are kept
// under, the review-feedback prompt "Send notes" hands to the agent, and
// the "Ask AI" requests. Notes never change git state.
//
// Interface thread, except `linked_context_block` with a workspace and the
// full prompts built from it, which read the mission and campaign stores
// and so run on a job. Nothing fails.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source_control/source_control.hpp"
#include "source_control/source_control_state.hpp"

namespace mossvane {

// "staged" or "worktree", a tab, the path.
std::string file_note_key(bool staged, std::string_view path);
// The file key, a tab, the hunk's header line as loaded.
std::string hunk_note_key(bool staged, std::string_view path, std::string_view header);

struct ParsedFileNoteKey {
  bool staged = false;
  std::string path;
};
struct ParsedHunkNoteKey {
  bool staged = false;
  std::string path;
  std::string header;
};
ParsedFileNoteKey parse_file_note_key(std::string_view key);
std::optional<ParsedHunkNoteKey> parse_hunk_note_key(std::string_view key);

// A decision, or a comment that is not only white space.
bool note_counts(const ReviewNote& note);
std::size_t counted_notes(const SourceControlState& state);
// Approve or reject; the same mark again goes back to commented.
void toggle_review_mark(ReviewNote& note, ReviewMark mark);
const char* review_mark_word(ReviewMark mark);

std::vector<std::pair<std::string, ReviewNote>> sorted_review_notes(const std::map<std::string, ReviewNote>& notes);
bool snapshot_has_path(const GitStatusSnapshot& snapshot, std::string_view path);
// (added, deleted) over staged, unstaged and conflicted entries with both
// counts known.
std::pair<std::uint64_t, std::uint64_t> known_line_stats(const GitStatusSnapshot& snapshot);

// File notes before hunk notes, each in byte order of the key, only those
// that count and whose path still has changes.
std::vector<std::string> format_review_note_lines(const std::map<std::string, ReviewNote>& file_notes,
                                                  const std::map<std::string, ReviewNote>& hunk_notes,
                                                  const GitStatusSnapshot& snapshot);
// Stores a request (or none) in `pending_agent_request`; one still being
// built is dropped.
void store_agent_request(SourceControlState& state, std::optional<ScmAgentRequest> request);
// Puts the "Review feedback" request in `pending_agent_request`, or clears
// it when no note counts.
void send_review_notes(SourceControlState& state);

// A path or name made safe to quote in a prompt: control characters are
// written as escapes.
std::string escape_prompt_text(std::string_view text);

}  // namespace mossvane

namespace mossvane {

// The linked mission/campaign block of the review prompts. With ids and a
// workspace it reads the quest and campaign stores, so it runs on a job.
std::string linked_context_block(const std::vector<std::string>& ids,
                                 const std::optional<std::filesystem::path>& workspace);

// The "Review with AI" and "Draft PR notes" prompts over the snapshot, the
// notes and the linked missions (read from the workspace's stores when
// `workspace` is given; job threads then).
std::string ai_review_prompt(const GitStatusSnapshot& snapshot, const std::vector<std::string>& linked_ids,
                             const std::optional<std::filesystem::path>& workspace);
std::string pr_prep_prompt(const SourceControlState& state, const GitStatusSnapshot& snapshot);
// A menu entry of "Ask AI": without changes only clears the slot. The
// stores behind the linked block are read on a job; its request lands in
// the slot when the frame drains it (`apply_agent_request_ready`), unless a
// later ask was made meanwhile. "Review with AI" asks for plan mode.
void request_ai_review(SourceControlState& state, ScmServices& services, bool pr_prep);
void apply_agent_request_ready(SourceControlState& state, scm::AgentRequestReady& ready);
bool snapshot_has_changes(const GitStatusSnapshot& snapshot);

}  // namespace mossvane
