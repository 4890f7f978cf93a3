/*
 * Runs shell commands as background jobs held in one process-wide table under ids that count up
 * from 1. Spawning captures both output pipes, starts a pump thread that moves their bytes into
 * the job's output, and enters the finished record in the table. The tool, listing and project
 * calls then look jobs up under the table lock, narrowed by workspace, project or run. Calls that
 * take a job out erase it under that lock first and do the slow part, ending the group, draining
 * the pump and reaping the leader, after letting go of it. Jobs that are over may also enter a
 * second store, from which a run of the same conversation takes the list of files they changed.
 */
#include "tools/shell/background_jobs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "base/redact.hpp"
#include "base/time.hpp"
#include "net/http_client.hpp"
#include "tools/args.hpp"
#include "tools/shell/job_notice.hpp"
#include "tools/shell/shell_support.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The listing tail is cut first by bytes and then to kTailLines lines, so line splitting and
// redaction work on a bounded piece however long the log is.
constexpr std::size_t kTailBytes = 4096;
constexpr std::size_t kTailLines = 6;
constexpr std::size_t kKillLines = 15;
constexpr milliseconds kOutputPoll{200};
constexpr milliseconds kReadinessPoll{100};
// Bounds a single probe, so a server that accepts the connection but never answers can't keep the
// wait loop from its cancel, exit and deadline checks.
constexpr milliseconds kReadinessRequestLimit{750};
constexpr milliseconds kCollectLimit{2000};

// `mu` guards the map and also the job fields written after the start, such as readiness, reported
// and the tail cache. The waits have their own mutex because a listing reads them while it already
// holds `mu`, and std::mutex can't be locked twice by one thread.
struct JobTable {
  std::mutex mu;
  std::map<std::uint64_t, std::shared_ptr<BackgroundJob>> jobs;
  // Starting at 1 leaves 0 free: the tools turn a missing or negative job_id into 0, which then
  // matches no job.
  std::atomic<std::uint64_t> next_id{1};
  std::mutex waits_mu;
  ShellWaits waits;
};

// Never destroyed: pump threads and children may outlive static destruction.
JobTable& table() {
  static JobTable* t = new JobTable();
  return *t;
}

