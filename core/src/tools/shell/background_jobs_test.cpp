/*
 * Drives real shell commands through the background job table and checks the exact texts, ids and
 * process groups that come back. The fixture gives a test its own folder and conversation key,
 * because the job table is shared by the whole process and would otherwise mix in jobs of other
 * tests. A test starts a job, polls with a bounded loop until some effect shows, then reads, kills
 * or clears it. Polling through the listing leaves the job and its unseen output as they were,
 * whereas a read through `BashOutput` moves the shown mark and removes a finished job, so the
 * choice of poll decides what can still be checked afterwards.
 */
#include "tools/shell/background_jobs.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "git_repo.hpp"
#include "loopback_http_server.hpp"
#include "temp_dir.hpp"
#include "tools/shell/job_notice.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Uses one temporary folder as both workspace and project, so the agent's calls and the operator's
// calls reach the same jobs. A test that starts jobs in a second folder has to end them itself,
// since the teardown lists only this project.
class BackgroundJobs : public ::testing::Test {
 protected:
  // The short waits bound the cost of retiring a job: a group that ignores TERM gets KILL after
  // 200 ms, and a pipe still held open is read for at most about 500 ms. Tests with delayed output
  // depend on these figures, so a child's late write has to come well before 500 ms.
  void SetUp() override {
    ShellWaits w;
    w.kill_grace = milliseconds(200);
    w.final_drain = milliseconds(500);
    set_background_job_waits(w);
    ctx_.workspace_root = dir_.path();
    ctx_.project_root = dir_.path();
    // A fresh key per test keeps completion notes and running checks apart, as both are filtered
    // by this key.
    ctx_.run_id = "run-" + std::to_string(++counter_);
    ctx_.cancel = std::make_shared<std::atomic<bool>>(false);
  }
  // Runs before `dir_` is destroyed, so the commands are gone before their working folder is. The
  // listing is a copy, which is why jobs can be killed while looping over it.
  void TearDown() override {
    // Nothing of a test may outlive it.
    for (const auto& s : list_background_jobs(dir_.path())) kill_background_job(s.id);
  }

  // A failed spawn is recorded as a test failure and yields 0, the number `BashOutput` also
  // reports when no id was given.
  std::uint64_t start(const std::string& command) {
    auto id = spawn_background_job(dir_.path(), dir_.path(), ctx_.run_id, command, std::string("call-1"));
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }

  // With a wait of 0 it returns what is there now. The call has side effects: it marks output as
  // shown, and once the job has finished it takes the job out of the table, so a second call
  // fails.
  ShellToolResult output(std::uint64_t id, int wait = 0) {
    return bash_output_tool(Json{{"job_id", id}, {"wait_seconds", wait}}, ctx_);
  }

  // Polls until the job's unseen output contains `needle`; returns all of it.
  std::string read_until(std::uint64_t id, const std::string& needle) {
    // Pieces are added up because one poll may catch only part of the text. The loop gives up
    // after 100 rounds of 30 ms, about 3 s, and returns what it has, leaving the caller's
    // comparison to fail.
    std::string seen;
    for (int i = 0; i < 100 && seen.find(needle) == std::string::npos; ++i) {
      auto r = output(id);
      // Cuts the header off a running job's reply: "[job 5 running, 0s] one" leaves "one". A
      // finished job's reply has the command after the bracket, so this suits only commands that
      // are still running when the needle appears.
      const auto at = r.text.find("] ");
      if (r.text.find("(no new output)") == std::string::npos && at != std::string::npos) {
        seen += r.text.substr(at + 2);
      }
      if (seen.find(needle) == std::string::npos) std::this_thread::sleep_for(milliseconds(30));
    }
    return seen;
  }

  // Reads the number a command wrote with `echo $$ > pid`. That is the shell's own pid, and since
  // the job leads its own process group it is the group id too.
  pid_t read_pid(const std::string& name) {
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(dir_.path() / name);
      long pid = 0;
      // The shell creates the file before it writes to it, so an empty file is possible; the
      // failed extraction then simply leads to another try. After 100 tries of 20 ms, about 2 s,
      // the result is 0.
      if (in >> pid && pid > 0) return static_cast<pid_t>(pid);
      std::this_thread::sleep_for(milliseconds(20));
    }
    return 0;
  }

  // Static, because gtest builds a new fixture object for each test and a plain member would start
  // at 0 again.
  static inline int counter_ = 0;
  testing::TempDir dir_;
  ShellToolContext ctx_;
};

