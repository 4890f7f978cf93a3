/*
 * Drives the console's logic without a window and checks what it leaves behind. Tests build click
 * records or call the task functions directly, then read back the fields of a TerminalPanel, the
 * sessions file in a temporary folder, an in-memory clipboard, or real child processes. The task
 * tests start shell commands and poll until they reach the wanted state, since the job list is
 * reached through free functions and not through the panel. The launcher tests replace PATH for
 * the whole process and put it back afterwards. Temporary folders stand for projects, so each test
 * sees only the jobs and files it made.
 */
#include "terminal_panel/console_controls.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/process.hpp"
#include "eventually.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Clipboard kept in memory, so a test can both seed it and see what a copy wrote.
class RecordingClipboard final : public TerminalClipboard {
 public:
  std::optional<std::string> read_text() override { return contents; }
  void copy_text(const std::string& text) override { contents = text; }
  // Empty until something is copied, which lets a test tell "nothing was copied" from "an empty
  // text was copied".
  std::optional<std::string> contents;
};

// Builds a job from just the fields that the card text and the counts are tested on. The defaults
// give a job without exit code or readiness at 0 seconds; the other fields keep their own
// defaults.
BackgroundJobSummary summary(JobState state, std::optional<int> code = std::nullopt,
                             std::optional<std::string> readiness = std::nullopt, std::uint64_t elapsed = 0) {
  BackgroundJobSummary s;
  s.state = state;
  s.exit_code = code;
  s.readiness = std::move(readiness);
  s.elapsed_secs = elapsed;
  return s;
}

// ---- cards and counts --------------------------------------------------------

TEST(ConsoleTaskCards, StateLinesAndColours) {
  struct Case {
    BackgroundJobSummary job;
    std::string line;
    Rgba colour;
  };
  // Elapsed time shows in the lines of running jobs only. 61 seconds is one minute and one second,
  // so "1m01s"; 3725 is 3600 + 120 + 5, and from an hour on the seconds are dropped, so "1h02m".
  // An exit code of 0 is green, while any other code tested, and a kill, is red.
  const Case cases[] = {
      {summary(JobState::Ended), "finished · killed", kConsoleRed},
      {summary(JobState::Exited, 0), "finished · exit 0 · awaiting agent", kConsoleGreen},
      {summary(JobState::Exited, 2), "finished · exit 2 · awaiting agent", kConsoleRed},
      {summary(JobState::Running, std::nullopt, "ready", 5), "ready · 5s", kConsoleOrange},
      {summary(JobState::Running, std::nullopt, "timed out", 61), "not ready · 1m01s", kConsoleOrange},
      {summary(JobState::Running, std::nullopt, std::nullopt, 3725), "running · 1h02m", kConsoleOrange},
  };
  for (const Case& c : cases) {
    const JobCardState state = job_card_state(c.job);
    EXPECT_EQ(state.line, c.line);
    EXPECT_EQ(state.colour, c.colour) << c.line;
  }
  // The edges of the units: 59 is still plain seconds, and exactly 3600 moves to hours with the
  // minutes padded to two digits.
  EXPECT_EQ(job_elapsed_text(59), "59s");
  EXPECT_EQ(job_elapsed_text(61), "1m01s");
  EXPECT_EQ(job_elapsed_text(3725), "1h02m");
  EXPECT_EQ(job_elapsed_text(3600), "1h00m");
}

TEST(ConsoleTaskCards, CountsSingularsAndTheBadge) {
  EXPECT_EQ(task_count_text(1), "1 task");
  EXPECT_EQ(task_count_text(3), "3 tasks");
  EXPECT_EQ(task_count_text(0), "0 tasks");
  // Two running and one ended. The finished count of 1 goes straight into the tooltip below, which
  // must then say "job" and not "jobs".
  const std::vector<BackgroundJobSummary> jobs = {summary(JobState::Running), summary(JobState::Ended),
                                                  summary(JobState::Running)};
  EXPECT_EQ(running_job_count(jobs), 2u);
  EXPECT_EQ(finished_job_count(jobs), 1u);
  EXPECT_EQ(clear_finished_tooltip(finished_job_count(jobs)),
            "Remove 1 finished job from Tasks (running jobs stay)");
  EXPECT_EQ(clear_finished_tooltip(2), "Remove 2 finished jobs from Tasks (running jobs stay)");
  // These two texts use a fixed "(s)", unlike the task count and the clear tooltip, which choose
  // singular or plural.
  EXPECT_EQ(running_badge_tooltip(2), "2 background task(s) running");
  EXPECT_EQ(console_task_count_text(3), "3 task(s)");
}

// ---- the task buttons on real jobs ---------------------------------------------