// Rounds down, so 2.9 seconds gives 2, and a negative span gives 0 rather than wrapping to a huge
// unsigned number.
std::uint64_t whole_seconds_since(Clock::time_point start) {
  const auto d = Clock::now() - start;
  return d.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// Empty for a process that ended in some other way than a normal exit, so callers must not read a
// missing code as still running.
std::optional<int> exit_code_of(const ExitStatus& s) {
  if (s.exited()) return s.exit_code;
  return std::nullopt;
}

// Resetting to -1 makes a second call harmless, since the number may belong to another file by
// then. The pump also reads -1 as "this stream has ended".
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

// An empty result means no readiness was ever recorded, and the summary then leaves out the URL as
// well.
std::optional<std::string> readiness_label(JobReadinessState state) {
  switch (state) {
    case JobReadinessState::None:
      return std::nullopt;
    case JobReadinessState::Ready:
      return std::string("ready");
    case JobReadinessState::TimedOut:
      return std::string("timed out");
  }
  return std::nullopt;
}

// ---- JobProcess

JobProcess::JobProcess(ChildProcess child) : child_(std::move(child)), pid_(child_.pid()) {}

// Once a status has been seen it is answered from `seen_`, so it stays readable after collect()
// has reaped the child. `failed` is reset on each call; an empty result with `failed` false is the
// only answer that means still running.
std::optional<ExitStatus> JobProcess::status(bool& failed) {
  std::lock_guard lock(mu_);
  failed = false;
  if (seen_) return seen_;
  auto st = peek_exit_status(child_, failed);
  if (st) seen_ = st;
  return st;
}

// Sends SIGTERM, looks every 10 ms for the group to empty, then sends SIGKILL whether or not the
// grace ran out. The mutex is held only for each signal and each look, so other threads can still
// ask for the status during the grace.
void JobProcess::end_group(milliseconds grace) {
  {
    std::lock_guard lock(mu_);
    child_.signal(SIGTERM);
  }
  const auto until = Clock::now() + grace;
  while (Clock::now() < until) {
    bool failed = false;
    const bool leader_done = status(failed).has_value() || failed;
    // The leader's exit alone is not enough: a shell can be gone while commands it started still
    // run, and they are owed the rest of the grace. An unreadable status counts as done, leaving
    // the member list to decide.
    if (leader_done && live_group_members(pid_).empty()) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  std::lock_guard lock(mu_);
  child_.signal(SIGKILL);
}

// Looks at least once, even with a zero limit, and drops the mutex before each sleep so status()
// isn't held up.
void JobProcess::collect(milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      bool failed = false;
      // Reads `seen_` directly because status() would lock `mu_` a second time on this thread.
      auto st = seen_ ? seen_ : peek_exit_status(child_, failed);
      if (st || failed) {
        // Keep the status known: after collecting, the id may name another
        // process.
        if (st) seen_ = st;
        (void)child_.try_wait();
        return;
      }
      // At the limit the child handle is let go instead of blocking the caller on a process that
      // won't end.
      if (Clock::now() >= until) {
        child_.detach();
        return;
      }
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// ---- JobPump

struct JobPump::State {
  // Slot 0 is stdout and slot 1 is stderr, here and in `decoders`; -1 marks a stream that has
  // ended or never existed.
  int fds[2] = {-1, -1};
  int stop_fd = -1;
  std::shared_ptr<JobOutput> output;
  // One decoder per stream, because a multi-byte character can be split between two reads. The two
  // bytes of "é" may arrive separately, and stderr bytes read in between must not land inside it.
  Utf8StreamDecoder decoders[2];
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;

  ~State() {
    close_fd(fds[0]);
    close_fd(fds[1]);
    close_fd(stop_fd);
  }

  // One read; false when the stream ended.
  bool read_once(int i) {
    char buf[kPipeReadSize];
    for (;;) {
      const ssize_t n = ::read(fds[i], buf, sizeof buf);
      if (n > 0) {
        output->append(decoders[i], std::string_view(buf, static_cast<std::size_t>(n)));
        return true;
      }
      // An interrupted read is tried again. EAGAIN means the pipe is open but empty, so the stream
      // is kept; end of file and other errors end it.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      return false;
    }
  }

  // Finishes the decoder before closing. The close sets the slot to -1, which drops the stream
  // from the next poll round.
  void end_stream(int i) {
    output->finish_stream(decoders[i]);
    close_fd(fds[i]);
  }

  // Sleeps in poll without a timeout until a pipe or the stop event has something. `done` is set
  // only after both streams were finished, so on this path a waiter that sees it can read the
  // complete output.
  void run() {
    while (fds[0] >= 0 || fds[1] >= 0) {
      pollfd p[3];
      // Maps a poll slot back to its stream, as ended streams leave no gap. With stdout ended,
      // slot 0 holds stderr (which[0] is 1) and slot 1 the stop event (which[1] is -1).
      int which[3];
      nfds_t n = 0;
      for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) {
          which[n] = i;
          p[n++] = {fds[i], POLLIN, 0};
        }
      }
      which[n] = -1;
      p[n++] = {stop_fd, POLLIN, 0};
      const int r = ::poll(p, n, -1);
      if (r < 0 && errno != EINTR) break;
      if (r <= 0) continue;
      bool stop = false;
      for (nfds_t k = 0; k < n; ++k) {
        // Any event bit leads to a read, not just POLLIN: a hang-up on an empty pipe is reported
        // as POLLHUP, and the read then returns 0 and ends the stream.
        if (p[k].revents == 0) continue;
        if (which[k] < 0) {
          stop = true;
        } else if (!read_once(which[k])) {
          end_stream(which[k]);
        }
      }
      if (stop) {
        // Take what the pipes already hold, without waiting for more.
        for (int i = 0; i < 2; ++i) {
          // Two bounds keep the stop short: at most 256 reads per stream, for a child that never
          // pauses writing, and an end at the first read that leaves the output's size unchanged,
          // as one on an empty pipe does.
          for (int rounds = 0; rounds < 256 && fds[i] >= 0; ++rounds) {
            const std::size_t before = output->size();
            if (!read_once(i)) {
              end_stream(i);
              break;
            }
            if (output->size() == before) break;
          }
        }
        break;
      }
    }
    // Reached with open streams after a stop or a poll error; both decoders must be finished
    // before `done` is announced.
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) end_stream(i);
    }
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  }
};

// The thread holds its own shared pointer to the state, so descriptors, output and mutex live as
// long as it runs.
JobPump::JobPump(int stdout_fd, int stderr_fd, std::shared_ptr<JobOutput> output)
    : state_(std::make_shared<State>()) {
  state_->output = std::move(output);
  // Our own copies of the read ends: the child's handle keeps its own.
  state_->fds[0] = stdout_fd >= 0 ? ::fcntl(stdout_fd, F_DUPFD_CLOEXEC, 3) : -1;
  // The lower bound of 3 keeps a copy off the standard stream numbers, and close-on-exec keeps it
  // out of programs started later.
  state_->fds[1] = stderr_fd >= 0 ? ::fcntl(stderr_fd, F_DUPFD_CLOEXEC, 3) : -1;
  // Nothing reads this event, so once written it stays readable: a stop asked for before the
  // thread reaches poll is not lost.
  state_->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([state = state_] {
    // An exception leaving a thread function would terminate the whole program. Setting `done`
    // here too keeps waiters from sitting out their full limit.
    try {
      state->run();
    } catch (...) {
      std::lock_guard lock(state->mu);
      state->done = true;
      state->cv.notify_all();
    }
  });
}

