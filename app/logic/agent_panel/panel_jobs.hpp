// The panel's work that waits on files, done as jobs on the agent runtime so
// the per-frame drain never reads or writes a file:
// - a run end's file work: the memories the run learned, the mission's
//   checks, the restore point, the telemetry line and the archive of the
//   oldest model messages. The summary item is added at once and filled in
//   when the job's result comes back on a later frame.
// - the workspace rosters the operator's prompts are ranked against, kept
//   as copies read by a job and read again after every run end.
// - the seed of each conversation's checkpoint counter (its runs raise it
//   as their tools save checkpoints).
//
// Threads: the `start_*` and `drain_*` functions on the interface thread;
// `do_run_end_work` and `read_roster_copy` on a worker. Nothing fails: a job
// that cannot start leaves the summary as it is.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "sessions/run_telemetry.hpp"

namespace mossvane {

// What a finished run leaves to its job.
struct RunEndWork {
  std::uint64_t ticket = 0;
  std::optional<std::filesystem::path> brain_root;
  // Read the learned memories (the run had a progression to fill).
  bool learn = false;
  std::set<std::string> known_memory_ids;
  // The mission a `MissionComplete` of the run closed, and when the run
  // started: the credit is read when the mission completed in this run.
  std::optional<std::string> credit_mission;
  std::chrono::system_clock::time_point run_started_wall{};
  std::optional<std::string> mission_id;
  std::optional<std::string> mission_title;
  // The conversation key the checkpoints are filed under, and its counter.
  std::string checkpoint_key;
  std::shared_ptr<std::atomic<std::uint64_t>> checkpoint_counter;
  std::optional<RunTelemetry> telemetry;
  // The oldest model messages to archive, under `work_root` and the
  // session id.
  std::optional<std::filesystem::path> work_root;
  std::string session_id;
  std::vector<ApiMessage> evicted;
  // The conversation was in front when the run ended.
  bool foreground = false;
};

// What completing `mission_id` paid out, when its quest completed at or
// after `since`: its skill awards and the memories that gained outcome
// credit from it. None for a mission not found, not completed, or
// completed before (its credit belongs to that earlier run).
std::optional<remote_event::CompletionCredit> read_completion_credit(
    const std::filesystem::path& brain_root, const std::string& mission_id,
    std::chrono::system_clock::time_point since);

// The job's body (a worker): reads and writes what `work` names.
RunEndResult do_run_end_work(RunEndWork work);

// Starts the job. A job the runtime refuses (it has stopped: the program is
// ending) or drops unrun at shutdown does its work on the thread that drops
// it, so nothing the run learned is lost at exit. Either way the result
// arrives on `panel.run_end_results`.
void start_run_end_work(AgentPanel& panel, RunEndWork work);

// At exit, before the conversations are saved: waits at most `limit` for
// the run-end jobs still out and applies their results. True when none is
// left waiting. Interface thread.
bool settle_run_end_work(AgentPanel& panel, const PanelGui& gui, std::chrono::milliseconds limit);

// Fills in the summaries and drops the archived messages of the results
// that arrived (only while they still lead the conversation's history: a
// run's `History` may have replaced them meanwhile); true when any
// conversation changed. A result whose conversation is gone is dropped.
bool drain_run_end_results(AgentPanel& panel, const PanelGui& gui);

// The roster of `root` as ranking reads it (a worker's read).
RosterCopy read_roster_copy(const std::filesystem::path& root);

// Asks for a fresh copy of the roster of `root` unless a fresh one is kept
// or being read; true while a read is on its way (false when the runtime
// has stopped).
bool request_roster_copy(AgentPanel& panel, const std::filesystem::path& root);

// Every kept roster is read again (a run may have changed one).
void mark_roster_copies_stale(AgentPanel& panel);
// Reads the roster of `root` again now (the copy kept meanwhile stays in
// use); false when the runtime has stopped.
bool refresh_roster_copy(AgentPanel& panel, const std::filesystem::path& root);
// The roster file of `root` changed on disk: its copy is read again, and a
// copy that held no one (read before the workspace's team was written) is
// not ranked with meanwhile: a prompt waits for the new copy instead.
void roster_file_changed(AgentPanel& panel, const std::filesystem::path& root);

// The kept ranking inputs of `root` (possibly stale); none before the
// first read has come back.
const RankingInputs* kept_ranking_inputs(const AgentPanel& panel, const std::filesystem::path& root);
// The workspace's skills read with its kept roster; null before the first
// copy arrives.
const std::vector<Skill>* kept_skills(const AgentPanel& panel, const std::filesystem::path& root);

// Takes the roster copies that arrived; true when any did.
bool drain_roster_results(AgentPanel& panel, const std::optional<std::filesystem::path>& workspace_root);

// Seeds the checkpoint counter of `panel.session` from the index once, in
// a job; `root` is the state root when the conversation has no brain root.
void seed_checkpoint_counter(AgentPanel& panel, const std::filesystem::path& root);

}  // namespace mossvane
