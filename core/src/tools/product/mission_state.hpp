// The operations that change a mission's state on behalf of the mission
// tools, the board and the conductor: block, release, abort a leftover,
// set the to-do list, move to a board column, and the yes/no tests behind
// the review gate and the blocker gate.
//
// Threads: any worker thread. Every writer holds the brain write lock of
// the operator's project for its whole read, change and write (the lock is
// re-entrant, so the store operations it calls take it again). The yes/no
// tests read without the lock.
// Failures: error texts for the model or the operator; writes made before a
// failure are not undone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "brain/quest.hpp"
#include "tools/context.hpp"

namespace mossvane {

// Status and column blocked, `blocked_on` added to the dependencies, a
// "blocked" event, then the setback memory.
Status block_mission(const std::filesystem::path& root, std::string_view mission_id, std::string_view reason,
                     const std::optional<std::string>& blocked_on);

// Drops the claim, keeps a given next action, records a "released" event.
Status release_mission(const std::filesystem::path& root, std::string_view mission_id,
                       const std::optional<std::string>& next_action,
                       const std::optional<std::string>& summary);

// Takes a mission that is no longer relevant off the live board; the reply
// text on success.
Result<std::string> abort_leftover_mission(const std::filesystem::path& root, std::string_view mission_id,
                                           std::string_view reason, std::string_view session_id, bool force);

// Replaces the to-do list (and the name, when a title is given) and moves an
// Assigned mission to In progress.
Status set_mission_todos(const std::filesystem::path& root, std::string_view mission_id,
                         const std::vector<TodoItem>& todos, const std::optional<std::string>& title);

// The readable items of the "todos" array, in order.
std::vector<TodoItem> parse_todo_list(const Json& arguments);
// The first line, trimmed; 61 characters or more become the first 58
// (trailing white space trimmed) and "..".
std::string normalise_mission_title(std::string_view text);
bool todo_lists_equal(const std::vector<TodoItem>& a, const std::vector<TodoItem>& b);

// Writes the column; Done credits the outcome first, Aborted fails the
// quest first (skill attempts, "quest-failed" log entry, setback memory).
Status move_mission_to_column(const std::filesystem::path& root, std::string_view mission_id,
                              BoardColumn column);

// The mission's assigned agent is on the roster with mastery tier 0.
bool mission_needs_review(const std::filesystem::path& root, std::string_view mission_id);

// The run works in its own folder (a worktree), or the mission belongs to a
// campaign.
bool is_governed_mission_run(const ToolContext& context, const std::filesystem::path& root,
                             std::string_view mission_id);

}  // namespace mossvane