JobPump::~JobPump() { stop_and_join(); }

// True as soon as the pump is done, at once if it already was; false when the limit runs out. A
// limit of 0 makes it a plain check that doesn't wait for the pump.
bool JobPump::wait_done(milliseconds limit) {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, limit, [this] { return state_->done; });
}

void JobPump::stop_and_join() {
  // Makes repeated calls harmless: retire_job stops the pump and the destructor calls this again.
  if (!thread_.joinable()) return;
  if (state_->stop_fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(state_->stop_fd, &one, sizeof one);
  }
  thread_.join();
}

// ---- the table

ShellWaits background_job_waits() {
  // Hands out a copy, so a caller can sleep on the values without holding the lock, and a later
  // change doesn't affect a wait already under way.
  auto& t = table();
  std::lock_guard lock(t.waits_mu);
  return t.waits;
}

void set_background_job_waits(const ShellWaits& waits) {
  auto& t = table();
  std::lock_guard lock(t.waits_mu);
  t.waits = waits;
}

namespace {

// Ends what is left of a job that has left the table: its group (when
// anything of it still runs), then its pump (bounded), then its leader.
void retire_job(BackgroundJob& job) {
  const ShellWaits waits = background_job_waits();
  bool failed = false;
  const auto st = job.process->status(failed);
  // The group is checked even when the leader has ended, since processes it started may still run.
  // An unreadable status alone does not trigger signals.
  if ((!st && !failed) || !live_group_members(job.process->pid()).empty()) {
    job.process->end_group(waits.kill_grace);
  }
  // The wait lets the pump reach the end of both pipes by itself. It needs a limit because a
  // process that left the group can hold a write end open for as long as it lives.
  job.pump->wait_done(waits.final_drain);
  job.pump->stop_and_join();
  // Comes last because the leader's id also names its group; once the leader is reaped, that
  // number may be given to something else.
  job.process->collect(kCollectLimit);
}

// Whether the job belongs to the scope's folders (keys made outside the lock).
struct ScopeKeys {
  std::optional<std::string> workspace;
  std::optional<std::string> project;

  explicit ScopeKeys(const JobScope& scope) {
    if (scope.workspace_root) workspace = shell_detail::path_key(*scope.workspace_root);
    if (scope.project_root) project = shell_detail::path_key(*scope.project_root);
  }
  // A key that isn't set admits every job, and two set keys must both match, so an empty JobScope
  // sees the whole table.
  bool admits(const BackgroundJob& job) const {
    return (!workspace || job.workspace_key == *workspace) && (!project || job.project_key == *project);
  }
};

// The caller must hold the table lock. A job outside the scope gives the same null as an unknown
// id, so callers can't tell the two apart.
std::shared_ptr<BackgroundJob> find_locked(std::uint64_t id, const ScopeKeys& scope) {
  auto& t = table();
  auto it = t.jobs.find(id);
  if (it == t.jobs.end() || !scope.admits(*it->second)) return nullptr;
  return it->second;
}

// The caller must hold the table lock. The map is ordered, so ids come out ascending, as in "3,
// 7"; jobs that ended but are still in the table are included.
std::string live_ids_locked(const ScopeKeys& scope) {
  std::string ids;
  for (const auto& [id, job] : table().jobs) {
    if (!scope.admits(*job)) continue;
    if (!ids.empty()) ids += ", ";
    ids += std::to_string(id);
  }
  return ids;
}

std::string redacted_or_placeholder(const std::string& text) {
  return text.empty() ? std::string("(no new output)") : redact_secrets(text);
}

}  // namespace