// The first read waits up to 5 s, returns header and output, and takes the job from the table,
// which is why the second one finds nothing. The two output lines are looked for separately: they
// come through different pipes, so their order is not fixed.
TEST_F(BackgroundJobs, FinishedJobIsCollectedOnce) {
  const auto id = start("echo hi; echo err >&2; exit 2");
  auto first = output(id, 5);
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.text.substr(0, first.text.find('\n')),
            "[job " + std::to_string(id) + " FINISHED, exit 2] $ echo hi; echo err >&2; exit 2");
  EXPECT_NE(first.text.find("hi\n"), std::string::npos);
  EXPECT_NE(first.text.find("err\n"), std::string::npos);
  auto second = output(id);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text, "BashOutput: no background job " + std::to_string(id) + ". Live jobs: []");
}

TEST_F(BackgroundJobs, MissingIdListsOnlyThisWorkspacesJobs) {
  testing::TempDir other;
  auto foreign = spawn_background_job(other.path(), other.path(), "x", "sleep 30", std::nullopt);
  ASSERT_TRUE(foreign.has_value());
  const auto id = start("sleep 30");
  // Without a `job_id` the call falls back to 0, which matches no job here, so the reply lists the
  // live ids. The foreign job is running too, yet must not appear among them.
  auto r = bash_output_tool(Json::object(), ctx_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "BashOutput: no background job 0. Live jobs: [" + std::to_string(id) + "]");
  // Neither the agent's reads nor its kills reach another workspace's job.
  EXPECT_FALSE(output(*foreign).ok);
  EXPECT_EQ(bash_kill_tool(Json{{"job_id", *foreign}}, ctx_).text,
            "BashKill: no background job " + std::to_string(*foreign) + ".");
  // The operator's kill, scoped to that project, does.
  EXPECT_TRUE(kill_background_job(*foreign, JobScope{std::nullopt, other.path()}).ok);
}

TEST_F(BackgroundJobs, RunningJobReadsAreDisjoint) {
  const auto id = start("echo one; sleep 0.3; echo two; sleep 30");
  // Equality rather than a search shows that nothing is returned twice: had the second read begun
  // at the start again, it would give "one\ntwo\n".
  EXPECT_EQ(read_until(id, "one"), "one\n");
  EXPECT_EQ(read_until(id, "two"), "two\n");
  auto quiet = output(id);
  EXPECT_EQ(quiet.text, "[job " + std::to_string(id) + " running, 0s] (no new output)");
  auto waited = output(id, 1);
  // `rfind` with position 0 tests for a prefix; what follows the semicolon is left open.
  EXPECT_EQ(waited.text.rfind("[job " + std::to_string(id) + " still running after waiting 1s; ", 0), 0u)
      << waited.text;
}

TEST_F(BackgroundJobs, KillEndsTheGroupAndReturnsLastUnseenLines) {
  // The group holds the shell, a sleep in the background and one in the foreground, so ending only
  // the shell would leave members behind.
  const auto id = start("echo $$ > pid; for i in $(seq 1 20); do echo line$i; done; sleep 30 & sleep 31");
  const pid_t pgid = read_pid("pid");
  ASSERT_GT(pgid, 0);
  read_until(id, "line20");  // marks everything seen
  // Nothing unseen: the report's output part is empty.
  auto quiet = kill_background_job(id);
  EXPECT_EQ(quiet.text, "[job " + std::to_string(id) +
                            " killed] $ echo $$ > pid; for i in $(seq 1 20); do echo "
                            "line$i; done; sleep 30 & sleep 31\nLast output:\n");
  EXPECT_TRUE(live_group_members(pgid).empty());
  EXPECT_TRUE(list_background_jobs(dir_.path()).empty());
  // The kill already removed the job, so a second kill of the same id reports failure instead of
  // acting on a group id that may be in use again.
  EXPECT_FALSE(kill_background_job(id).ok);
}

