// Dispatched specialists and isolated chats: the work that runs beside the
// operator's conversation and comes home when it is done.
//
// - `launch_dispatch_queue` starts queued dispatches, each as a background
//   conversation of its own with the named specialist (or the roster's pick
//   for the task), in a git worktree named after the dispatch, while the
//   worker slots allow. The worktree is made by a job; the drain applies its
//   answer and starts the run (one dispatch is being started at a time, so
//   a dispatch that has to wait keeps its place at the front).
// - `sync_dispatch_cards` and `complete_dispatches` keep the dispatch cards
//   up to date: a specialist waiting on a question asks for the operator,
//   and a finished one is taken off the background list and reports its
//   answer and its edit counts on its card; its worktree is committed,
//   merged into the workspace and removed by a job, whose answer the drain
//   adds to the card.
// - `merge_back_isolated_chats` commits and merges the work of an isolated
//   chat whose run ended (campaign missions come home through the
//   conductor instead), by a job whose answer goes to the chat.
// - `run_chat_isolated` moves a chat that has not started into a worktree
//   of its own.
//
// Commits leave out untracked files whose names usually hold credentials.
// A commit that fails keeps the worktree and its branch, and says where.
//
// Threads: everything but the `*_worktree` / `merge_*` workers runs on the
// interface thread and never waits on git: the workers run on the panel's
// jobs. Failures end as text on the card or in the conversation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/drain.hpp"
#include "git/commands.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

// The worktree name of a dispatch: "dispatch-" and its id.
std::string dispatch_worktree_name(std::uint64_t dispatch_id);

// The roster agent a dispatch names: the first whose id or display name,
// lower-cased, is the trimmed, lower-cased specialist; else the pick for
// the task; none when neither gives one.
std::optional<Agent> dispatch_agent(const RankingInputs& roster, std::string_view specialist,
                                    std::string_view task);

// The worker slots free for dispatches: the effective concurrency less the
// dispatch conversations whose run is in progress (and the one starting).
std::int64_t free_dispatch_slots(const AgentPanel& panel);

// Starts queued dispatches while slots are free (see above).
void launch_dispatch_queue(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                           const std::string& model);

// The first transcript item's dispatch card with that id, looking through
// the foreground conversation and then the background ones in order.
const DispatchCard* find_dispatch_card(const AgentPanel& panel, std::uint64_t dispatch_id);
// Changes that card by `change`; a card it changed is a change of its
// conversation and goes to the phones. Nothing when there is no such card.
void update_dispatch_card(AgentPanel& panel, std::uint64_t id, const std::function<void(DispatchCard&)>& change);

// Every background dispatch conversation's card asks for the operator
// while that conversation waits on a question (and is sent to phones).
void sync_dispatch_cards(AgentPanel& panel);

// What a finished dispatch reports: its answer's digest, "Done." without
// one, or the error it stopped with.
std::string dispatch_result_text(const LiveSession& session);

// Files edited by the conversation's tools with their line counts.
struct EditStats {
  std::uint64_t files = 0;
  std::uint32_t insertions = 0;
  std::uint32_t deletions = 0;
};
EditStats conversation_edit_stats(const std::vector<TranscriptItem>& transcript);

// The first line of a text, trimmed and cut to 60 characters; "work" when
// the text has none.
std::string commit_subject_line(std::string_view text);

// Worker: a finished dispatch's worktree. Without an error its work is
// committed, the branch merged into `root` and, merged cleanly, the
// worktree and branch removed; with one the worktree and branch are
// removed. Returns what to add to the card's synthesis (empty: nothing)
// and the number of commits the dispatch made on its branch.
struct DispatchSettlement {
  std::string addition;
  std::uint32_t commits = 0;
};
DispatchSettlement settle_dispatch_worktree(const std::filesystem::path& root,
                                            const ConversationWorktree& worktree, std::uint64_t dispatch_id,
                                            const std::string& result_text, bool stopped,
                                            GitRunner& runner = system_git_runner());

// Takes every finished dispatch conversation off the background list and
// reports it on its card; its worktree is settled by a job.
void complete_dispatches(AgentPanel& panel, const PanelGui& gui,
                         const std::optional<std::filesystem::path>& root);

// How an isolated chat's merge-back went.
struct IsolatedMerge {
  enum class Kind : std::uint8_t { Merged, Conflicts, Failed } kind = Kind::Failed;
  std::vector<std::string> conflicted;
  std::string error;
};

// Worker: commits the chat's worktree and, committed, merges its branch
// into `root`; a clean merge removes the worktree and branch.
IsolatedMerge merge_isolated_worktree(const std::filesystem::path& root, const ConversationWorktree& worktree,
                                      const std::string& message, GitRunner& runner = system_git_runner());

// Starts the merge-back of every isolated chat whose run ended (foreground
// first, then the background ones).
void merge_back_isolated_chats(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root);

// The drain's hooks for dispatch completion and isolated merge-back.
void add_dispatch_hooks(AgentDrainHooks& hooks, const PanelGui& gui);

// The composer's Run isolated request for the foreground conversation.
void run_chat_isolated(AgentPanel& panel, const PanelGui& gui,
                       const std::optional<std::filesystem::path>& root);

}  // namespace mossvane