// Writes the first-seen exit time and the tail cache into the job without locking; both listings
// below call it with the table lock held.
BackgroundJobSummary summarize_background_job(std::uint64_t id, BackgroundJob& job) {
  BackgroundJobSummary s;
  s.id = id;
  s.command = job.command_redacted;
  s.run_id = job.run_id;
  s.project_root = job.project_root;
  s.workspace_root = job.workspace_root;
  s.tool_label = job.tool_label;
  s.started_at_ms = job.started_at_ms;
  s.elapsed_secs = whole_seconds_since(job.started);
  bool failed = false;
  const auto st = job.process->status(failed);
  if (st) {
    // Listed as finished only with its last output taken: a listing right
    // after the exit would otherwise give a short or empty tail for good.
    const auto now = std::chrono::steady_clock::now();
    // Only the first sighting is stored, since the drain time counts from it. With a final_drain
    // of 500 ms, a job seen ended at 0 ms whose pipe is still held open shows as finished in
    // listings from 500 ms on. The zero wait below keeps a listing from blocking on the pump.
    if (!job.exit_seen) job.exit_seen = now;
    const bool drained = !job.pump || job.pump->wait_done(std::chrono::milliseconds(0)) ||
                         now - *job.exit_seen >= background_job_waits().final_drain;
    if (drained) {
      s.state = st->exited() ? JobState::Exited : JobState::Ended;
      s.exit_code = exit_code_of(*st);
    }
  }
  s.readiness = readiness_label(job.readiness.state);
  if (s.readiness) s.readiness_url = job.readiness.url;
  // Redaction runs only when the output changed since the last listing.
  const std::uint64_t generation = job.output->generation();
  // The generation is read before the bytes. If output arrives in between, the older number is
  // stored with the newer text and the next listing simply rebuilds the tail.
  if (generation != job.tail_generation) {
    job.tail_cache = redact_secrets(last_lines(job.output->tail_bytes(kTailBytes), kTailLines));
    job.tail_generation = generation;
  }
  s.tail = job.tail_cache;
  return s;
}

namespace {

// Jobs that are over, waiting for a run of their conversation to look at
// what they changed. The look runs git, so it is left to the run that
// takes them: a job is often found over by the interface thread (the
// wake-up, the operator's kill).
struct JobsOver {
  std::mutex mu;
  std::vector<std::shared_ptr<BackgroundJob>> waiting;
};
JobsOver& jobs_over() {
  static JobsOver* store = new JobsOver();
  return *store;
}

// Several paths can find the same job over: a notice, a kill, a last read. The exchange lets just
// the first one queue it. It is tested last, so a job without a snapshot or run id never has its
// flag set.
void note_job_over(const std::shared_ptr<BackgroundJob>& job) {
  if (!job->checkout_at_start || job->run_id.empty() || job->changes_taken.exchange(true)) return;
  JobsOver& store = jobs_over();
  std::lock_guard lock(store.mu);
  store.waiting.push_back(job);
}

}  // namespace

// Matching jobs leave the store before they are looked at, so each is taken once, and the slow
// checkout comparison runs without the store's lock. The result keeps first-seen order.
std::vector<std::string> take_job_changed_files(const fs::path& project_root, std::string_view run_id) {
  std::vector<std::string> out;
  if (run_id.empty()) return out;
  const std::string key = shell_detail::path_key(project_root);
  std::vector<std::shared_ptr<BackgroundJob>> mine;
  {
    JobsOver& store = jobs_over();
    std::lock_guard lock(store.mu);
    for (auto it = store.waiting.begin(); it != store.waiting.end();) {
      if ((*it)->project_key == key && (*it)->run_id == run_id) {
        mine.push_back(std::move(*it));
        it = store.waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::shared_ptr<BackgroundJob>& job : mine) {
    // The comparison runs from the snapshot taken before the spawn to the state at this call. A
    // job whose state can't be read now adds nothing.
    const std::optional<CheckoutState> after = checkout_state(job->workspace_root);
    if (!after) continue;
    for (std::string& path : files_changed_in_checkout(job->workspace_root, *job->checkout_at_start, *after)) {
      // Drops paths that lead out of the checkout's folder and those already listed, so a file
      // touched by two jobs appears once.
      if (path.starts_with("../") || std::find(out.begin(), out.end(), path) != out.end()) continue;
      out.push_back(std::move(path));
    }
  }
  return out;
}

Result<std::uint64_t> spawn_background_job(const fs::path& working_dir, const fs::path& project_root,
                                           const std::string& run_id, const std::string& command,
                                           std::optional<std::string> tool_label) {
  // The launch carries the built shell form, while the plain command text goes along for display
  // and notices.
  return spawn_background_process(build_shell_command(working_dir, command), working_dir, project_root,
                                  run_id, command, std::move(tool_label));
}

// Overrides the output and grouping modes of the launch it is given. The checkout snapshot may be
// empty, in which case the job never enters the changed-files store.
Result<std::uint64_t> spawn_background_process(ProcessLaunch launch, const fs::path& working_dir,
                                               const fs::path& project_root, const std::string& run_id,
                                               const std::string& command,
                                               std::optional<std::string> tool_label) {
  // The pump reads both pipes, and ending a job ends its group.
  launch.stdout_mode = OutputMode::Capture;
  launch.stderr_mode = OutputMode::Capture;
  launch.grouping = ProcessGrouping::NewGroup;
  // Taken before the command can write anything.
  std::optional<CheckoutState> before = checkout_state(working_dir);
  auto spawned = ChildProcess::spawn(launch);
  if (!spawned) return fail_text("Failed to spawn: " + spawned.error().text());
  auto job = std::make_shared<BackgroundJob>();
  job->checkout_at_start = std::move(before);
  job->output = std::make_shared<JobOutput>();
  // The pump must copy the descriptors before the next line moves the child away.
  job->pump = std::make_shared<JobPump>(spawned->stdout_fd(), spawned->stderr_fd(), job->output);
  job->process = std::make_shared<JobProcess>(std::move(*spawned));
  job->command = command;
  job->command_redacted = redact_secrets(command);
  job->run_id = run_id;
  job->project_root = project_root;
  job->workspace_root = working_dir;
  job->workspace_key = shell_detail::path_key(working_dir);
  job->project_key = shell_detail::path_key(project_root);
  job->tool_label = std::move(tool_label);
  // The steady clock serves elapsed times, which must not jump when the system time is set. The
  // wall-clock start is kept beside it, with negative values raised to 0 before the unsigned cast.
  job->started = Clock::now();
  job->started_at_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, unix_millis_now()));
  auto& t = table();
  const std::uint64_t id = t.next_id.fetch_add(1);
  // The job enters the table fully built, so no other thread can find it half filled.
  std::lock_guard lock(t.mu);
  t.jobs.emplace(id, std::move(job));
  return id;
}

