/*
 * Checks the path helpers on literal input and the index job against scripted git answers and real
 * repositories. A job test pairs a TestGate, which replaces real waiting with a clock moved by
 * hand, with a JobRun, which supplies the generation, the cancel flag and the result channel. The
 * job body is called directly on the test's thread, so its result, if there is one, is already in
 * the channel when the call returns. The staleness tests change the flag or the generation from
 * hooks that fire while the job sleeps or is about to run git.
 */
#include "file_index/file_index.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <mutex>

#include "git_repo.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::git_output;
using testing::GitTestRepo;
using testing::RecordingGitRunner;
using testing::ScriptedGitRunner;

class TestClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return seconds.load(); }
  std::atomic<double> seconds{100.0};
};

// A gate of the test's own: its clock moves only when the gate sleeps.
struct TestGate {
  // The order of the members matters: `activity` is built from `clock`, and `gate` from both, so
  // they must be declared, and thus constructed, before it.
  TestClock clock;
  OperatorActivity activity{clock};
  std::function<void()> on_sleep;
  QuietPointGate gate{activity, clock, [this](std::chrono::milliseconds ms) {
                        // Time moves before the hook runs, so activity noted in `on_sleep` carries
                        // the new time. A sleep of 12 ms adds 0.012 seconds.
                        clock.seconds = clock.seconds.load() + ms.count() / 1000.0;
                        if (on_sleep) on_sleep();
                      }};
};

// Runs git for real and calls `before` ahead of every run.
class HookedGitRunner final : public GitRunner {
 public:
  GitOutput run(const GitRequest& request) override {
    if (before) before(request);
    return real.run(request);
  }
  // Does nothing, like the function handed to `real`, so that waits asked of either cost the test
  // no time.
  void sleep(std::chrono::milliseconds) override {}
  std::function<void(const GitRequest&)> before;
  ProcessGitRunner real{[](std::chrono::milliseconds) {}};
};

// The parts one job needs from its requester. The handle starts at 1 and the job is made with
// generation 1, so the job is current until a test stores another number or raises `cancel`. The
// waker is null, which the job accepts by asking for no repaint.
struct JobRun {
  std::shared_ptr<std::atomic<std::uint64_t>> handle = std::make_shared<std::atomic<std::uint64_t>>(1);
  JobCancel cancel = make_job_cancel();
  Channel<FileIndexMessage> channel = make_channel<FileIndexMessage>();

  FileIndexJob job(const fs::path& workspace) {
    return FileIndexJob{workspace, 1, handle, cancel, channel.sender, nullptr};
  }
  // Takes the waiting message out of the channel without blocking. None means that the job sent
  // nothing, which is what the staleness tests look for.
  std::optional<FileIndexMessage> take() {
    auto got = channel.receiver.try_recv();
    if (!got.has_message()) return std::nullopt;
    return std::move(*got.value);
  }
};

std::vector<std::string> rel_paths(const FileIndexMessage& m) {
  std::vector<std::string> out;
  for (const FileIndexEntry& e : entries_of(m.entries)) out.push_back(e.rel_path);
  return out;
}

TEST(FileIndexPaths, PiecesAreNormalisedOrSkipped) {
  struct Row {
    const char* piece;
    std::optional<std::string> kept;
  };
  const std::vector<Row> rows = {
      {"./a.txt", "a.txt"},     {"a\\b.txt", "a/b.txt"}, {"../x", std::nullopt}, {"/abs", std::nullopt},
      {"a/../b", std::nullopt}, {"././a", "a"},          {"", std::nullopt},     {"./", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(normalized_index_path(row.piece), row.kept) << row.piece;

  // The length is given because a constructor that takes only the pointer would stop at the first
  // NUL. The five pieces with their terminators take 8 + 8 + 5 + 5 + 7 = 33 bytes, and two of them
  // are kept.
  const std::string listing = std::string("./a.txt\0a\\b.txt\0../x\0/abs\0a/../b\0", 33);
  const auto entries = file_index_entries(listing, "/top");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].rel_path, "a.txt");
  EXPECT_EQ(entries[1].rel_path, "a/b.txt");
  EXPECT_EQ(entries[1].abs_path, fs::path("/top/a/b.txt"));
}