// Waits until the listing shows the job no longer running.
void wait_finished(const fs::path& project, std::uint64_t id) {
  // Looks for at most about 4 s, and also stops when the job is no longer listed. Running out of
  // time is not reported here; the caller's next check fails instead. It uses the listing so that
  // the finished job stays in the table to be cleared.
  for (int i = 0; i < 200; ++i) {
    const auto jobs = list_background_jobs(project);
    const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.id == id; });
    if (it == jobs.end() || it->state != JobState::Running) return;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// The listing is sorted by ascending id, so callers can compare the result with a vector in start
// order.
std::vector<std::uint64_t> listed_ids(const fs::path& project) {
  std::vector<std::uint64_t> ids;
  for (const auto& j : list_background_jobs(project)) ids.push_back(j.id);
  return ids;
}

TEST_F(BackgroundJobs, ClearingFinishedJobsTakesOnlyThisProjectsFinishedOnes) {
  testing::TempDir other;
  const auto done = start("sleep 0");
  const auto running = start("sleep 100");
  auto foreign = spawn_background_job(other.path(), other.path(), "x", "sleep 0", std::nullopt);
  ASSERT_TRUE(foreign.has_value());
  wait_finished(dir_.path(), done);
  wait_finished(other.path(), *foreign);

  // One finished job of another project is not this project's to remove.
  EXPECT_FALSE(remove_finished_background_job(dir_.path(), *foreign));
  // A running job stays.
  EXPECT_FALSE(remove_finished_background_job(dir_.path(), running));
  EXPECT_EQ(listed_ids(dir_.path()), (std::vector<std::uint64_t>{done, running}));

  // Only `done` qualifies: `running` is still alive and `foreign`, though finished, belongs to the
  // other project. The lists checked next show that both survive.
  EXPECT_EQ(remove_finished_background_jobs(dir_.path()), 1u);
  EXPECT_EQ(listed_ids(dir_.path()), std::vector<std::uint64_t>{running});
  EXPECT_EQ(listed_ids(other.path()), std::vector<std::uint64_t>{*foreign});
  EXPECT_EQ(remove_finished_background_jobs(dir_.path()), 0u);

  EXPECT_TRUE(remove_finished_background_job(other.path(), *foreign));
  EXPECT_FALSE(remove_finished_background_job(other.path(), *foreign));  // gone already
  EXPECT_TRUE(listed_ids(other.path()).empty());
}

TEST_F(BackgroundJobs, AWorktreesJobIsListedAndClearedUnderItsProject) {
  const fs::path worktree = dir_.path() / ".mossvane" / "worktrees" / "m1";
  fs::create_directories(worktree);
  // The command runs in the worktree while the job is filed under the main folder, as a mission's
  // jobs are. Listings and clearing compare the project, so the worktree path finds nothing
  // although the job runs there.
  auto id = spawn_background_job(worktree, dir_.path(), "mission", "sleep 0", std::nullopt);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(listed_ids(dir_.path()), std::vector<std::uint64_t>{*id});
  EXPECT_TRUE(listed_ids(worktree).empty());
  wait_finished(dir_.path(), *id);
  // The worktree is no project: nothing of it is removed by its folder.
  EXPECT_EQ(remove_finished_background_jobs(worktree), 0u);
  EXPECT_TRUE(remove_finished_background_job(dir_.path(), *id));
}

TEST_F(BackgroundJobs, FullOutputIsMaskedAndScopedToTheProject) {
  testing::TempDir other;
  // 31 lines in total, so a six-line tail would begin at line26. Searching for "line1" with its
  // newline matters, because "line10" to "line19" would match without it.
  const auto id =
      start("for i in $(seq 1 30); do echo line$i; done; echo API_TOKEN=sk-abcdef0123456789abcdef");
  wait_finished(dir_.path(), id);
  const auto full = background_job_output(dir_.path(), id);
  ASSERT_TRUE(full.has_value());
  // The whole buffer, not the listing's six-line tail.
  EXPECT_NE(full->find("line1\n"), std::string::npos);
  EXPECT_NE(full->find("line30\n"), std::string::npos);
  EXPECT_NE(full->find("API_TOKEN=[REDACTED]"), std::string::npos) << *full;
  EXPECT_EQ(full->find("sk-abcdef"), std::string::npos);
  EXPECT_FALSE(background_job_output(other.path(), id).has_value());
  // An id far above the one just given out stands for a job that does not exist.
  EXPECT_FALSE(background_job_output(dir_.path(), id + 1000).has_value());
}

