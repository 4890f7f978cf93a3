// Background jobs: shell commands that keep running after the tool call that
// started them (builds, test runs, dev servers, the CI watch), kept in one
// process-wide job table.
//
// A job runs `build_shell_command` in a process group of its own; one pump
// thread appends both pipes to the job's capped output text. Jobs record the
// folder they run in (`workspace_root`) and the operator's project
// (`project_root`): the agent's `BashOutput` and `BashKill` act only on jobs
// of the caller's workspace; the operator's lists and kills filter by the
// project, so a mission's jobs in a worktree still show there. A job leaves
// the table when `BashOutput` collects it finished or when it is killed;
// then its whole group is ended (TERM, a short grace, KILL), its pump is
// drained for a bounded time and only then is the last output read.
//
// Threads: any. The table lock is taken before a job's output lock; pumps
// take only the output lock. Listing never waits for a process: ending and
// collecting a process happen after the job left the table, outside the
// table lock. The readiness wait and `BashOutput`'s wait release the lock
// between polls. Failures are values (the texts of the tools).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "base/result.hpp"
#include "git/worktree.hpp"
#include "remote/remote_event.hpp"
#include "tools/shell/shell_context.hpp"
#include "tools/shell/shell_output.hpp"
#include "tools/shell/shell_spawn.hpp"

namespace mossvane {

enum class JobReadinessState { None, Ready, TimedOut };

struct JobReadiness {
  JobReadinessState state = JobReadinessState::None;
  std::string url;  // the URL that answered, or did not in time
};

// The labels "ready" and "timed out"; none for None.
std::optional<std::string> readiness_label(JobReadinessState state);

// A job's child process. Its status is read without collecting it, so the
// group id stays reserved until the job is retired; once seen it stays known.
class JobProcess {
 public:
  explicit JobProcess(ChildProcess child);
  pid_t pid() const { return pid_; }
  // None while running; `failed` is set when the status cannot be read.
  std::optional<ExitStatus> status(bool& failed);
  // TERM to the group, up to `grace` for it to go, then KILL.
  void end_group(std::chrono::milliseconds grace);
  // Collects the leader once it has ended (waiting at most `limit`; after
  // that the reaper takes it).
  void collect(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  ChildProcess child_;
  pid_t pid_;
  std::optional<ExitStatus> seen_;
};

// One thread reading a job's two pipes into its output until both close or
// it is told to stop (it then takes what is already in the pipes).
class JobPump {
 public:
  JobPump(int stdout_fd, int stderr_fd, std::shared_ptr<JobOutput> output);
  ~JobPump();
  JobPump(const JobPump&) = delete;
  JobPump& operator=(const JobPump&) = delete;
  // True when both pipes closed within `limit`.
  bool wait_done(std::chrono::milliseconds limit);
  void stop_and_join();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

struct BackgroundJob {
  JobReadiness readiness;
  std::string command;
  // The conversation key of the run that started it (its session id), so the
  // conversation's later runs hear of it; may be empty (then no run does).
  std::string run_id;
  std::filesystem::path project_root;
  std::optional<std::string> tool_label;
  std::chrono::steady_clock::time_point started;
  // The output text; it also keeps the `shown` mark (what `BashOutput` has
  // returned so far).
  std::shared_ptr<JobOutput> output;
  std::uint64_t started_at_ms = 0;
  std::shared_ptr<JobProcess> process;
  bool reported = false;