TEST(FileIndexPaths, PreparedFormsAndUniqueNames) {
  const FileIndexEntry e = make_file_index_entry("Docs/Read_Me-Now.md", "/top");
  EXPECT_EQ(e.lower, "docs/read_me-now.md");
  // The slash stays, so folder borders can still be seen in the compact form.
  EXPECT_EQ(e.compact, "docs/readmenowmd");
  const std::vector<FileIndexEntry> entries = {make_file_index_entry("README.md", "/t"),
                                               make_file_index_entry("docs/main.rs", "/t"),
                                               make_file_index_entry("src/Main.rs", "/t")};
  // "main.rs" occurs twice once the case is dropped, so neither path is listed. The key for the
  // readme is lower-cased while its value keeps the original spelling.
  EXPECT_EQ(file_index_unique_names(entries),
            (std::map<std::string, std::string>{{"readme.md", "README.md"}}));
}

TEST(FileIndexJob, OutsideARepositoryGitsOwnMessageOrTheFixedTexts) {
  testing::TempDir plain;
  TestGate gate;
  JobRun run;
  run_file_index_job(run.job(plain.path()), gate.gate);
  auto m = run.take();
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->error);
  EXPECT_NE(m->error->find("not a git repository"), std::string::npos) << *m->error;
  EXPECT_EQ(m->error->find('\n'), std::string::npos) << "trimmed";
  EXPECT_TRUE(entries_of(m->entries).empty());

  // git says nothing: the fixed text of whichever command failed.
  for (const bool first : {true, false}) {
    ScriptedGitRunner git;
    // In the second round the top-folder query is scripted to succeed, so that the failure falls
    // on the listing.
    if (!first) git.push(git_output(0, "/repo\n", ""));
    // The two spaces are trimmed to nothing, which makes the job use its fixed text.
    git.push(git_output(first ? 128 : 1, "", "  "));
    JobRun r;
    run_file_index_job(r.job("/repo"), gate.gate, git);
    auto got = r.take();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error, first ? kNotAGitRepository : kLsFilesFailed);
    // One request in the first round shows that a failed top-folder query ends the work before any
    // listing.
    EXPECT_EQ(git.requests.size(), first ? 1u : 2u);
  }
}

TEST(FileIndexJob, ASubFolderWorkspaceListsTheWholeRepositoryUnderItsTop) {
  GitTestRepo repo;
  repo.write("sub/inner.txt", "x");
  repo.write("top.txt", "y");
  repo.write("untracked.txt", "z");
  // "untracked.txt" is left out on purpose: it lies in the folder but must not show up in the
  // result.
  repo.git({"add", "sub/inner.txt", "top.txt"});
  repo.git({"commit", "-q", "-m", "files"});
  TestGate gate;
  JobRun run;
  RecordingGitRunner git;
  run_file_index_job(run.job(repo / "sub"), gate.gate, git);
  auto m = run.take();
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->error) << *m->error;
  // The message names the folder the job was given, even though the entries hang below the
  // repository's top.
  EXPECT_EQ(m->root, repo / "sub");
  ASSERT_EQ(rel_paths(*m), (std::vector<std::string>{"README.md", "sub/inner.txt", "top.txt"}));
  // Both sides are made canonical, since the temporary folder may be reached through a symbolic
  // link and git may report the resolved path.
  const fs::path top = fs::canonical(repo.path());
  EXPECT_EQ(fs::canonical(entries_of(m->entries)[2].abs_path), top / "top.txt");

  // Both queries carry the read-only flags, so no hook or fsmonitor of the
  // repository's config runs.
  const auto calls = git.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& args : calls) {
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
              (std::vector<std::string>{"-c", "core.fsmonitor=", "-c", "core.hooksPath=/dev/null",
                                        "--no-optional-locks"}));
  }
  EXPECT_EQ(calls[0].back(), "--show-toplevel");
  EXPECT_EQ(std::vector<std::string>(calls[1].end() - 4, calls[1].end()),
            (std::vector<std::string>{"ls-files", "-z", "--cached", "--full-name"}));
}