// Without a readiness request it returns right after the spawn. Otherwise each round checks
// cancel, then the job's exit, then probes the URL, then checks the deadline. Giving up on the
// wait leaves a running job alone; only leftovers of a job that has ended are killed.
ShellToolResult start_background_command(const fs::path& working_dir, const fs::path& project_root,
                                         const std::string& run_id, const std::string& command,
                                         std::optional<std::string> tool_label,
                                         const std::optional<ReadinessRequest>& readiness,
                                         const std::atomic<bool>* cancel) {
  auto spawned = spawn_background_job(working_dir, project_root, run_id, command, std::move(tool_label));
  if (!spawned) return ShellToolResult::failure(spawned.error().text());
  const std::uint64_t id = *spawned;
  if (!readiness) {
    return ShellToolResult::success(fmt::format(
        "[background job {0} started] $ {1}\nKeep working, or END YOUR TURN — only background jobs need "
        "that. You "
        "are auto-notified when it finishes (it also shows in the Tasks tab). If you need its result in this "
        "same "
        "turn, block once with BashOutput {{\"job_id\": {0}, \"wait_seconds\": N}}. Stop it with BashKill "
        "{{\"job_id\": {0}}}.",
        id, command));
  }

  // Compared only after a probe, so even a wait of 0 seconds gets one try.
  const auto deadline = Clock::now() + std::chrono::seconds(readiness->wait_seconds);
  HttpClientOptions options;
  options.timeout = kReadinessRequestLimit;
  options.connect_timeout = kReadinessRequestLimit;
  options.idle_timeout = kReadinessRequestLimit;
  options.max_redirects = 0;
  auto client = HttpClient::create(options);
  if (!client) {
    return ShellToolResult::failure("Bash: couldn't create readiness client: " + client.error().text());
  }
  auto& t = table();
  // The id comes from the spawn above, so no folder check is needed.
  const ScopeKeys everywhere{JobScope{}};

  // After a job ended before it was ready, nothing it started may keep the
  // port (or the pipes) it was setting up.
  auto clean_up_leftovers = [](const std::shared_ptr<BackgroundJob>& job) {
    if (job && !live_group_members(job->process->pid()).empty()) {
      job->process->end_group(background_job_waits().kill_grace);
    }
  };

  for (;;) {
    if (cancel != nullptr && cancel->load()) {
      return ShellToolResult::failure(fmt::format(
          "[background job {0} readiness wait cancelled] The service may still be running; inspect it "
          "with BashOutput or stop it with BashKill {{\"job_id\": {0}}}.",
          id));
    }
    {
      // Carries the job out of the locked block, because the clean-up may last the whole kill
      // grace and would stall every other table user. The job stays in the table so its
      // diagnostics can still be collected.
      std::shared_ptr<BackgroundJob> exited;
      std::optional<int> code;
      {
        std::lock_guard lock(t.mu);
        auto job = find_locked(id, everywhere);
        if (!job) {
          return ShellToolResult::failure(
              fmt::format("Bash: background job {} disappeared while waiting for readiness.", id));
        }
        bool failed = false;
        const auto st = job->process->status(failed);
        if (failed) {
          return ShellToolResult::failure(
              fmt::format("Bash: background job {} could not be inspected while waiting for readiness.", id));
        }
        if (st) {
          exited = job;
          code = exit_code_of(*st);
        }
      }
      if (exited) {
        clean_up_leftovers(exited);
        return ShellToolResult::success(
            fmt::format("[background job {0} exited before becoming ready, exit {1}] $ {2}\nCollect its "
                        "diagnostics with BashOutput {{\"job_id\": {0}}}.",
                        id, job_exit_text(code), command));
      }
    }

    auto response = client->send(HttpRequest::get(readiness->url));
    // The range takes in redirects: a 302 returned as the response counts as ready, while a 404 or
    // 503 leads to another probe.
    if (response && response->status >= 200 && response->status <= 399) {
      std::lock_guard lock(t.mu);
      auto job = find_locked(id, everywhere);
      bool failed = false;
      // Checks the job again after the request, since it may have ended or been removed meanwhile
      // and something else may have answered on that address. status() runs first and sets
      // `failed` before it is read.
      if (job && !job->process->status(failed) && !failed) {
        job->readiness = JobReadiness{JobReadinessState::Ready, readiness->url};
        return ShellToolResult::success(fmt::format(
            "[background job {0} READY after {1}s] $ {2}\n{3} responded successfully. The service is still "
            "running for your next tools (for example Playwright); do NOT wait for it to exit. Stop it after "
            "testing with BashKill {{\"job_id\": {0}}}.",
            id, whole_seconds_since(job->started), command, readiness->url));
      }
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kReadinessPoll);
  }

  // A last look after the deadline, as the job may have ended during the final probe. Only one
  // still running is marked timed out; one that ended or can't be read goes on to the clean-up.
  std::shared_ptr<BackgroundJob> exited;
  {
    std::lock_guard lock(t.mu);
    auto job = find_locked(id, everywhere);
    if (!job) {
      return ShellToolResult::failure(
          fmt::format("Bash: background job {} disappeared while timing out readiness.", id));
    }
    bool failed = false;
    const auto st = job->process->status(failed);
    if (!st && !failed) {
      job->readiness = JobReadiness{JobReadinessState::TimedOut, readiness->url};
      return ShellToolResult::success(
          fmt::format("[background job {0} not ready after {1}s] $ {2}\nThe job is still running and was NOT "
                      "killed. Inspect logs with BashOutput or stop it with BashKill {{\"job_id\": {0}}}.",
                      id, readiness->wait_seconds, command));
    }
    exited = job;
  }
  if (exited) clean_up_leftovers(exited);
  return ShellToolResult::success(
      fmt::format("[background job {0} exited before becoming ready] Collect its diagnostics with BashOutput "
                  "{{\"job_id\": {0}}}.",
                  id));
}