  // The folder the command runs in.
  std::filesystem::path workspace_root;
  // Canonical forms of the two roots, compared under the table lock.
  std::string workspace_key;
  std::string project_key;
  // The command as listings show it (secrets masked once, at the start).
  std::string command_redacted;
  std::shared_ptr<JobPump> pump;
  // The listing's tail, recomputed only when the output changed.
  std::uint64_t tail_generation = ~std::uint64_t{0};
  // When a listing first saw the process gone: it is listed as finished
  // once its reader has drained the pipes, or the final drain's time later.
  std::optional<std::chrono::steady_clock::time_point> exit_seen;
  std::string tail_cache;
  // The job's folder as it was before the command started (none outside a
  // repository); once the job is over, the files it changed are found
  // against it, once.
  std::optional<CheckoutState> checkout_at_start;
  std::atomic<bool> changes_taken{false};
};

enum class JobState { Running, Exited, Ended };

struct BackgroundJobSummary {
  std::uint64_t id = 0;
  std::string command;  // secrets masked
  std::string run_id;
  std::filesystem::path project_root;
  std::optional<std::string> tool_label;
  std::uint64_t started_at_ms = 0;
  std::string tail;                      // last 6 lines of the last 4,096 bytes, secrets masked
  std::optional<std::string> readiness;  // "ready" or "timed out"
  std::optional<std::string> readiness_url;
  JobState state = JobState::Running;
  std::optional<int> exit_code;
  std::uint64_t elapsed_secs = 0;
  std::filesystem::path workspace_root;
};

// One table entry as listings show it. Call with the table lock held (the
// table's own functions do).
BackgroundJobSummary summarize_background_job(std::uint64_t id, BackgroundJob& job);

struct ReadinessRequest {
  std::string url;  // validated loopback http(s) URL
  std::uint32_t wait_seconds = 60;
};

// Starts the command as a job; its id or "Failed to spawn: {error}".
Result<std::uint64_t> spawn_background_job(const std::filesystem::path& working_dir,
                                           const std::filesystem::path& project_root,
                                           const std::string& run_id, const std::string& command,
                                           std::optional<std::string> tool_label);

// Starts a prepared process (an argument list, no shell) as a job: both
// outputs are piped to the
// job's output and it leads a process group of its own. The job is
// recorded under `workspace_root` and `project_root`; `command` is the text
// listings show for it. Its id or "Failed to spawn: {error}".
Result<std::uint64_t> spawn_background_process(ProcessLaunch launch,
                                               const std::filesystem::path& workspace_root,
                                               const std::filesystem::path& project_root,
                                               const std::string& run_id, const std::string& command,
                                               std::optional<std::string> tool_label);

// The `Bash` tool's background start, with an optional readiness wait.
ShellToolResult start_background_command(const std::filesystem::path& working_dir,
                                         const std::filesystem::path& project_root, const std::string& run_id,
                                         const std::string& command, std::optional<std::string> tool_label,
                                         const std::optional<ReadinessRequest>& readiness,
                                         const std::atomic<bool>* cancel);

ShellToolResult bash_output_tool(const Json& arguments, const ShellToolContext& context);
ShellToolResult bash_kill_tool(const Json& arguments, const ShellToolContext& context);

// Which jobs a kill may touch; an empty scope allows every job.
struct JobScope {
  std::optional<std::filesystem::path> workspace_root;
  std::optional<std::filesystem::path> project_root;
};

// Removes the job, ends its group and reports its last unseen lines.
ShellToolResult kill_background_job(std::uint64_t id, const JobScope& scope = {});

// The operator's task list acts through these, never on the table itself.
// Each looks the job up again under the table lock (it may have finished or
// gone since the list was drawn), holds the lock only for that, and acts
// only on jobs of `project_root`. Status is read without collecting the
// process, so its group id stays reserved until the job is retired, which
// happens after the job has left the table, outside the lock.

// Ends the running job's whole group (TERM, the grace, KILL) and leaves the
// job in the table, where it is then listed as killed with all its output,
// for the operator to read and for the run that started it to hear of; it
// leaves the table as a finished job does. False for a job that has already
// ended, an unknown id or one of another project. Waits up to the kill
// grace: call it off the interface thread.
bool stop_background_job(const std::filesystem::path& project_root, std::uint64_t id);
// Removes the job when it has finished (or its status cannot be read); a
// running job, an unknown id or one of another project is left alone.
// True when it was removed.
bool remove_finished_background_job(const std::filesystem::path& project_root, std::uint64_t id);
// Removes every finished job of the project; how many were removed.
std::size_t remove_finished_background_jobs(const std::filesystem::path& project_root);
// The job's whole output so far with secrets masked; none for an unknown id
// or a job of another project.
std::optional<std::string> background_job_output(const std::filesystem::path& project_root, std::uint64_t id);

// At program exit, as a shell does with its jobs: every job leaves the
// table and its whole process group is ended (TERM, the kill grace, KILL),
// all jobs at once. Returns how many jobs there were. Blocks for about one
// grace and the final drain; call it once the runs have stopped (a job
// started afterwards outlives the program).
std::size_t stop_all_background_jobs();

// Every job, by id ascending.
std::vector<BackgroundJobSummary> list_background_jobs();
// The jobs of one operator project (`project_root`), by id ascending.
std::vector<BackgroundJobSummary> list_background_jobs(const std::filesystem::path& project_root);

// Completion notes of the conversation's newly finished jobs (once each), by
// id. `run_id` is the conversation key the jobs were filed under; an empty
// key matches no job.
std::vector<std::string> drain_finished_jobs(const std::filesystem::path& project_root,
                                             std::string_view run_id);

// The files the conversation's jobs changed in their folders, for each job
// that is over (reported finished, collected or killed) and not yet taken;
// paths relative to the job's folder, what lies outside it and the
// product's own `.mossvane` folder left out. The job's look at its folder
// before it started is the baseline and the folder now the other side: a
// file changed and put back is not counted, one something else changed in
// the meantime is. Runs git: the run's thread calls it, never the window.
std::vector<std::string> take_job_changed_files(const std::filesystem::path& project_root,
                                                std::string_view run_id);

// Whether the conversation has a job still running that has not become
// ready; false for an empty key.
bool has_running_background_job(const std::filesystem::path& project_root, std::string_view run_id);

// The agent panel's row of one job (what it mirrors to phones).
using BackgroundJobRow = remote_event::BgJobEntry;

// One line per row: "{id}:{running}:{command}:{exit}:{readiness}:{awaits}".
std::string job_list_signature(std::span<const BackgroundJobRow> rows);

// The waits used when jobs are retired (tests shorten them).
ShellWaits background_job_waits();
void set_background_job_waits(const ShellWaits& waits);

}  // namespace mossvane