class ConsoleTasks : public ::testing::Test {
 protected:
  // Shortens the waits of a kill to 200 ms of grace and 500 ms of draining, so tests that kill a
  // "sleep 100" stay quick. The clipboard is attached here because clipboard_ is declared after
  // panel_ and is not yet built when panel_ is.
  void SetUp() override {
    ShellWaits w;
    w.kill_grace = 200ms;
    w.final_drain = 500ms;
    set_background_job_waits(w);
    panel_.clipboard = clipboard_;
  }
  // Kills what is left in both projects, so that no "sleep 100" outlives its test. This runs
  // before the members are destroyed, so the folders still exist while the jobs end.
  void TearDown() override {
    for (const auto& s : list_background_jobs(dir_.path())) kill_background_job(s.id);
    for (const auto& s : list_background_jobs(other_.path())) kill_background_job(s.id);
  }

  // Starts a job with the project as its folder and returns its id. A failed start records a test
  // failure and returns 0; ASSERT_TRUE cannot be used here, since it needs a function returning
  // void. The fixed "call-3" is the tool call id that the open-in-chat test expects back.
  std::uint64_t start(const fs::path& project, const std::string& command) {
    auto id = spawn_background_job(project, project, "run", command, std::string("call-3"));
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  // Takes a fresh copy of the job's summary. A job no longer listed gives a default summary, so
  // callers that need to know compare the id.
  static BackgroundJobSummary listed(const fs::path& project, std::uint64_t id) {
    for (const auto& j : list_background_jobs(project)) {
      if (j.id == id) return j;
    }
    return {};
  }
  // Polls until the job has left Running or is no longer listed, the second seen by the id not
  // matching. The result is dropped, so a timeout shows up as a failure in the checks that follow.
  static void wait_finished(const fs::path& project, std::uint64_t id) {
    (void)testing::eventually([&] {
      const auto job = listed(project, id);
      return job.state != JobState::Running || job.id != id;
    });
  }
  // Ids in the order of the listing. Tests compare them with the order in which the jobs were
  // started, so they depend on that order as well as on the members.
  static std::vector<std::uint64_t> ids(const fs::path& project) {
    std::vector<std::uint64_t> out;
    for (const auto& j : list_background_jobs(project)) out.push_back(j.id);
    return out;
  }

  // Two projects, so a test can act on one and check that the jobs of the other are still there.
  TempDir dir_;
  TempDir other_;
  TerminalPanel panel_;
  // The object the panel copies into, held here too so that tests can read and reset it.
  std::shared_ptr<RecordingClipboard> clipboard_ = std::make_shared<RecordingClipboard>();
};

TEST_F(ConsoleTasks, ClearFinishedTakesOnlyThisProjectsFinishedJobs) {
  const auto done = start(dir_.path(), "sleep 0");
  const auto running = start(dir_.path(), "sleep 100");
  const auto foreign = start(other_.path(), "sleep 0");
  // Both short jobs must be over before anything is cleared. If the foreign job were still
  // running, its survival would show only that running jobs stay, not that other projects are left
  // alone.
  wait_finished(dir_.path(), done);
  wait_finished(other_.path(), foreign);

  clear_finished_tasks(panel_, std::nullopt);  // no workspace: nothing happens
  EXPECT_EQ(ids(dir_.path()), (std::vector<std::uint64_t>{done, running}));

  clear_finished_task(panel_, dir_.path(), running);  // still running: stays
  clear_finished_task(panel_, dir_.path(), foreign);  // not this project's
  EXPECT_EQ(ids(dir_.path()), (std::vector<std::uint64_t>{done, running}));
  EXPECT_EQ(ids(other_.path()), std::vector<std::uint64_t>{foreign});

  // Of the three jobs only `done` is both finished and in this project, so it alone goes.
  clear_finished_tasks(panel_, dir_.path());
  EXPECT_EQ(ids(dir_.path()), std::vector<std::uint64_t>{running});
  EXPECT_EQ(ids(other_.path()), std::vector<std::uint64_t>{foreign});
}

TEST_F(ConsoleTasks, KillEndsTheJobOfThisProjectOnlyAndKeepsItListedWithItsOutput) {
  // The shell writes its own pid to a file in the project folder, after its first output line.
  // Once the pid can be read, the text looked for in the tail below has already been printed.
  const auto mine = start(dir_.path(), "echo compiling module one; echo $$ > pid; sleep 100");
  const auto foreign = start(other_.path(), "sleep 100");
  pid_t group = 0;
  (void)testing::eventually([&] {
    std::ifstream in(dir_.path() / "pid");
    long pid = 0;
    // Reading fails while the file is absent or still empty, which leaves the group at 0 and makes
    // the poll try again.
    if (in >> pid) group = static_cast<pid_t>(pid);
    return group != 0;
  });
  // Without a real group id the check for live members further down would mean nothing, so the
  // test stops here.
  ASSERT_GT(group, 0);
  // Pairs this project's folder with the other project's job id; the pair does not match, and the
  // foreign job must stay listed.
  kill_task(panel_, dir_.path(), foreign);
  EXPECT_EQ(ids(other_.path()), std::vector<std::uint64_t>{foreign});
  kill_task(panel_, dir_.path(), mine);
  // The shell's pid serves as the id of its process group, so this covers the `sleep` child as
  // well as the shell. There is no polling: the group has to be gone by the time kill_task
  // returns.
  EXPECT_TRUE(live_group_members(group).empty());
  // The card stays, as killed, with what the job printed, until cleared.
  EXPECT_EQ(ids(dir_.path()), std::vector<std::uint64_t>{mine});
  wait_finished(dir_.path(), mine);
  // A copy taken after the job ended, so state, card line and tail all describe the same moment.
  const BackgroundJobSummary killed = listed(dir_.path(), mine);
  EXPECT_EQ(killed.state, JobState::Ended);
  EXPECT_EQ(job_card_state(killed).line, "finished · killed");
  EXPECT_NE(killed.tail.find("compiling module one"), std::string::npos) << killed.tail;
  // A second stop of a job already over does nothing.
  EXPECT_FALSE(stop_background_job(dir_.path(), mine));
  clear_finished_task(panel_, dir_.path(), mine);
  EXPECT_TRUE(ids(dir_.path()).empty());
}

// The panel keeps at most one question, in stop_asked_job. Asking about one job must not show on
// another's card, and keeping the job only withdraws the question.
TEST_F(ConsoleTasks, AStopIsAskedFirstAndTheQuestionGoesWithTheRunningJob) {
  const auto id = start(dir_.path(), "sleep 100");
  const auto other = start(dir_.path(), "sleep 100");
  ask_to_stop_task(panel_, id);
  EXPECT_TRUE(asking_to_stop(panel_, listed(dir_.path(), id)));
  EXPECT_FALSE(asking_to_stop(panel_, listed(dir_.path(), other)));
  keep_task_running(panel_);
  EXPECT_FALSE(asking_to_stop(panel_, listed(dir_.path(), id)));
  EXPECT_EQ(listed(dir_.path(), id).state, JobState::Running) << "keeping it running stops nothing";
  // A job that ended while its card asked asks no more.
  ask_to_stop_task(panel_, other);
  kill_task(panel_, dir_.path(), id);
  // Moves the question from `other` to a job that was just killed. Once that job has finished its
  // card must not ask, and no question may be left in the panel.
  ask_to_stop_task(panel_, id);
  wait_finished(dir_.path(), id);
  EXPECT_FALSE(asking_to_stop(panel_, listed(dir_.path(), id)));
  EXPECT_FALSE(panel_.stop_asked_job.has_value());
}

TEST_F(ConsoleTasks, CopyOutputTakesTheMaskedFullBufferThenTheTailElseNothing) {
  // Twenty numbered lines make the output longer than the tail of the summary, so "line1" tells
  // the full buffer from the tail. The last line looks like a secret, so that masking has
  // something to replace.
  const auto id =
      start(dir_.path(),
            "for i in $(seq 1 20); do echo line$i; done; echo DEPLOY_TOKEN=ghp_abcdefabcdef0123456789");
  wait_finished(dir_.path(), id);
  const BackgroundJobSummary job = listed(dir_.path(), id);
  // If the job were not listed, `job` would be a default summary and the copies below would test
  // nothing.
  ASSERT_EQ(job.id, id);
  ASSERT_TRUE(copy_task_output(panel_, dir_.path(), job));
  ASSERT_TRUE(clipboard_->contents);
  // A search with rfind limited to position 0 is a "starts with" test, so the copy must begin at
  // the very first line of output.
  EXPECT_EQ(clipboard_->contents->rfind("line1\n", 0), 0u) << *clipboard_->contents;
  EXPECT_NE(clipboard_->contents->find("DEPLOY_TOKEN=[REDACTED]"), std::string::npos);
  EXPECT_EQ(clipboard_->contents->find("ghp_abcdef"), std::string::npos);

  // Gone from the table: the summary's tail.
  ASSERT_EQ(remove_finished_background_jobs(dir_.path()), 1u);
  // Emptied so that the next check cannot pass on the text of the first copy. `job` is a value
  // taken before the removal, which is why its tail is still there to copy.
  clipboard_->contents.reset();
  ASSERT_TRUE(copy_task_output(panel_, dir_.path(), job));
  EXPECT_EQ(clipboard_->contents, job.tail);
  EXPECT_EQ(job.tail.find("line1\n"), std::string::npos);  // only the last lines

  // Neither: the clipboard keeps what it had.
  BackgroundJobSummary blank = job;
  // White space alone counts as no output, so the call returns false and leaves the clipboard as
  // it was.
  blank.tail = " \n";
  clipboard_->contents = "kept";
  EXPECT_FALSE(copy_task_output(panel_, dir_.path(), blank));
  EXPECT_EQ(clipboard_->contents, "kept");

  // A job of an empty output copies its tail, which is blank too.
  const auto quiet = start(dir_.path(), "true");
  wait_finished(dir_.path(), quiet);
  EXPECT_FALSE(copy_task_output(panel_, dir_.path(), listed(dir_.path(), quiet)));
  EXPECT_EQ(clipboard_->contents, "kept");
}

TEST_F(ConsoleTasks, CopyCommandIsMaskedAndOpenInChatNamesTheToolCall) {
  // The key assignment gives the masking something to hide, while "sleep 100" must come through so
  // that the copied command can still be recognised. It also keeps the job running during the
  // test.
  const auto id = start(dir_.path(), "API_KEY=sk-1234567890abcdef1234 sleep 100");
  const BackgroundJobSummary job = listed(dir_.path(), id);
  copy_task_command(panel_, job);
  ASSERT_TRUE(clipboard_->contents);
  EXPECT_EQ(clipboard_->contents->find("sk-1234567890"), std::string::npos) << *clipboard_->contents;
  EXPECT_NE(clipboard_->contents->find("sleep 100"), std::string::npos);
  open_task_in_chat(panel_, job);
  ASSERT_TRUE(panel_.open_in_chat);
  // The id passed in by start() has travelled through the job's summary into the request for the
  // chat.
  EXPECT_EQ(panel_.open_in_chat->tool_call_id, std::optional<std::string>("call-3"));
  EXPECT_EQ(panel_.open_in_chat->command, job.command);
}

// ---- the header ----------------------------------------------------------------

TEST(ConsoleHeader, Effects) {
  {  // Collapsing on TASKS marks it closed by the operator; TASKS clears it.
    // Starts from a detached, revealed console on TASKS. Detached matters: collapsing resets
    // floating_reveal only when the console is not attached.
    TerminalPanel p;
    p.console_open = true;
    p.tasks_tab_selected = true;
    p.focus_request = true;
    p.attached = false;
    p.floating_reveal = true;
    apply_console_header_clicks(p, ConsoleHeaderClicks{.collapse = true});
    EXPECT_FALSE(p.console_open);
    EXPECT_FALSE(p.focus_request);
    EXPECT_FALSE(p.floating_reveal);
    EXPECT_TRUE(p.tasks_closed_by_operator);
    apply_console_header_clicks(p, ConsoleHeaderClicks{.tasks_tab = true});
    EXPECT_TRUE(p.console_open);
    EXPECT_FALSE(p.tasks_closed_by_operator);
  }
  {  // Collapsing on TERMINAL does not.
    TerminalPanel p;
    p.console_open = true;
    // A new panel has TERMINAL selected, so the same click must leave the closed-by-operator mark
    // unset.
    apply_console_header_clicks(p, ConsoleHeaderClicks{.collapse = true});
    EXPECT_FALSE(p.tasks_closed_by_operator);
  }
  {  // Detaching on TASKS keeps TASKS and opens the floating console.
    TerminalPanel p;
    p.tasks_tab_selected = true;
    p.floating_reveal = true;
    p.dock_width = 2000;
    // The attach click carries the wanted state: false asks to detach, and leaving it out means
    // that the control was not used.
    apply_console_header_clicks(p, ConsoleHeaderClicks{.attach = false});
    EXPECT_FALSE(p.attached);
    EXPECT_TRUE(p.console_open);
    EXPECT_TRUE(p.tasks_tab_selected);
    EXPECT_FALSE(p.floating_reveal);
    // A change of attachment must leave a geometry waiting to be saved. The dock width of 2000 is
    // recorded as 900.
    ASSERT_TRUE(p.pending_dock_geometry);
    EXPECT_FALSE(p.pending_dock_geometry->attached);
    EXPECT_EQ(p.pending_dock_geometry->width, 900.0f);
    // The same value again records nothing.
    p.pending_dock_geometry.reset();
    // The panel is already detached, so the request equals the current state and the whole branch
    // is skipped.
    apply_console_header_clicks(p, ConsoleHeaderClicks{.attach = false});
    EXPECT_FALSE(p.pending_dock_geometry);
  }
  {  // Lock.
    TerminalPanel p;
    // One click opens the lock and the second closes it, so the value is toggled and not just set.
    apply_console_header_clicks(p, ConsoleHeaderClicks{.toggle_lock = true});
    EXPECT_TRUE(p.lock_open);
    apply_console_header_clicks(p, ConsoleHeaderClicks{.toggle_lock = true});
    EXPECT_FALSE(p.lock_open);
  }
  {  // Restart without a session: profiles again, the terminal shown.
    TerminalPanel p;
    // Gives shell detection a fixed PATH and no other variable, so the result does not depend on
    // the environment of whoever runs the tests. The system still needs a known shell in one of
    // these folders.
    p.env = [](const std::string& name) -> std::optional<std::string> {
      if (name == "PATH") return std::string("/usr/bin:/bin");
      return std::nullopt;
    };
    p.tasks_tab_selected = true;
    // Makes sure that the profiles found afterwards come from the restart.
    ASSERT_TRUE(p.detected_profiles.empty());
    apply_console_header_clicks(p, ConsoleHeaderClicks{.restart = true});
    EXPECT_FALSE(p.detected_profiles.empty());
    EXPECT_TRUE(p.console_open);
    EXPECT_FALSE(p.tasks_tab_selected);
    EXPECT_TRUE(p.focus_request);
  }
  {  // Restart with a session clears its start error (it starts again).
    TerminalPanel p;
    p.sessions.push_back(first_terminal_tab(ShellProfile::Sh));
    // Must match the id of the pushed tab. With no active session found, the restart would stop
    // nothing and the start error would remain.
    p.active_session_id = 1;
    p.sessions[0].start_error = "no such shell";
    apply_console_header_clicks(p, ConsoleHeaderClicks{.restart = true});
    EXPECT_FALSE(p.sessions[0].start_error);
  }
  // The limit is exclusive: 0.55 itself does not show the host yet, 0.56 does.
  EXPECT_FALSE(console_reveal_shows_host(0.5f));
  EXPECT_FALSE(console_reveal_shows_host(0.55f));
  EXPECT_TRUE(console_reveal_shows_host(0.56f));
}

TEST(ConsoleHeader, DockablesRows) {
  // Without Debug the list is one shorter, but the indexes do not close up: Learning is at
  // position 2 and still has index 3. Code that acts on a row has to use its index, not its
  // position.
  const auto release = dockables_rows(false);
  ASSERT_EQ(release.size(), 4u);
  EXPECT_EQ(release[0].title, "Console");
  EXPECT_EQ(release[0].subtitle, "Terminal + Tasks");
  EXPECT_EQ(release[2].title, "Learning");
  EXPECT_EQ(release[2].index, 3u);
  EXPECT_EQ(release[3].title, "Compact tabs");
  EXPECT_TRUE(release[3].after_separator);
  // Debug goes in between Performance and Learning, so only the rows after it move.
  const auto debug = dockables_rows(true);
  ASSERT_EQ(debug.size(), 5u);
  EXPECT_EQ(debug[2].title, "Debug");
  EXPECT_EQ(debug[2].subtitle, "Dev tools (debug builds)");
}

// ---- the tab strip against the sessions file -----------------------------------

class ConsoleTabStrip : public ::testing::Test {
 protected:
  // Loading from an empty folder gives one tab and writes no file; several tests below rely on
  // that absence to show that nothing was saved. The default profile is fixed so that new tabs do
  // not depend on the machine.
  ConsoleTabStrip() {
    load_terminal_sessions(panel_, dir_.path());  // no file: one "Terminal" tab
    panel_.default_profile = ShellProfile::Sh;
  }
  fs::path file() const { return terminal_sessions_path(dir_.path()); }
  // Reads the file anew at each call, so the checks are about what was saved and not about the
  // panel in memory.
  std::vector<std::string> saved_names() const {
    std::vector<std::string> names;
    for (const auto& s : read_terminal_sessions_file(dir_.path()).doc.sessions) names.push_back(s.name);
    return names;
  }
  std::optional<std::uint64_t> saved_active() const {
    return read_terminal_sessions_file(dir_.path()).doc.active_id;
  }
  // Adds two tabs to the one from the constructor, which gives ids 1, 2 and 3 with 3 active. The
  // check also shows that each name takes its number from the count of tabs.
  void three_tabs() {
    apply_tab_strip_clicks(panel_, TabStripClicks{.new_tab = true});
    apply_tab_strip_clicks(panel_, TabStripClicks{.new_tab = true});
    ASSERT_EQ(saved_names(), (std::vector<std::string>{"Terminal", "Terminal 2", "Terminal 3"}));
  }