ShellToolResult bash_output_tool(const Json& arguments, const ShellToolContext& context) {
  const std::int64_t raw_id = arg_int(arguments, "job_id", 0);
  const std::uint64_t id = raw_id < 0 ? 0 : static_cast<std::uint64_t>(raw_id);
  const std::int64_t raw_wait = arg_int(arguments, "wait_seconds", 0);
  // Limits the wait to 0 to 600 seconds: 900 becomes 600 and -5 becomes 0, which means a single
  // look.
  const std::int64_t wait = std::clamp<std::int64_t>(raw_wait, 0, 600);
  const auto deadline = Clock::now() + std::chrono::seconds(wait);
  const ScopeKeys scope{JobScope{context.workspace_root, std::nullopt}};
  auto& t = table();

  // The lock is released for each sleep and the job looked up anew, because another call may have
  // taken it out in the meantime.
  for (;;) {
    std::unique_lock lock(t.mu);
    auto job = find_locked(id, scope);
    if (!job) {
      return ShellToolResult::failure(
          fmt::format("BashOutput: no background job {}. Live jobs: [{}]", id, live_ids_locked(scope)));
    }
    bool failed = false;
    const auto st = job->process->status(failed);
    if (st) {
      // Finished: out of the table first, then its readers drained, then
      // the last read.
      t.jobs.erase(id);
      lock.unlock();
      retire_job(*job);
      note_job_over(job);
      const std::string fresh = redacted_or_placeholder(job->output->take_unseen());
      return ShellToolResult::success(fmt::format("[job {} FINISHED, exit {}] $ {}\n{}", id,
                                                  job_exit_text(exit_code_of(*st)), job->command, fresh));
    }
    if (Clock::now() < deadline && !context.cancelled()) {
      lock.unlock();
      std::this_thread::sleep_for(kOutputPoll);
      continue;
    }
    const std::string fresh = redacted_or_placeholder(job->output->take_unseen());
    const std::uint64_t elapsed = whole_seconds_since(job->started);
    // Tests the value as asked for, so a call without a wait gets the shorter message that
    // mentions none.
    if (raw_wait < 1) {
      return ShellToolResult::success(fmt::format("[job {} running, {}s] {}", id, elapsed, fresh));
    }
    return ShellToolResult::success(
        fmt::format("[job {} still running after waiting {}s; {}s total] {}", id, wait, elapsed, fresh));
  }
}