TEST_F(BackgroundJobs, AtExitEveryJobsGroupIsStoppedEvenOneThatIgnoresTerm) {
  testing::TempDir other;
  // The job table is process-wide: jobs other tests of this binary left
  // behind would be counted too.
  (void)stop_all_background_jobs();
  // A job with a child in its group, and one (in another project) whose
  // processes shrug off TERM and must get KILL after the grace.
  start("echo $$ > pid; sleep 300 & sleep 301");
  const auto stubborn =
      spawn_background_job(other.path(), other.path(), "run-other",
                           "trap '' TERM; echo $$ > pid; sleep 302 & sleep 303", std::nullopt);
  ASSERT_TRUE(stubborn.has_value());
  const pid_t first = read_pid("pid");
  pid_t second = 0;
  // `read_pid` looks only in the fixture's folder, so the same polling is repeated here for the
  // other one.
  for (int i = 0; i < 100 && second == 0; ++i) {
    std::ifstream in(other.path() / "pid");
    long pid = 0;
    if (in >> pid && pid > 0)
      second = static_cast<pid_t>(pid);
    else
      std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  // Proves that both groups are alive beforehand; otherwise the empty groups after the stop would
  // prove nothing.
  ASSERT_FALSE(live_group_members(first).empty());
  ASSERT_FALSE(live_group_members(second).empty());

  // Counts jobs, not processes, and spans projects: one from each folder makes 2. The repeated
  // call below gets 0 because the table is empty by then.
  EXPECT_EQ(stop_all_background_jobs(), 2u);
  EXPECT_TRUE(live_group_members(first).empty());
  EXPECT_TRUE(live_group_members(second).empty());
  EXPECT_TRUE(list_background_jobs().empty());
  EXPECT_EQ(stop_all_background_jobs(), 0u);
}

TEST_F(BackgroundJobs, AnEmptyConversationKeyMatchesNoJob) {
  const auto finished =
      spawn_background_job(dir_.path(), dir_.path(), "", "echo done", std::string("call-1")).value_or(0);
  const auto running =
      spawn_background_job(dir_.path(), dir_.path(), "", "sleep 30", std::string("call-2")).value_or(0);
  ASSERT_NE(finished, 0u);
  ASSERT_NE(running, 0u);
  // Waits until the first job is listed as finished, so that the empty list of notes below comes
  // from the empty key and not from a job still running.
  for (int i = 0; i < 100; ++i) {
    const auto jobs = list_background_jobs(dir_.path());
    if (std::any_of(jobs.begin(), jobs.end(),
                    [&](const auto& j) { return j.id == finished && j.state != JobState::Running; }))
      break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(drain_finished_jobs(dir_.path(), "").empty());
  EXPECT_FALSE(has_running_background_job(dir_.path(), ""));
  // The jobs themselves are still there for the operator.
  EXPECT_EQ(list_background_jobs(dir_.path()).size(), 2u);
}

TEST_F(BackgroundJobs, KillKeepsAtMostFifteenLines) {
  const auto id = start("for i in $(seq 1 20); do echo line$i; done; sleep 30");
  // Polls the listing's tail instead of reading the output, since a read would mark the lines as
  // shown and leave the kill nothing to report.
  for (int i = 0; i < 100; ++i) {
    auto s = list_background_jobs(dir_.path());
    if (!s.empty() && s[0].tail.find("line20") != std::string::npos) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  auto r = kill_background_job(id);
  std::string expected;
  // Builds line6 to line20, the last 15 of 20, joined by newlines with none at the end. The 13
  // below is the length of "Last output:" with its newline.
  for (int i = 6; i <= 20; ++i) expected += (i > 6 ? "\n" : "") + std::string("line") + std::to_string(i);
  EXPECT_EQ(r.text.substr(r.text.find("Last output:\n") + 13), expected);
}

TEST_F(BackgroundJobs, GrandchildHoldingThePipeDoesNotOutliveCollection) {
  // The shell exits after "bye", but the sleep has inherited the pipe's write end, so the pipe
  // would not close for 30 s. Collection has to end the group instead of waiting for the pipe,
  // hence the wait of only 5 s.
  const auto id = start("echo $$ > pid; sleep 30 & echo bye");
  const pid_t pgid = read_pid("pid");
  auto r = output(id, 5);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text,
            "[job " + std::to_string(id) + " FINISHED, exit 0] $ echo $$ > pid; sleep 30 & echo bye\nbye\n");
  EXPECT_TRUE(live_group_members(pgid).empty());
}

TEST_F(BackgroundJobs, OutputIsCappedAndTheJobRunsToItsEnd) {
  // Of the 300,000 bytes written, 200,000 are kept and the rest dropped. The pipe must still be
  // read past the cap: otherwise `tr` would block on a full pipe and the shell would never reach
  // the command that creates `finished`.
  const auto id = start("head -c 300000 /dev/zero | tr '\\0' x; echo done > finished");
  auto r = output(id, 10);
  ASSERT_TRUE(r.ok);
  const std::string header =
      "[job " + std::to_string(id) +
      " FINISHED, exit 0] $ head -c 300000 /dev/zero | tr '\\0' x; echo done > finished\n";
  EXPECT_EQ(r.text, header + std::string(200'000, 'x') + "\n[output capped]");
  EXPECT_TRUE(fs::exists(dir_.path() / "finished"));
}

TEST_F(BackgroundJobs, CharacterSplitBetweenWritesStaysWhole) {
  // Octal 303 and 251 are the bytes C3 A9, one two-byte UTF-8 character, written 0.2 s apart so
  // that they arrive in separate reads. Treating each read as complete text would damage both
  // halves.
  const auto id = start("printf '\\303'; sleep 0.2; printf '\\251\\n'");
  auto r = output(id, 5);
  EXPECT_NE(r.text.find("\n\xC3\xA9\n"), std::string::npos) << r.text;
}

TEST_F(BackgroundJobs, FinishedNotesAreHandedOutOnceAndParse) {
  const auto id = start("exit 7");
  auto other_run = spawn_background_job(dir_.path(), dir_.path(), "someone-else", "true", std::nullopt);
  std::vector<std::string> notes;
  for (int i = 0; i < 100 && notes.empty(); ++i) {
    // The call hands out a note once, so the loop must keep the first non-empty result. The job
    // under the other key shares the project and ends quickly too, but must not add a second note.
    notes = drain_finished_jobs(dir_.path(), ctx_.run_id);
    if (notes.empty()) std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "[background job " + std::to_string(id) +
                          " finished, exit 7, after 0s] $ exit 7 — collect "
                          "its output with BashOutput {\"job_id\": " +
                          std::to_string(id) + "}.");
  // The parser has to take back exactly the text produced above, so a change to the note's wording
  // needs both sides changed together.
  auto parsed = parse_job_finished_notice(notes[0]);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->id, id);
  EXPECT_EQ(parsed->exit_code, 7);
  EXPECT_EQ(parsed->command, "exit 7");
  EXPECT_TRUE(drain_finished_jobs(dir_.path(), ctx_.run_id).empty());
  // Still collectable after the note.
  EXPECT_TRUE(output(id).ok);
  ASSERT_TRUE(other_run.has_value());
}

TEST_F(BackgroundJobs, SummariesMaskSecretsAndTrackState) {
  // The sleep keeps the job alive, so the state is still Running when the tail is checked. The
  // secret stands in the command as well as in the output, and both have to be masked.
  const auto id = start("echo OPENAI_API_KEY=sk-abcdefghijklmnopqrstuvwx; sleep 30");
  std::vector<BackgroundJobSummary> s;
  for (int i = 0; i < 100; ++i) {
    s = list_background_jobs(dir_.path());
    if (!s.empty() && !s[0].tail.empty()) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].id, id);
  EXPECT_EQ(s[0].tail, "OPENAI_API_KEY=[REDACTED]");
  EXPECT_EQ(s[0].command.find("sk-abc"), std::string::npos);
  EXPECT_EQ(s[0].state, JobState::Running);
  EXPECT_EQ(s[0].tool_label, "call-1");
  EXPECT_EQ(s[0].run_id, ctx_.run_id);
  EXPECT_FALSE(s[0].readiness.has_value());
  EXPECT_TRUE(has_running_background_job(dir_.path(), ctx_.run_id));
  EXPECT_FALSE(has_running_background_job(dir_.path(), "other-run"));
}

TEST_F(BackgroundJobs, AJobIsListedFinishedOnlyWithItsLastOutput) {
  // The leader exits at once; a child it left writes on the same pipe a
  // moment later, well inside the final drain's time.
  const auto id = start("(sleep 0.3; echo late) & echo early");
  std::vector<BackgroundJobSummary> s;
  for (int i = 0; i < 200; ++i) {
    s = list_background_jobs(dir_.path());
    if (!s.empty() && s[0].state != JobState::Running) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].id, id);
  ASSERT_EQ(s[0].state, JobState::Exited);
  EXPECT_EQ(s[0].exit_code, 0);
  EXPECT_EQ(s[0].tail, "early\nlate");
}

TEST_F(BackgroundJobs, SignalledJobEndsWithoutACode) {
  // The shell kills itself, so there is a signal but no exit code, and the header shows a question
  // mark in its place.
  const auto id = start("kill -KILL $$");
  auto r = output(id, 5);
  EXPECT_EQ(r.text.substr(0, r.text.find(']') + 1), "[job " + std::to_string(id) + " FINISHED, exit ?]");
}

TEST_F(BackgroundJobs, ReadinessRedirectCountsAsReady) {
  testing::LoopbackHttpServer server;
  // The job is only a sleep and serves nothing; the test's own server answers the probe. This
  // separates the readiness rule from the command: a 302 is enough, no 200 is needed.
  server.route("GET", "/", testing::ScriptedResponse::redirect(302, "/elsewhere"));
  auto r = start_background_command(dir_.path(), dir_.path(), ctx_.run_id, "sleep 30", std::nullopt,
                                    ReadinessRequest{server.url("/"), 5}, ctx_.cancel.get());
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_NE(r.text.find(" READY after 0s] $ sleep 30\n" + server.url("/") + " responded successfully."),
            std::string::npos)
      << r.text;
  auto s = list_background_jobs(dir_.path());
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].readiness, "ready");
  EXPECT_EQ(s[0].readiness_url, server.url("/"));
  // A ready dev server does not keep the run waiting.
  EXPECT_FALSE(has_running_background_job(dir_.path(), ctx_.run_id));
}