  TempDir dir_;
  TerminalPanel panel_;
};

TEST_F(ConsoleTabStrip, NewTabsAreNumberedActiveAndSaved) {
  // Starts on TASKS to show that a new tab also switches the console back to the terminal.
  panel_.tasks_tab_selected = true;
  apply_tab_strip_clicks(panel_, TabStripClicks{.new_tab = true});
  ASSERT_EQ(panel_.sessions.size(), 2u);
  EXPECT_EQ(panel_.sessions[1].name, "Terminal 2");
  EXPECT_EQ(panel_.sessions[1].id, 2u);
  // Id 2 was handed out, so the counter has moved on to 3.
  EXPECT_EQ(panel_.next_id, 3u);
  EXPECT_EQ(panel_.active_session_id, 2u);
  EXPECT_FALSE(panel_.tasks_tab_selected);
  EXPECT_TRUE(panel_.console_open);
  EXPECT_TRUE(panel_.focus_request);
  EXPECT_EQ(saved_names(), (std::vector<std::string>{"Terminal", "Terminal 2"}));
  EXPECT_EQ(saved_active(), 2u);
}

TEST_F(ConsoleTabStrip, Renames) {
  // The cases that must not write come first, because a missing file is their proof. The rename to
  // "build" creates the file, so it has to stay last.
  apply_tab_strip_clicks(panel_, TabStripClicks{.start_rename = 1});
  EXPECT_EQ(panel_.renaming_session_id, 1u);
  EXPECT_EQ(panel_.rename_text, "Terminal");
  // A click on a tab while renaming selects nothing.
  apply_tab_strip_clicks(panel_, TabStripClicks{.clicked = 1});
  EXPECT_FALSE(fs::exists(file()));

  // The same name writes nothing.
  apply_tab_strip_clicks(panel_, TabStripClicks{.commit_rename = true});
  EXPECT_FALSE(panel_.renaming_session_id);
  EXPECT_FALSE(fs::exists(file()));

  // White space only keeps the old name.
  apply_tab_strip_clicks(panel_, TabStripClicks{.start_rename = 1});
  // Trimming leaves an empty text. That ends the rename like a commit but changes neither the name
  // nor the file.
  panel_.rename_text = " \t ";
  apply_tab_strip_clicks(panel_, TabStripClicks{.commit_rename = true});
  EXPECT_EQ(panel_.sessions[0].name, "Terminal");
  EXPECT_FALSE(panel_.renaming_session_id);
  EXPECT_TRUE(panel_.rename_text.empty());
  EXPECT_FALSE(fs::exists(file()));

  // Cancel.
  apply_tab_strip_clicks(panel_, TabStripClicks{.start_rename = 1});
  panel_.rename_text = "abandoned";
  apply_tab_strip_clicks(panel_, TabStripClicks{.cancel_rename = true});
  EXPECT_EQ(panel_.sessions[0].name, "Terminal");
  EXPECT_FALSE(fs::exists(file()));

  apply_tab_strip_clicks(panel_, TabStripClicks{.start_rename = 1});
  // Spaces at both ends are trimmed, so "  build " is stored as "build".
  panel_.rename_text = "  build ";
  apply_tab_strip_clicks(panel_, TabStripClicks{.commit_rename = true});
  EXPECT_EQ(panel_.sessions[0].name, "build");
  EXPECT_TRUE(panel_.sessions[0].custom_name);
  EXPECT_EQ(saved_names(), std::vector<std::string>{"build"});
  // The mark for a name chosen by hand must be in the file too, not just in the panel.
  EXPECT_TRUE(read_terminal_sessions_file(dir_.path()).doc.sessions[0].custom_name);
}

TEST_F(ConsoleTabStrip, ClosingChoosesTheNextActiveTab) {
  three_tabs();  // ids 1, 2, 3; 3 active
  // The active last of three: the new last becomes active.
  panel_.focus_request = false;
  // Tab 3 is at position 2. Two tabs remain after it is removed, so the position is limited to 1,
  // which is tab 2.
  apply_tab_strip_clicks(panel_, TabStripClicks{.close = 3});
  EXPECT_EQ(panel_.active_session_id, 2u);
  EXPECT_TRUE(panel_.focus_request);
  EXPECT_EQ(saved_names(), (std::vector<std::string>{"Terminal", "Terminal 2"}));
  EXPECT_EQ(saved_active(), 2u);

  // The active middle tab: the one to its right.
  apply_tab_strip_clicks(panel_, TabStripClicks{.new_tab = true});  // id 4, "Terminal 3"
  // The tabs are now 1, 2 and 4. Closing 2 at position 1 moves 4 into that place, so the same
  // position gives the right-hand neighbour.
  apply_tab_strip_clicks(panel_, TabStripClicks{.clicked = 2});
  apply_tab_strip_clicks(panel_, TabStripClicks{.close = 2});
  EXPECT_EQ(panel_.active_session_id, 4u);

  // An inactive tab: the active one stays.
  apply_tab_strip_clicks(panel_, TabStripClicks{.close = 1});
  EXPECT_EQ(panel_.active_session_id, 4u);
  ASSERT_EQ(panel_.sessions.size(), 1u);

  // The last one: a fresh "Terminal" with the next id, without focus.
  panel_.focus_request = false;
  // The strip is never left empty: closing its only tab puts a new one in its place. The id comes
  // from the counter and is therefore 5, not a reused 1.
  apply_tab_strip_clicks(panel_, TabStripClicks{.close = 4});
  ASSERT_EQ(panel_.sessions.size(), 1u);
  EXPECT_EQ(panel_.sessions[0].name, "Terminal");
  EXPECT_EQ(panel_.sessions[0].id, 5u);
  EXPECT_EQ(panel_.active_session_id, 5u);
  EXPECT_FALSE(panel_.focus_request);
  EXPECT_EQ(saved_names(), std::vector<std::string>{"Terminal"});
  EXPECT_EQ(saved_active(), 5u);
}

TEST_F(ConsoleTabStrip, ClosingTheTabBeingRenamedCancelsTheRename) {
  three_tabs();
  // Tab 2 is renamed while 3 is active, so the rename has to follow the id of the closed tab and
  // not the active one.
  apply_tab_strip_clicks(panel_, TabStripClicks{.start_rename = 2});
  apply_tab_strip_clicks(panel_, TabStripClicks{.close = 2});
  EXPECT_FALSE(panel_.renaming_session_id);
  EXPECT_TRUE(panel_.rename_text.empty());
}

TEST_F(ConsoleTabStrip, ClickingTheActiveTabChangesAndWritesNothing) {
  // Both fields are set against what a real selection would do, so that any effect of the click
  // would show.
  panel_.focus_request = false;
  panel_.tasks_tab_selected = true;
  apply_tab_strip_clicks(panel_, TabStripClicks{.clicked = 1});
  EXPECT_FALSE(panel_.focus_request);
  EXPECT_TRUE(panel_.tasks_tab_selected);
  EXPECT_FALSE(fs::exists(file()));
  // An id that no tab has is ignored, without an error and without a save.
  apply_tab_strip_clicks(panel_, TabStripClicks{.clicked = 99});  // gone
  EXPECT_FALSE(fs::exists(file()));
}

TEST(ConsoleTabWidths, ClampedToTheLabel) {
  // Each byte of the label adds 7 to a base of 28. Forty give 308, cut to 160; one gives 35,
  // raised to 56; "Terminal 2" has ten and gives 98, inside the limits.
  EXPECT_EQ(terminal_tab_width(std::string(40, 'x')), 160.0f);
  EXPECT_EQ(terminal_tab_width("x"), 56.0f);
  EXPECT_EQ(terminal_tab_width("Terminal 2"), 98.0f);
}

// ---- the toolbar -----------------------------------------------------------------

TEST(ConsoleToolbar, FontSteps) {
  struct Case {
    float size;
    float step;
    float want;
    bool saved;
  };
  // At 28 or 9 a step outwards is clamped back to the same size, so nothing is saved. From 27.5 a
  // step gives 28.5, clamped to 28, which is a change and is saved. A size that is not a number
  // goes to 13 in either direction.
  const Case cases[] = {
      {28, +1, 28, false},
      {9, -1, 9, false},
      {13, +1, 14, true},
      {27.5f, +1, 28, true},
      {std::nanf(""), +1, 13, true},
      {std::nanf(""), -1, 13, true},
  };
  for (const Case& c : cases) {
    TerminalPanel p;
    p.font_size = c.size;
    step_terminal_font(p, c.step);
    EXPECT_EQ(p.font_size, c.want) << c.size << " " << c.step;
    EXPECT_EQ(p.pending_font_size_save.has_value(), c.saved) << c.size << " " << c.step;
    if (c.saved) {
      EXPECT_EQ(*p.pending_font_size_save, c.want);
    }
  }
}

TEST(ConsoleToolbar, ShellChoices) {
  TempDir dir;
  TerminalPanel p;
  load_terminal_sessions(p, dir.path());
  p.detected_profiles = {ShellProfile::Bash, ShellProfile::Sh};
  p.default_profile = ShellProfile::Bash;
  // Puts the tab and the default on the same profile, so that choosing Bash is no change for
  // either control.
  p.sessions[0].profile = ShellProfile::Bash;

  // The same profile in either control: nothing.
  choose_default_shell(p, ShellProfile::Bash);
  choose_active_shell(p, ShellProfile::Bash);
  EXPECT_FALSE(p.pending_default_shell);
  EXPECT_FALSE(p.console_open);
  EXPECT_FALSE(fs::exists(terminal_sessions_path(dir.path())));

  choose_default_shell(p, ShellProfile::Sh);
  EXPECT_EQ(p.default_profile, ShellProfile::Sh);
  EXPECT_EQ(p.pending_default_shell, std::optional<std::string>("sh"));
  EXPECT_EQ(p.sessions[0].profile, ShellProfile::Bash);  // the open tab keeps its shell

  // A new profile for the active tab: it restarts with it, focused.
  p.sessions[0].start_error = "old failure";
  p.tasks_tab_selected = true;
  choose_active_shell(p, ShellProfile::Sh);
  EXPECT_EQ(p.sessions[0].profile, ShellProfile::Sh);
  // Stopping the old session is what clears the error, so the tab can start again with the new
  // shell.
  EXPECT_FALSE(p.sessions[0].start_error);
  EXPECT_TRUE(p.console_open);
  EXPECT_FALSE(p.tasks_tab_selected);
  EXPECT_TRUE(p.focus_request);
  // Uses at(), which throws when the saved list is empty instead of reading past its end.
  EXPECT_EQ(read_terminal_sessions_file(dir.path()).doc.sessions.at(0).profile, "sh");

  // Without an active tab the selector shows the default.
  p.active_session_id.reset();
  EXPECT_EQ(shown_shell_profile(p), ShellProfile::Sh);
}

// ---- the launcher ------------------------------------------------------------------

class SystemTerminalLauncher : public ::testing::Test {
 protected:
  // Points PATH at a folder holding only the fakes, so no real terminal of the machine can be
  // started. The old value is copied into a string first, since setenv may invalidate the pointer
  // that getenv returned.
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    fs::create_directories(bin_);
    ::setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // A fake emulator that writes its arguments, one a line, to `<name>.args`.
  void fake(const std::string& name) {
    const fs::path program = bin_ / name;
    // The arguments go to a ".tmp" file that is then renamed, so once the ".args" file exists it
    // is complete. The shell and mv are named by full path because PATH holds only the fakes;
    // printf is built into the shell.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                           << (dir_.path() / (name + ".args")).string() << ".tmp'\n/bin/mv '"
                           << (dir_.path() / (name + ".args")).string() << ".tmp' '"
                           << (dir_.path() / (name + ".args")).string() << "'\n";
    ::chmod(program.c_str(), 0755);
  }
  // Waits for the fake's file and returns its text, or nothing if it did not appear in time.
  std::optional<std::string> recorded(const std::string& name) {
    const fs::path file = dir_.path() / (name + ".args");
    (void)testing::eventually([&] { return fs::exists(file); });
    std::ifstream in(file);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void wait_reaped() {
    (void)testing::eventually([] { return reaper_pending_count() == 0; });
  }

  TempDir dir_;
  // Built from dir_, so dir_ must stay declared before it. The folder itself is made in SetUp.
  fs::path bin_ = dir_.path() / "bin";
  std::string saved_path_;
};

TEST_F(SystemTerminalLauncher, OnlyKonsoleStartsWithItsOption) {
  fake("konsole");
  fake("xfce4-terminal");  // later in the order: never tried
  TerminalPanel panel;
  // An old notice is set so that the test shows a successful start removing it.
  panel.system_terminal_notice = "an earlier failure";
  open_system_terminal(panel, dir_.path());
  EXPECT_FALSE(panel.system_terminal_notice);
  // gnome-terminal comes earlier in the order but has no fake, so its start fails and konsole is
  // the next one tried.
  EXPECT_EQ(recorded("konsole"), "--workdir\n" + dir_.path().string() + "\n");
  wait_reaped();
  EXPECT_EQ(reaper_pending_count(), 0u);  // no zombie is left
  EXPECT_FALSE(fs::exists(dir_.path() / "xfce4-terminal.args"));
}

TEST_F(SystemTerminalLauncher, NoneStartsThenOneDoes) {
  TerminalPanel panel;
  open_system_terminal(panel, dir_.path());
  ASSERT_TRUE(panel.system_terminal_notice);
  EXPECT_FALSE(panel.system_terminal_notice->empty());
  // This is the last candidate, so five failed starts come before it, and none of them may leave a
  // notice.
  fake("x-terminal-emulator");
  open_system_terminal(panel, dir_.path());
  EXPECT_FALSE(panel.system_terminal_notice);
  EXPECT_EQ(recorded("x-terminal-emulator"), "--working-directory\n" + dir_.path().string() + "\n");
  wait_reaped();
}

TEST_F(SystemTerminalLauncher, AFolderThatIsNotUtf8PassesWithReplacements) {
  fake("kitty");
  // The byte E9 on its own is not valid UTF-8, so the argument carries the replacement character,
  // bytes EF BF BD, in its place. The folder need not exist, since it is only passed on as text.
  const fs::path odd = dir_.path() / std::string("caf\xe9");
  EXPECT_EQ(launch_system_terminal(odd), std::nullopt);
  EXPECT_EQ(recorded("kitty"), "--directory\n" + dir_.path().string() + "/caf\xef\xbf\xbd\n");
  wait_reaped();
}

TEST_F(SystemTerminalLauncher, OnTheJobsTheNoticeComesBackThroughThePost) {
  TerminalPanel panel;
  std::vector<std::function<void()>> spawned;
  std::vector<std::function<void(TerminalPanel&)>> posted;
  // Keeps the job instead of running it, so the test can check the panel between the stages.
  // Returning true means the job was accepted; false would make open_system_terminal run it at
  // once.
  panel.jobs.spawn = [&](std::function<void()> job) {
    spawned.push_back(std::move(job));
    return true;
  };
  panel.jobs.post = [&](std::function<void(TerminalPanel&)> apply) { posted.push_back(std::move(apply)); };
  open_system_terminal(panel, dir_.path());
  EXPECT_FALSE(panel.system_terminal_notice);  // nothing until the job ran
  ASSERT_EQ(spawned.size(), 1u);
  // There are no fakes in this test, so each candidate fails and the job has a failure to report.
  spawned[0]();
  ASSERT_EQ(posted.size(), 1u);
  // The notice reaches the panel only when the posted function is applied to it, not while the job
  // runs.
  posted[0](panel);
  EXPECT_TRUE(panel.system_terminal_notice);
}

}  // namespace
}  // namespace mossvane