// Erasing first makes a second kill of the same id report no such job. The last output is read
// after retire_job, so what the job printed while shutting down can be among the lines shown.
ShellToolResult kill_background_job(std::uint64_t id, const JobScope& scope) {
  const ScopeKeys keys{scope};
  std::shared_ptr<BackgroundJob> job;
  {
    auto& t = table();
    std::lock_guard lock(t.mu);
    job = find_locked(id, keys);
    if (!job) return ShellToolResult::failure(fmt::format("BashKill: no background job {}.", id));
    t.jobs.erase(id);
  }
  // Outside the table lock: a dying process never holds up a listing.
  retire_job(*job);
  note_job_over(job);
  const std::string lines = redact_secrets(last_lines(job->output->take_unseen(), kKillLines));
  return ShellToolResult::success(
      fmt::format("[job {} killed] $ {}\nLast output:\n{}", id, job->command, lines));
}

namespace {

// Whether the job has ended as far as the list is concerned: exited, or its
// status cannot be read.
bool job_finished(BackgroundJob& job) {
  bool failed = false;
  return job.process->status(failed).has_value() || failed;
}

// The project's job `id`, looked up under the table lock and handed to
// `take` while the lock is held (it may erase the job from the table); the
// job when `take` accepts it, else null.
std::shared_ptr<BackgroundJob> take_project_job(const fs::path& project_root, std::uint64_t id,
                                                const std::function<bool(BackgroundJob&)>& take) {
  const ScopeKeys keys{JobScope{std::nullopt, project_root}};
  auto& t = table();
  std::lock_guard lock(t.mu);
  std::shared_ptr<BackgroundJob> job = find_locked(id, keys);
  // `take` runs with the table lock held, so it must not call anything that locks it again. The
  // copied pointer keeps the job valid even if `take` erases its entry.
  if (!job || !take(*job)) return nullptr;
  return job;
}

}  // namespace

// Unlike a kill, this leaves the job in the table, so its entry and output stay available until it
// is collected or removed. An unknown or already ended job gives false. The call can block for the
// whole kill grace.
bool stop_background_job(const fs::path& project_root, std::uint64_t id) {
  const std::shared_ptr<BackgroundJob> job =
      take_project_job(project_root, id, [](BackgroundJob& j) { return !job_finished(j); });
  if (!job) return false;
  // Outside the table lock: a dying process never holds up a listing.
  job->process->end_group(background_job_waits().kill_grace);
  note_job_over(job);
  return true;
}

bool remove_finished_background_job(const fs::path& project_root, std::uint64_t id) {
  const std::shared_ptr<BackgroundJob> job = take_project_job(project_root, id, [id](BackgroundJob& j) {
    if (!job_finished(j)) return false;
    // Uses the table directly, as take_project_job already holds its lock. A running job is
    // refused one line above and stays listed.
    table().jobs.erase(id);
    return true;
  });
  if (!job) return false;
  retire_job(*job);
  return true;
}

