/*
 * Wording, colours and actions for the background jobs listed in the terminal panel. Text and
 * count helpers derive everything from job summaries and keep nothing, while stopping is a
 * two-step exchange through the panel: a question is stored for one job id, then either dropped or
 * carried out by the kill. Stop and remove calls go through one helper that uses the panel's job
 * hooks when both are set and otherwise runs the work in place. Copy and chat actions act on the
 * panel at once.
 */
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "terminal_panel/console_controls.hpp"

namespace mossvane {

namespace {

// Zero takes the plural, so an empty list reads "0 tasks".
const char* plural_s(std::size_t count) { return count == 1 ? "" : "s"; }

// Work that may wait on a process: on the panel's jobs, else here. When
// it is done an empty result comes back, so the list is drawn again even
// when nothing else is happening.
void run_task_work(TerminalPanel& panel, std::function<void()> work) {
  // Both hooks are needed, since spawned work without a way to post back could not trigger the
  // redraw.
  if (panel.jobs.spawn && panel.jobs.post) {
    // The job owns its work and a copy of the post hook and holds no reference to the panel, so it
    // can outlive this call.
    auto job = [work = std::move(work), post = panel.jobs.post] {
      work();
      post([](TerminalPanel&) {});
    };
    // The spawn hook may refuse the job. It was passed by name rather than moved, so it is still
    // whole and can run here, posting as usual.
    if (!panel.jobs.spawn(job)) job();
    return;
  }
  work();
}

}  // namespace

std::string_view job_readiness_word(const BackgroundJobSummary& job) {
  // Literals are returned rather than the job's own string, so the view stays valid after the
  // summary is gone.
  if (job.readiness == "ready") return "ready";
  if (job.readiness == "timed out") return "not ready";
  return "running";
}

// Keeps the two largest units and drops the rest: 59 gives "59s", 75 gives "1m15s" and 3725 gives
// "1h02m".
std::string job_elapsed_text(std::uint64_t seconds) {
  if (seconds < 60) return fmt::format("{}s", seconds);
  if (seconds < 3600) return fmt::format("{}m{:02}s", seconds / 60, seconds % 60);
  return fmt::format("{}h{:02}m", seconds / 3600, (seconds % 3600) / 60);
}

JobCardState job_card_state(const BackgroundJobSummary& job) {
  switch (job.state) {
    case JobState::Ended:
      return {"finished · killed", kConsoleRed};
    case JobState::Exited: {
      // An exit without a recorded code shows as -1 and therefore in red.
      const int code = job.exit_code.value_or(-1);
      return {fmt::format("finished · exit {} · awaiting agent", code),
              code == 0 ? kConsoleGreen : kConsoleRed};
    }
    case JobState::Running:
      break;
  }
  // Only running jobs get here, as the other states have returned, so readiness words never appear
  // on a finished card.
  return {fmt::format("{} · {}", job_readiness_word(job), job_elapsed_text(job.elapsed_secs)),
          kConsoleOrange};
}

std::size_t running_job_count(const std::vector<BackgroundJobSummary>& jobs) {
  return static_cast<std::size_t>(
      std::count_if(jobs.begin(), jobs.end(), [](const auto& j) { return j.state == JobState::Running; }));
}

std::size_t finished_job_count(const std::vector<BackgroundJobSummary>& jobs) {
  // Killed and exited jobs both count as finished: whatever is not running.
  return jobs.size() - running_job_count(jobs);
}

std::string task_count_text(std::size_t count) { return fmt::format("{} task{}", count, plural_s(count)); }

std::string clear_finished_tooltip(std::size_t finished) {
  return fmt::format("Remove {} finished job{} from Tasks (running jobs stay)", finished, plural_s(finished));
}

std::string running_badge_tooltip(std::size_t running) {
  return fmt::format("{} background task(s) running", running);
}

std::string console_task_count_text(std::size_t count) { return fmt::format("{} task(s)", count); }

void clear_finished_tasks(TerminalPanel& panel, const std::optional<std::filesystem::path>& project_root) {
  if (!project_root) return;
  run_task_work(panel, [root = *project_root] { (void)remove_finished_background_jobs(root); });
}

void clear_finished_task(TerminalPanel& panel, const std::filesystem::path& project_root, std::uint64_t id) {
  run_task_work(panel, [root = project_root, id] { (void)remove_finished_background_job(root, id); });
}

// The panel holds one question at a time, so asking about a second job replaces the first.
void ask_to_stop_task(TerminalPanel& panel, std::uint64_t id) { panel.stop_asked_job = id; }

void keep_task_running(TerminalPanel& panel) { panel.stop_asked_job.reset(); }

bool asking_to_stop(TerminalPanel& panel, const BackgroundJobSummary& job) {
  if (panel.stop_asked_job != job.id) return false;
  if (job.state == JobState::Running) return true;
  // The job ended while the question was open. Dropping it here means this query also changes the
  // panel, and a stale question cannot linger.
  panel.stop_asked_job.reset();
  return false;
}

void kill_task(TerminalPanel& panel, const std::filesystem::path& project_root, std::uint64_t id) {
  // A question open about another job is left alone.
  if (panel.stop_asked_job == id) panel.stop_asked_job.reset();
  // The job stays in the table: the operator reads what it printed, and the
  // run that started it hears that it ended, as of any job that ends.
  run_task_work(panel, [root = project_root, id] { (void)stop_background_job(root, id); });
}

void copy_task_command(TerminalPanel& panel, const BackgroundJobSummary& job) {
  if (panel.clipboard) panel.clipboard->copy_text(job.command);
}

bool copy_task_output(TerminalPanel& panel, const std::optional<std::filesystem::path>& project_root,
                      const BackgroundJobSummary& job) {
  if (!panel.clipboard) return false;
  if (project_root) {
    // The full output is preferred and the summary's tail is the fallback when it is missing or
    // blank. False means the clipboard was not touched.
    if (std::optional<std::string> full = background_job_output(*project_root, job.id);
        full && !is_blank_text(*full)) {
      panel.clipboard->copy_text(*full);
      return true;
    }
  }
  if (is_blank_text(job.tail)) return false;
  panel.clipboard->copy_text(job.tail);
  return true;
}

void open_task_in_chat(TerminalPanel& panel, const BackgroundJobSummary& job) {
  panel.open_in_chat = OpenInChatRequest{job.tool_label, job.command};
}

}  // namespace mossvane
