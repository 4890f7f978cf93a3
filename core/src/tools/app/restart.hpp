// Restarting the application into a rebuild of its own source tree
// (`RestartMossvane`), and the records that carry a conversation across the
// restart: the one-shot hand-off note ("restart-handoff.md"), the working
// notes ("agent-notes.md"), the mission checkpoint taken at restart and the
// campaign armed for one continuation.
//
// The tool, in order: headless runs get a "(No desktop app here to" text;
// the workspace must be (or contain, or lie in) the product's own CMake
// source tree; the run's closeout must be filed; a named campaign must pass
// the continuation check; the operator must approve this call (and, once,
// confirm the tree as the product's own); then the tree is built with CMake
// into its sibling build folder "build/mossvane-next", the executable is
// staged in the per-user "run" folder (the newest three kept), the campaign
// is armed, a detached restarter is started, the mission is checkpointed,
// the hand-off note written and the window asked to quit.
//
// The session's claimed mission is read, checkpointed and re-claimed in the
// quest store ("quests.json" of the brain folder). Campaigns are reached
// through `RestartCampaignServices`; without them there is no campaign.
//
// Threads: the run's tool-execution thread (the build blocks it, polling the
// cancel flag every 200 ms); the window's quit path calls the hand-off
// writer on a worker. Failures are the texts the model or the window sees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "memory/agent_notes.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/context.hpp"