TEST(FileIndexJob, AnUnmergedPathIsListedOnce) {
  GitTestRepo repo;
  repo.write("a.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("a.txt", "theirs\n");
  repo.commit_all("theirs");
  repo.git({"checkout", "-q", "main"});
  repo.write("a.txt", "ours\n");
  repo.commit_all("ours");
  // Both branches changed the same line, so the merge has to fail and leave "a.txt" in the index
  // at stages 1, 2 and 3, which a plain listing prints three times.
  EXPECT_NE(repo.try_git({"merge", "-q", "other"}).code, 0);
  // Makes sure the conflict is really there; without it the path would be listed once anyway and
  // the test would prove nothing.
  ASSERT_NE(repo.git({"ls-files", "--stage"}).find(" 3\ta.txt"), std::string::npos) << "no conflict made";
  TestGate gate;
  JobRun run;
  run_file_index_job(run.job(repo.path()), gate.gate);
  auto m = run.take();
  ASSERT_TRUE(m);
  EXPECT_EQ(rel_paths(*m), (std::vector<std::string>{"README.md", "a.txt"}));
}

TEST(FileIndexJob, AListingPastTheLimitKeepsTheFirstTwentyThousand) {
  GitTestRepo repo;
  // One stored blob serves all the index entries, so no file has to be written for them.
  const std::string blob = trim_ascii(repo.git({"hash-object", "-w", "README.md"}));
  std::string info;
  // The padding to five digits makes byte order agree with number order, which the checks on the
  // last path rely on.
  for (int i = 0; i < 20'005; ++i) info += fmt::format("100644 {} 0\tf/{:05}.txt\n", blob, i);
  GitRequest request;
  request.args = {"update-index", "--index-info"};
  request.folder = repo.path();
  request.stdin_bytes = info;
  ASSERT_EQ(run_git(request).code, 0);
  TestGate gate;
  JobRun run;
  run_file_index_job(run.job(repo.path()), gate.gate);
  auto m = run.take();
  ASSERT_TRUE(m);
  const auto paths = rel_paths(*m);
  ASSERT_EQ(paths.size(), kMaxIndexedFiles);
  // git lists in byte order ("README.md" first), so the cut drops the last
  // five numbered files.
  EXPECT_EQ(paths.front(), "README.md");
  EXPECT_EQ(paths[1], "f/00000.txt");
  // "README.md" takes one of the 20,000 places, which leaves 19,999 for the numbers 00000 to
  // 19998.
  EXPECT_EQ(paths.back(), "f/19998.txt");
}

TEST(FileIndexJob, AJobStaleWhileWaitingRunsNoGitAndSendsNothing) {
  TestGate gate;
  gate.activity.note();  // the operator is busy: the gate holds
  JobRun run;
  ScriptedGitRunner git;
  int sleeps = 0;
  // Noting activity after each sleep means the quiet time is never reached, so the cancel flag is
  // the only way out of the wait.
  gate.on_sleep = [&] {
    if (++sleeps == 3) run.cancel->store(true);  // a newer request started
    gate.activity.note();
  };
  run_file_index_job(run.job("/repo"), gate.gate, git);
  // Exactly three sleeps show that the gate sees the flag right after the sleep that raised it.
  EXPECT_EQ(sleeps, 3);
  EXPECT_TRUE(git.requests.empty());
  EXPECT_FALSE(run.take());
  EXPECT_EQ(gate.gate.running(), 0u);
}

TEST(FileIndexJob, AJobStaleAfterWorkingSendsNothingAndGivesItsPlaceBack) {
  GitTestRepo repo;
  TestGate gate;
  JobRun run;
  HookedGitRunner git;
  git.before = [&](const GitRequest& r) {
    // The generation moves on just before the second query. Git still runs and succeeds, so it is
    // the last check before sending that must drop the result.
    if (std::find(r.args.begin(), r.args.end(), "ls-files") != r.args.end()) run.handle->store(2);
  };
  run_file_index_job(run.job(repo.path()), gate.gate, git);
  EXPECT_FALSE(run.take());
  EXPECT_EQ(gate.gate.running(), 0u);
}

TEST(FileIndexJob, GitWaitsUntilTheOperatorHasBeenQuietFor180Ms) {
  GitTestRepo repo;
  TestGate gate;
  gate.activity.note();
  // Read straight after the activity is noted; the clock stands still between the two, so this is
  // the time of the last input.
  const double input_at = gate.clock.seconds.load();
  std::vector<double> git_at;
  HookedGitRunner git;
  git.before = [&](const GitRequest&) { git_at.push_back(gate.clock.seconds.load()); };
  JobRun run;
  run_file_index_job(run.job(repo.path()), gate.gate, git);
  // Checked first because the lines below index `git_at`.
  ASSERT_EQ(git_at.size(), 2u);
  // The tiny allowance covers rounding in the sums of sleep times. Fifteen sleeps of 12 ms make
  // exactly 180 ms; if rounding falls just short, a sixteenth gives 192 ms, still under the upper
  // limit of 193 ms.
  EXPECT_GE(git_at[0] - input_at, 0.180 - 1e-9);
  EXPECT_LT(git_at[0] - input_at, 0.180 + 0.013) << "looks again every 12 ms";
  auto m = run.take();
  ASSERT_TRUE(m);
  EXPECT_EQ(rel_paths(*m), (std::vector<std::string>{"README.md"}));
}

}  // namespace
}  // namespace mossvane