TEST_F(BackgroundJobs, ReadinessTimesOutWithoutKilling) {
  testing::LoopbackHttpServer server;
  // The server does answer, but a 404 does not count as ready, so the wait runs its full second.
  // The call still succeeds, and unlike a ready job this one continues to count as running for its
  // conversation.
  server.route("GET", "/", testing::ScriptedResponse::text(404, "no"));
  auto r = start_background_command(dir_.path(), dir_.path(), ctx_.run_id, "sleep 30", std::nullopt,
                                    ReadinessRequest{server.url("/"), 1}, ctx_.cancel.get());
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.text.find(" not ready after 1s] $ sleep 30\nThe job is still running and was NOT killed."),
            std::string::npos)
      << r.text;
  auto s = list_background_jobs(dir_.path());
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].readiness, "timed out");
  EXPECT_EQ(s[0].state, JobState::Running);
  EXPECT_TRUE(has_running_background_job(dir_.path(), ctx_.run_id));
}

TEST_F(BackgroundJobs, ReadinessReportsAnEarlyExit) {
  testing::LoopbackHttpServer server;
  server.route("GET", "/", testing::ScriptedResponse::text(503, "starting"));
  // The shell leaves with 4 while its sleep lives on in the group. The exit ends the wait long
  // before the 5 s limit, and the call is still a success, as the early exit is its answer.
  auto r = start_background_command(dir_.path(), dir_.path(), ctx_.run_id, "echo $$ > pid; sleep 30 & exit 4",
                                    std::nullopt, ReadinessRequest{server.url("/"), 5}, ctx_.cancel.get());
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.text.find(" exited before becoming ready, exit 4] $ "), std::string::npos) << r.text;
  // What it left behind does not hold on to the port it was setting up.
  EXPECT_TRUE(live_group_members(read_pid("pid")).empty());
}

