// Settling the finished runs of campaign missions that worked in their own
// git worktree. A run's end leaves its mission in `merge_queue`; each frame
// the conductor settles at most one of them: a completed mission is
// committed and merged into the campaign's integration branch (and its
// worktree removed), an unfinished one is resumed (at most twice), a
// blocked one is resumed, handed to an agent that can write, or left to the
// operator, and a mission that keeps ending unfinished is blocked for
// review. Every outcome says what happened in the foreground conversation.
//
// The git and store work of an outcome is one job on the panel's runtime;
// its update, applied by the next drain, takes the mission off the queue and
// tells the operator. While it is on its way no other outcome starts and
// the conductor dispatches nothing.
//
// A commit that fails stops the merge: the worktree and its branch stay as
// they are and the mission is blocked with the reason, so no work is lost.
// Files whose names usually hold credentials never enter a mission commit
// unless the repository already tracks them.
//
// Threads: `settle_next_isolated_outcome` on the interface thread;
// `commit_worktree_work` and `settle_isolated_outcome` on a worker (they
// wait on git, the brain lock and the stores). Nothing fails: failures
// become the outcome's message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent_panel/agent_panel.hpp"
#include "base/result.hpp"
#include "brain/quest.hpp"
#include "git/commands.hpp"

namespace mossvane {

// An isolated mission run ending unfinished is resumed this often before
// the mission is blocked.
inline constexpr std::uint32_t kIsolatedResumeLimit = 2;

enum class OutcomeRoute : std::uint8_t { Merge, Resume, Reassign, PausedByAgent, GiveUp };

enum class MissionOwner : std::uint8_t { Unknown, WriteCapable, ReadOnly };

// What decides an outcome's route.
struct OutcomeFacts {
  std::optional<QuestStatus> status;  // none: the mission no longer exists
  bool route_error = false;           // its block reason is a model-route failure
  std::uint32_t attempts = 0;         // resumes and re-dispatches so far
  MissionOwner owner = MissionOwner::Unknown;
};

OutcomeRoute route_isolated_outcome(const OutcomeFacts& facts);

// The note of a merged mission: its title and the first line of the run's
// last reply (220 characters at most, "…" when more was left out), or the
// plain merged note without a reply.
std::string merged_mission_note(std::string_view title, const std::optional<std::string>& last_reply);

// Stages everything in the worktree except untracked files with
// credential-holding names, and commits with `message` when anything is
// staged; true when a commit was made.
Result<bool> commit_worktree_work(const std::filesystem::path& folder, const std::string& message,
                                  GitRunner& runner = system_git_runner());

// What settling one outcome did.
struct SettledOutcome {
  std::string mission_id;
  OutcomeRoute route = OutcomeRoute::Resume;
  // The mission's attempt count from now on; none: forgotten.
  std::optional<std::uint32_t> attempts;
  TurnRole role = TurnRole::Note;
  std::string text;
  // The mission was merged: its finished conversations may go.
  bool merged = false;
};

// The worker's part of one outcome: reads the mission and the roster, runs
// the commit, merge and worktree removal, and writes the quest store.
// `last_reply` is the mission conversation's last assistant text.
SettledOutcome settle_isolated_outcome(const std::filesystem::path& root, const PendingMerge& outcome,
                                       std::uint32_t attempts, const std::optional<std::string>& last_reply,
                                       GitRunner& runner = system_git_runner());

// Starts settling the front of `merge_queue` when nothing is being settled.
// True while an outcome is on its way (started now or earlier).
bool settle_next_isolated_outcome(AgentPanel& panel, const std::filesystem::path& root, const PanelGui& gui);

}  // namespace mossvane