std::size_t remove_finished_background_jobs(const fs::path& project_root) {
  const ScopeKeys keys{JobScope{std::nullopt, project_root}};
  std::vector<std::shared_ptr<BackgroundJob>> removed;
  {
    auto& t = table();
    std::lock_guard lock(t.mu);
    for (auto it = t.jobs.begin(); it != t.jobs.end();) {
      if (keys.admits(*it->second) && job_finished(*it->second)) {
        // The pointer is moved out before the entry is erased, and erase hands back the next
        // position, so the walk stays valid. Retiring waits until the lock is gone.
        removed.push_back(std::move(it->second));
        it = t.jobs.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::shared_ptr<BackgroundJob>& job : removed) retire_job(*job);
  return removed.size();
}

// An empty optional means the project has no such job. The shared pointers copied under the lock
// keep output and pump valid if the job is removed during the wait.
std::optional<std::string> background_job_output(const fs::path& project_root, std::uint64_t id) {
  const ScopeKeys keys{JobScope{std::nullopt, project_root}};
  std::shared_ptr<JobOutput> output;
  std::shared_ptr<JobPump> pump;
  {
    auto& t = table();
    std::lock_guard lock(t.mu);
    auto job = find_locked(id, keys);
    if (!job) return std::nullopt;
    output = job->output;
    bool failed = false;
    // Stays null for a running job, which is therefore read at once without a drain wait.
    if (job->process->status(failed) || failed) pump = job->pump;
  }
  // A job that has ended may still have its last output in the pipes: its
  // reader gets the final drain's time to take it, or the whole output of a
  // job asked for right after it ended came back short (even empty).
  if (pump) pump->wait_done(background_job_waits().final_drain);
  // The output has a lock of its own; the masking runs outside the table's.
  return redact_secrets(output->from(0));
}

std::size_t stop_all_background_jobs() {
  std::vector<std::shared_ptr<BackgroundJob>> jobs;
  {
    auto& t = table();
    std::lock_guard lock(t.mu);
    // Empties the table in one step under the lock, so other calls no longer find these jobs while
    // they are being ended.
    for (auto& [id, job] : t.jobs) jobs.push_back(std::move(job));
    t.jobs.clear();
  }
  // Side by side: every group gets its TERM at once and the grace runs once
  // for all of them, not once per job.
  std::vector<std::thread> retiring;
  // Reserving first means adding a thread never has to grow the vector. A failed growth after some
  // threads had started would destroy joinable threads, which terminates the program.
  retiring.reserve(jobs.size());
  for (const std::shared_ptr<BackgroundJob>& job : jobs) {
    try {
      retiring.emplace_back([job] { retire_job(*job); });
    } catch (const std::system_error&) {
      retire_job(*job);  // no thread to spare: one after another
    }
  }
  for (std::thread& thread : retiring) thread.join();
  return jobs.size();
}

ShellToolResult bash_kill_tool(const Json& arguments, const ShellToolContext& context) {
  const std::int64_t raw_id = arg_int(arguments, "job_id", 0);
  return kill_background_job(raw_id < 0 ? 0 : static_cast<std::uint64_t>(raw_id),
                             JobScope{context.workspace_root, std::nullopt});
}

std::vector<BackgroundJobSummary> list_background_jobs() {
  auto& t = table();
  std::lock_guard lock(t.mu);
  std::vector<BackgroundJobSummary> out;
  out.reserve(t.jobs.size());
  // The table lock is held for the whole listing, as summarizing writes into each job; rows come
  // out in ascending id order.
  for (auto& [id, job] : t.jobs) out.push_back(summarize_background_job(id, *job));
  return out;
}

std::vector<BackgroundJobSummary> list_background_jobs(const fs::path& project_root) {
  const std::string key = shell_detail::path_key(project_root);
  auto& t = table();
  std::lock_guard lock(t.mu);
  std::vector<BackgroundJobSummary> out;
  for (auto& [id, job] : t.jobs) {
    if (job->project_key == key) out.push_back(summarize_background_job(id, *job));
  }
  return out;
}

// Gives one notice per ended job of this project and run, with `reported` keeping later calls from
// repeating it. The job stays in the table, so its output can still be collected by id.
std::vector<std::string> drain_finished_jobs(const fs::path& project_root, std::string_view run_id) {
  const std::string key = shell_detail::path_key(project_root);
  auto& t = table();
  std::lock_guard lock(t.mu);
  std::vector<std::string> notes;
  if (run_id.empty()) return notes;  // an empty key matches no job
  for (auto& [id, job] : t.jobs) {
    if (job->reported || job->project_key != key || job->run_id != run_id) continue;
    bool failed = false;
    const auto st = job->process->status(failed);
    if (!st) continue;
    job->reported = true;
    notes.push_back(
        format_job_finished_notice(id, exit_code_of(*st), whole_seconds_since(job->started), job->command));
    // Takes the store's lock inside the table's. That order holds because take_job_changed_files
    // never locks the table while it has the store.
    note_job_over(job);
  }
  return notes;
}

bool has_running_background_job(const fs::path& project_root, std::string_view run_id) {
  if (run_id.empty()) return false;  // an empty key matches no job
  const std::string key = shell_detail::path_key(project_root);
  auto& t = table();
  std::lock_guard lock(t.mu);
  for (auto& [id, job] : t.jobs) {
    if (job->project_key != key || job->run_id != run_id) continue;
    // A service that answered its probe is meant to keep running, so it doesn't count as work to
    // wait for. One whose readiness timed out still counts.
    if (job->readiness.state == JobReadinessState::Ready) continue;
    bool failed = false;
    if (!job->process->status(failed) && !failed) return true;
  }
  return false;
}

// Builds text that changes when one of these six fields does, so two lists can be compared as
// strings. A running job 4 with command "make" gives "4:1:make:None::0"; after it exits with 0 it
// gives "4:0:make:Some(0)::0".
std::string job_list_signature(std::span<const BackgroundJobRow> rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (i > 0) out.push_back('\n');
    out += fmt::format("{}:{}:{}:{}:{}:{}", r.id, r.running ? "1" : "0", r.command,
                       r.exit ? fmt::format("Some({})", *r.exit) : std::string("None"),
                       r.readiness.value_or(""), r.awaits_active_session ? "1" : "0");
  }
  return out;
}

}  // namespace mossvane