TEST_F(BackgroundJobs, ReadinessWaitStopsOnCancel) {
  testing::LoopbackHttpServer server;
  server.route("GET", "/", testing::ScriptedResponse::text(404, "no"));
  // Sets the flag from a second thread, because the call below blocks this one for up to 60 s. The
  // flag is atomic, so both threads may touch it.
  std::thread canceller([this] {
    std::this_thread::sleep_for(milliseconds(200));
    *ctx_.cancel = true;
  });
  auto r = start_background_command(dir_.path(), dir_.path(), ctx_.run_id, "sleep 30", std::nullopt,
                                    ReadinessRequest{server.url("/"), 60}, ctx_.cancel.get());
  // Joined before the checks: destroying a thread that is still joinable would end the whole test
  // program.
  canceller.join();
  // The job started, but the stopped call did not see it ready.
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text.find(" readiness wait cancelled] The service may still be running"), std::string::npos);
}

TEST(JobListSignature, RowsAsSpecified) {
  BackgroundJobRow a;
  a.id = 3;
  a.running = true;
  a.command = "npm run dev";
  a.readiness = "ready";
  BackgroundJobRow b;
  b.id = 4;
  b.command = "cargo test";
  b.exit = 101;
  BackgroundJobRow c;
  c.id = 5;
  c.command = "a:b\nc";
  c.awaits_active_session = true;
  c.elapsed_secs = 99;
  // The three rows cover a running job with a readiness label, a finished one with an exit code,
  // and a command containing the separators themselves. Colon and newline go in unescaped, so the
  // text serves for comparison and cannot be split back reliably. The 99 elapsed seconds do not
  // appear, so passing time alone leaves the signature unchanged.
  const std::vector<BackgroundJobRow> rows = {a, b, c};
  EXPECT_EQ(job_list_signature(rows),
            "3:1:npm run dev:None:ready:0\n4:0:cargo test:Some(101)::0\n5:0:a:b\nc:None::1");
  EXPECT_EQ(job_list_signature({}), "");
}