namespace mossvane {

// ---- campaigns --------------------------------------------------------------

// What the tool does with campaigns; the process-wide services read and
// write the workspace's campaign store (`campaign_store_restart_services`),
// tests put their own in.
struct RestartCampaignServices {
  // The ids of the campaigns armed for a continuation after restart.
  std::function<Result<std::vector<std::string>>(const std::filesystem::path& root)> armed_campaigns;
  // The continuation check for one campaign: none when it passes, else its
  // failure text ("Campaign not found.", ...).
  std::function<std::optional<std::string>(const std::filesystem::path& root, const std::string& campaign_id)>
      check_restart_continuation;
  // Arms exactly these campaigns (clearing the flag on all others) and saves.
  std::function<Status(const std::filesystem::path& root, const std::vector<std::string>& campaign_ids)>
      set_armed_campaigns;
};

// The campaign store's services: the armed campaigns are those whose
// `restartResumePending` is set; the check and the arming hold the brain
// write lock.
RestartCampaignServices campaign_store_restart_services();

// The process-wide services (the campaign store's unless replaced).
void set_restart_campaign_services(RestartCampaignServices services);
RestartCampaignServices restart_campaign_services();

// The per-user record that this operator's restart armed `campaign_id` of
// `root` for one continuation. A campaign's own "restartResumePending" mark
// may come with a cloned repository, so the resume after a relaunch counts
// it only with this record. None clears the workspace's record.
Status record_campaign_resume(const std::filesystem::path& root,
                              const std::optional<std::string>& campaign_id);
bool campaign_resume_recorded(const std::filesystem::path& root, std::string_view campaign_id);

// ---- working notes and the hand-off note ----------------------------------

// The workspace's shared note ("restart-handoff.md" in the brain folder).
std::filesystem::path restart_handoff_path(const std::filesystem::path& root);
// One conversation's note, "restart-handoffs/{session_id}.md" in the brain
// folder, so several conversations of one workspace each keep their own
// mission and queue across a restart. A key that is empty or could name
// another path (anything but letters, digits, "-" and "_", or over 128
// bytes) gives the shared note.
std::filesystem::path restart_handoff_path(const std::filesystem::path& root, std::string_view session_id);

// More than `n` characters: the first n - 1 and "…"; otherwise unchanged.
std::string truncate_chars(std::string_view text, std::size_t n);

inline constexpr std::size_t kHandoffMaxBytes = 8192;
inline constexpr std::string_view kHandoffTruncated = "\n\u2026(handoff truncated)";

// Cuts a note longer than 8,192 bytes at the last character boundary at or
// before byte 8,192 and appends the truncation mark.
std::string cap_handoff_note(std::string note);

// The note's text (see the file comment of restart.cpp for its lines);
// `when` is the RFC 3339 time of its first line.
std::string build_restart_handoff(const std::filesystem::path& root, const std::string& session_id,
                                  const std::vector<std::string>& queued_prompts, const std::string& when);

// Writes the note of `session_id` (`restart_handoff_path(root, session_id)`)
// under the brain write lock (temporary file, then rename).
Status write_restart_handoff(const std::filesystem::path& root, const std::string& session_id,
                             const std::vector<std::string>& queued_prompts);

// The run start's side of the one-shot note: under the brain write lock,
// reads the conversation's own note, else the shared one; when it is not
// blank and `used` says the run's prompt carries it (given the trimmed
// note), deletes that file. Returns the trimmed note (empty when there is
// none). Read and delete failures count as no note.
std::string consume_restart_handoff(const std::filesystem::path& root, std::string_view session_id,
                                    const std::function<bool(std::string_view trimmed_note)>& used);
std::string consume_restart_handoff(const std::filesystem::path& root,
                                    const std::function<bool(std::string_view trimmed_note)>& used);

// The note a prompt of `session_id` shows: its own, else the shared one;
// trimmed, empty when there is none.
std::string read_restart_handoff(const std::filesystem::path& root, std::string_view session_id);

// Checkpoints the session's claimed mission for the restart and re-claims it
// for the session (forced, with the claim's agent, for an hour); the
// mission's id, or none (no claimed mission, or the checkpoint failed).
std::optional<std::string> checkpoint_mission_for_restart(const std::filesystem::path& root,
                                                          const std::string& session_id);

// ---- source tree, build and staging ----------------------------------------

// The sub-folder a workspace may hold the product's source tree in.
inline constexpr std::string_view kSourceTreeFolderName = "mossvane";

// A folder whose "CMakeLists.txt" declares the project "mossvane" and whose
// "core" and "app" folders hold their own "CMakeLists.txt".
bool is_own_source_tree(const std::filesystem::path& folder);
// The workspace, its "mossvane" folder, or the nearest ancestor (or its
// "mossvane" folder) that is the source tree; none otherwise.
std::optional<std::filesystem::path> find_own_source_tree(const std::filesystem::path& workspace);

// "<tree>/build/mossvane-next" and the executable the build makes there.
std::filesystem::path sibling_build_dir(const std::filesystem::path& tree);
std::filesystem::path built_executable_path(const std::filesystem::path& build_dir);

// Deletes all but the newest three "mossvane-*" entries of the run folder
// (sorted by path; deletion failures ignored).
void prune_staged_executables(const std::filesystem::path& run_dir);

// Copies `built` to "<run_dir>/mossvane-<unix_ms>", keeping its permission
// bits. Returns the staged path or "stage new Mossvane: {error}".
Result<std::filesystem::path> stage_executable(const std::filesystem::path& built,
                                               const std::filesystem::path& run_dir, std::int64_t unix_ms);

// Builds the tree's application with CMake into the sibling build folder
// (configure once, then build the "app" target), polling `cancel` every
// 200 ms; the failure text on failure.
Status build_own_source_tree(const std::filesystem::path& tree, const std::filesystem::path& build_dir,
                             const SharedFlag& cancel);

// ---- the tool ------------------------------------------------------------

// What the tool uses of the machine; tests replace the parts.
struct RestartEnvironment {
  RestartCampaignServices campaigns;
  std::optional<std::filesystem::path> data_dir;
  std::function<std::int64_t()> unix_millis;
  std::function<Status(const std::filesystem::path& tree, const std::filesystem::path& build_dir,
                       const SharedFlag& cancel)>
      build;
  std::function<Status(std::uint32_t pid, const std::filesystem::path& staged,
                       const std::filesystem::path& workspace)>
      start_restarter;
  std::uint32_t pid = 0;
  // Whether the operator has confirmed the tree as the product's own.
  std::function<bool(const std::filesystem::path& tree)> tree_confirmed;
  // Records (or, with none, clears) the campaign armed for the relaunch
  // (`record_campaign_resume`); empty: nothing is recorded.
  std::function<Status(const std::filesystem::path& root, const std::optional<std::string>& campaign_id)>
      record_resume;
};

// The environment of the running process.
RestartEnvironment default_restart_environment();

ToolResult restart_mossvane_tool(const Json& arguments, const ToolContext& context,
                                 const RestartEnvironment& env);
ToolResult restart_mossvane_tool(const Json& arguments, const ToolContext& context);

// The operator question before a restart (none when the call will fail its
// own earlier checks), and the handling of the answer (which remembers a
// confirmed tree).
std::optional<ToolApprovalQuestion> restart_approval_question(const Json& arguments,
                                                              const ToolContext& context,
                                                              std::string_view call_id);
bool accept_restart_answer(const Json& arguments, const ToolContext& context, std::string_view answer);

// The per-user trust record of a tree confirmed as the product's own.
bool is_confirmed_source_tree(const std::filesystem::path& tree);
Status confirm_source_tree(const std::filesystem::path& tree);

}  // namespace mossvane