TEST(JobNotice, RejectsOtherShapes) {
  EXPECT_FALSE(parse_job_finished_notice("[background job 3 started] $ x").has_value());
  EXPECT_FALSE(parse_job_finished_notice("[background job x finished, exit 1, after 2s] $ y").has_value());
  // The command contains the same dash and "collect" that follow the command in a note. Cutting at
  // the first such spot would return just "a"; the whole command has to survive, along with the
  // missing exit code and the 12 seconds.
  auto odd = parse_job_finished_notice(format_job_finished_notice(9, std::nullopt, 12, "a — collect b"));
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->command, "a — collect b");
  EXPECT_FALSE(odd->exit_code.has_value());
  EXPECT_EQ(odd->seconds, 12u);
}

// What a background job changed in its repository counts for its
// conversation once the job is over: found against the job's own look at
// the checkout before it started, taken once, by that conversation only.
TEST(BackgroundJobChanges, AJobThatIsOverNamesTheFilesItChangedOnce) {
  testing::GitTestRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.write("dirty.txt", "operator\n");
  repo.commit_all("start");
  // Changed before any job starts: nobody's job changed it.
  repo.write("dirty.txt", "the operator's edit\n");
  struct Case {
    const char* name;
    std::string command;
    std::vector<std::string> changed;
  };
  // The cases share one repository and what they write stays there, so `late.txt` and the edited
  // `a.txt` are already part of the next job's baseline. That is why an expected list names only
  // its own job's files. The last case commits its file, which leaves nothing uncommitted, yet the
  // file still counts against the look taken at the start.
  const std::vector<Case> cases{
      {"a file written after a pause", "sleep 0.2; echo late > late.txt", {"late.txt"}},
      {"an edit to a committed file", "printf 'b\\n' >> a.txt", {"a.txt"}},
      {"a file changed and put back", "cp b.txt keep && echo x >> b.txt && mv keep b.txt", {}},
      {"nothing written", "true", {}},
      {"a file it committed", "echo d > d.md && git add d.md && git -c user.name=t -c user.email=t@t commit -q -m d",
       {"d.md"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A key per case keeps an earlier case's job from being taken together with this one.
    const std::string conversation = "conv-changes-" + std::to_string(++n);
    auto id = spawn_background_job(repo.path(), repo.path(), conversation, c.command, std::nullopt);
    ASSERT_TRUE(id.has_value()) << c.name;
    // Still running or not yet heard of: nothing to take.
    EXPECT_TRUE(take_job_changed_files(repo.path(), conversation).empty()) << c.name;
    std::vector<std::string> notes;
    for (int i = 0; i < 250 && notes.empty(); ++i) {
      // Receiving the note is what makes the job count as over here, so the changes can be taken
      // only after this loop, which allows about 5 s.
      notes = drain_finished_jobs(repo.path(), conversation);
      if (notes.empty()) std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_EQ(notes.size(), 1u) << c.name;
    // Asking under the wrong key must also leave the record in place: the next line still has to
    // get the full list.
    EXPECT_TRUE(take_job_changed_files(repo.path(), "another-conversation").empty()) << c.name;
    EXPECT_EQ(take_job_changed_files(repo.path(), conversation), c.changed) << c.name;
    EXPECT_TRUE(take_job_changed_files(repo.path(), conversation).empty()) << c.name << ": taken once";
    (void)remove_finished_background_job(repo.path(), *id);
  }
}

TEST(BackgroundJobChanges, ACollectedOrKilledJobNamesWhatItChanged) {
  testing::GitTestRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("start");
  ShellToolContext ctx;
  // The key is left unset, because `BashOutput` finds jobs by workspace and not by conversation.
  ctx.workspace_root = repo.path();
  ctx.project_root = repo.path();
  ctx.cancel = std::make_shared<std::atomic<bool>>(false);

  auto collected = spawn_background_job(repo.path(), repo.path(), "conv-collected",
                                        "sleep 0.2; echo out > collected.txt", std::nullopt);
  ASSERT_TRUE(collected.has_value());
  const ShellToolResult done = bash_output_tool(Json{{"job_id", *collected}, {"wait_seconds", 10}}, ctx);
  ASSERT_NE(done.text.find("FINISHED"), std::string::npos) << done.text;
  // The job has already left the table through the collecting read, so its changes must stay
  // available beyond that.
  EXPECT_EQ(take_job_changed_files(repo.path(), "conv-collected"), std::vector<std::string>{"collected.txt"});

  auto killed = spawn_background_job(repo.path(), repo.path(), "conv-killed",
                                     "echo early > early.txt; sleep 30", std::nullopt);
  ASSERT_TRUE(killed.has_value());
  // Waits up to about 5 s for the file, since a kill sent sooner could end the shell before it
  // wrote anything.
  for (int i = 0; i < 250 && !fs::exists(repo.path() / "early.txt"); ++i)
    std::this_thread::sleep_for(milliseconds(20));
  ASSERT_TRUE(kill_background_job(*killed, JobScope{std::nullopt, repo.path()}).ok);
  EXPECT_EQ(take_job_changed_files(repo.path(), "conv-killed"), std::vector<std::string>{"early.txt"});

  // Outside a repository a job has no look to compare with.
  testing::TempDir plain;
  auto outside = spawn_background_job(plain.path(), plain.path(), "conv-plain", "echo x > x.txt", std::nullopt);
  ASSERT_TRUE(outside.has_value());
  // The copy points at the plain folder, as `BashOutput` would not find the job from the
  // repository's workspace.
  ShellToolContext plain_ctx = ctx;
  plain_ctx.workspace_root = plain.path();
  plain_ctx.project_root = plain.path();
  ASSERT_NE(bash_output_tool(Json{{"job_id", *outside}, {"wait_seconds", 10}}, plain_ctx).text.find("FINISHED"),
            std::string::npos);
  // `x.txt` was written, but with no checkout state from before the start there is no baseline,
  // and the result is empty rather than a list of the folder's files.
  EXPECT_TRUE(take_job_changed_files(plain.path(), "conv-plain").empty());
}

}  // namespace
}  // namespace mossvane
