// The source control panel against real repositories: folded status
// reads, stale and foreign results, the path verbs run at the repository's
// top folder, deletes that never leave it, branches, commits, and the
// leftover campaign worktrees.
#include "source_control/source_control.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "brain/campaign.hpp"
#include "config_sandbox.hpp"
#include "git_repo.hpp"
#include "source_control/review_notes.hpp"
#include "source_control/scm_test_support.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::ScmPanel;
using testing::SentMessages;
using testing::TempDir;

// Reads on the calling thread, so a test gets a snapshot without going through the panel's jobs:
// `started()` doesn't move. The shared const form is what the state and `StatusLoaded` hold, so
// the result can be installed or sent as it is.
std::shared_ptr<const GitStatusSnapshot> snapshot_of(const fs::path& folder) {
  return std::make_shared<const GitStatusSnapshot>(read_git_status(folder));
}

// Both halves matter. A snapshot stays installed while a later read runs, so `status` alone would
// end a wait too early, and `status_running` alone is also false before anything has been read.
bool status_idle(const SourceControlState& s) { return s.status && !s.status_running; }

TEST(ScmStatusReads, TenRefreshesDuringAReadGiveExactlyOneMore) {
  GitTestRepo repo;
  ScmPanel p;
  p.state.workspace_root = repo.path();
  refresh_git_status(p.state, p.services);
  ASSERT_TRUE(p.state.status_running);
  // While a read is out, a request only sets `status_wanted`. The flag holds no count, so ten
  // requests weigh the same as one.
  for (int i = 0; i < 10; ++i) refresh_git_status(p.state, p.services);
  EXPECT_EQ(p.started(), 1) << "no second read while one runs";
  EXPECT_TRUE(p.state.status_wanted);
  // Applying the first result also starts the wanted read, so `status_running` is true again by
  // the time the condition is checked. The wait therefore ends at the second read, not the first.
  ASSERT_TRUE(p.apply_until([&] { return status_idle(p.state); }));
  EXPECT_EQ(p.started(), 2) << "the ten requests cost one further read";
  EXPECT_FALSE(p.state.status_wanted);
  EXPECT_EQ(p.state.status->branch, "main");
}

TEST(ScmStatusReads, AStaleResultIsDroppedAndTheReadStillRuns) {
  GitTestRepo repo;
  ScmPanel p;
  p.state.workspace_root = repo.path();
  // Called directly, `start_status_read` skips the folding in `refresh_git_status`, so two reads
  // really are out together. Each start moves the generation on by one, which makes `current` the
  // second read's number and `current - 1` the first's.
  start_status_read(p.state, p.services);
  start_status_read(p.state, p.services);
  const std::uint64_t current = p.state.status_generation->load();
  // A result of the first read arrives after the second began.
  run_scm_worker_ops(p.state, p.services,
                     scm_message(scm::StatusLoaded{repo.path(), snapshot_of(repo.path()), current - 1}));
  EXPECT_FALSE(p.state.status) << "the older read's snapshot is not installed";
  EXPECT_TRUE(p.state.status_running) << "the newer read is still out";
  // A result for another folder is dropped too.
  TempDir other;
  // The generation is the right one here, and even the snapshot is of the right repository. Only
  // the folder named in the message differs, so only the folder check can reject it.
  run_scm_worker_ops(p.state, p.services,
                     scm_message(scm::StatusLoaded{other.path(), snapshot_of(repo.path()), current}));
  EXPECT_FALSE(p.state.status);
  ASSERT_TRUE(p.apply_until([&] { return status_idle(p.state); }));
  EXPECT_TRUE(p.state.status->is_repo);
}

TEST(ScmStatusReads, SwitchingWorkspaceMidReadShowsTheNewOne) {
  GitTestRepo first;
  GitTestRepo second;
  // The first repository stays on `main`, so the branch name alone tells which workspace a
  // snapshot came from.
  second.git({"checkout", "-b", "second-branch"});
  ScmPanel p;
  start_source_control(p.state, p.services, first.path());
  const std::uint64_t first_epoch = p.state.watcher_epoch;
  start_source_control(p.state, p.services, second.path());
  EXPECT_EQ(p.state.watcher_epoch, first_epoch + 1);
  // Opening a workspace starts a status read, a watcher and a leftover scan. The wait covers all
  // three, because the watcher check below would otherwise race with a watcher that is still
  // starting.
  ASSERT_TRUE(p.apply_until(
      [&] { return status_idle(p.state) && !p.state.watcher_starting && !p.state.leftover_scan_running; }));
  EXPECT_EQ(p.state.status->branch, "second-branch");
  // `fs::equivalent` compares the folders themselves, not their spelling, so a temporary folder
  // reached through a link still matches.
  EXPECT_TRUE(fs::equivalent(p.state.status->repo_root, second.path()));
  ASSERT_TRUE(p.state.watcher) << "the new workspace's watcher is the one installed";
  EXPECT_FALSE(p.state.error) << p.state.error.value_or("");
}

TEST(ScmStatusReads, OpeningAWorkspaceClearsWhatBelongedToTheLastOne) {
  ScmPanel p;
  SourceControlState& s = p.state;
  s.status = snapshot_of(fs::temp_directory_path());
  s.status_running = s.status_wanted = s.leftover_scan_running = s.leftover_scan_wanted = true;
  s.log_loading = s.log_wanted = true;
  // An engaged optional holding nothing is enough: the check below asks whether `graph_rows` is
  // set, not whether it has rows.
  s.graph_rows.emplace();
  s.expanded_commit = "abc";
  s.shortstat_cache["abc"] = CommitStat{};
  s.commit_files_cache["abc"] = CommitFilesLoading{};
  s.diff_cache[DiffCacheKey{}] = DiffLoading{};
  s.diff_recency.push_back(DiffCacheKey{});
  s.diff_key = DiffCacheKey{};
  s.remote_web_url = "https://example.invalid/x";
  s.impact_report.emplace();
  s.impact_pending = s.impact_details_open = true;
  s.avatar_cache["a@b"] = AvatarState{};
  // Both counters are read beforehand because moving them on is what makes results still on their
  // way from the last workspace out of date. The checks ask only for an increase, not for a
  // particular step.
  const std::uint64_t status_generation = s.status_generation->load();
  const std::uint64_t list_generation = s.list_generation->load();
  // This takes no services, so it can't start a job. It only resets the state, and so the running
  // flags must end false even though they were true a moment ago. `start_source_control` is the
  // call that also begins the reads.
  point_source_control_at(s, "/somewhere/else");
  EXPECT_EQ(s.workspace_root, fs::path("/somewhere/else"));
  EXPECT_GT(s.status_generation->load(), status_generation);
  EXPECT_GT(s.list_generation->load(), list_generation);
  EXPECT_FALSE(s.status_running || s.status_wanted || s.leftover_scan_running || s.leftover_scan_wanted);
  EXPECT_FALSE(s.log_loading || s.log_wanted || s.impact_pending || s.impact_details_open);
  EXPECT_FALSE(s.graph_rows || s.expanded_commit || s.diff_key || s.remote_web_url || s.impact_report);
  EXPECT_TRUE(s.shortstat_cache.empty() && s.commit_files_cache.empty() && s.diff_cache.empty() &&
              s.diff_recency.empty());
  EXPECT_EQ(s.avatar_cache.size(), 1u) << "avatars are kept across workspaces";
  // The flag is already up although no watcher job has been started by this call.
  EXPECT_TRUE(s.watcher_starting);
}

// ---- path verbs ------------------------------------------------------------------

// A repository whose workspace is a folder below its top, with files whose
// names a shell or git would read as something else.
struct BelowTheTop {
  GitTestRepo repo;
  ScmPanel panel;
  // All five files are committed with "one", then four are changed to "two". `sub/keep.txt` stays
  // as committed, so every change lies outside the workspace folder, and a verb that ran in `sub`
  // instead of the top folder would not find the names it is given.
  BelowTheTop() {
    for (const char* name : {"a b.txt", "-f", "*", "other.txt", "sub/keep.txt"}) repo.write(name, "one\n");
    repo.commit_all("files");
    for (const char* name : {"a b.txt", "-f", "*", "other.txt"}) repo.write(name, "two\n");
    panel.state.workspace_root = repo / "sub";
    // Taken after the edits, so it lists the four changed files. A test that changes the tree
    // further and needs to see it must take a new snapshot.
    panel.state.status = snapshot_of(repo / "sub");
  }
  // With `-z` git ends each name with a NUL and doesn't quote it, so names with blanks or odd
  // characters come back exactly as they are.
  std::string cached() { return repo.git({"diff", "--cached", "--name-only", "-z"}); }
  // Runs `start`, then waits for its refresh.
  void run(const std::function<void(SourceControlState&, ScmServices&)>& start) {
    start(panel.state, panel.services);
    // A job sends its `RepoChanged` last, so an error from the same job has been applied by the
    // time this returns, and the next check can rely on it. The status read that the refresh
    // starts may still be running. A failed ASSERT leaves only `run`; the calling test goes on.
    ASSERT_TRUE(panel.apply_through<scm::RepoChanged>());
    ASSERT_FALSE(panel.state.error) << *panel.state.error;
  }
};

std::string nul_list(std::initializer_list<const char*> names) {
  std::string out;
  // The NUL is added as a char because appending the literal "\0" would add nothing. The last name
  // gets one too, as in git's `-z` output: {"-f", "a b.txt"} gives 3 + 8 = 11 bytes.
  for (const char* n : names) out += std::string(n) + '\0';
  return out;
}

TEST(ScmStatusReads, ARepositorysFilterStaysOffUntilTheOperatorTrustsIt) {
  GitTestRepo repo;
  TempDir outside;
  // The marker lies outside the repository, so creating it can't itself show up as a change in the
  // status.
  const fs::path marker = outside / "filter-ran";
  repo.write(".gitattributes", "*.txt filter=evil\n");
  repo.write("notes.txt", "one\n");
  repo.git({"add", "."});
  repo.git({"commit", "-q", "-m", "notes"});
  // Defined only after the commit. Until then the attribute names a filter without a command, so
  // `git add` runs nothing and the marker can't exist before the panel's own read. The `cat`
  // passes the content on, so the filter leaves the text as it was.
  repo.git({"config", "filter.evil.clean", "touch '" + marker.string() + "'; cat"});
  repo.write("notes.txt", "one\ntwo\n");
  testing::ConfigSandbox sandbox;  // after the commits: it moves HOME, and git's identity with it
  ScmPanel p;
  start_source_control(p.state, p.services, repo.path());
  ASSERT_TRUE(p.apply_until([&] { return status_idle(p.state); }));
  EXPECT_FALSE(fs::exists(marker)) << "the window's status ran the repository's filter";
  ASSERT_TRUE(p.state.status->filters_off);
  EXPECT_EQ(p.state.status->filters_off->names, std::vector<std::string>{"evil"});
  EXPECT_TRUE(filters_question_open(p.state));

  start_trust_filters(p.state, p.services);
  // `status_idle` can already hold from the snapshot read with the filter off. Asking for
  // `filters_off` to be empty as well makes the wait last until a snapshot read after the trust is
  // installed.
  ASSERT_TRUE(p.apply_until([&] { return status_idle(p.state) && !p.state.status->filters_off; }));
  EXPECT_FALSE(filters_question_open(p.state));
  EXPECT_TRUE(fs::exists(marker)) << "once trusted, the filter is the repository's to run";
}

TEST(ScmPathVerbs, ActOnTheNamedPathsAtTheTopFolder) {
  BelowTheTop t;
  ASSERT_EQ(scm_top_folder(t.panel.state)->lexically_normal(),
            fs::canonical(t.repo.path()).lexically_normal());
  // Given to git unguarded, "-f" would be read as an option and "*" as a pattern matching every
  // path.
  t.run([](SourceControlState& s, ScmServices& sv) { start_stage_paths(s, sv, {"a b.txt", "-f", "*"}); });
  // `other.txt` is changed too but not named, so it would appear here if "*" had matched as a
  // pattern. Git lists names in byte order: "*" (0x2A), "-" (0x2D), then "a".
  EXPECT_EQ(t.cached(), nul_list({"*", "-f", "a b.txt"})) << "\"*\" is one file, not every file";

  // The same check in the other direction: as a pattern, "*" would empty the whole index, but two
  // staged names must remain.
  t.run([](SourceControlState& s, ScmServices& sv) { start_unstage_paths(s, sv, {"*"}); });
  EXPECT_EQ(t.cached(), nul_list({"-f", "a b.txt"}));

  // By now "*" is unstaged again and `other.txt` was never staged, so both edits exist only in the
  // working tree.
  t.run([](SourceControlState& s, ScmServices& sv) { start_discard_paths(s, sv, {"*", "other.txt"}); });
  EXPECT_EQ(t.repo.read("*"), "one\n");
  EXPECT_EQ(t.repo.read("other.txt"), "one\n");
  EXPECT_EQ(t.repo.read("-f"), "two\n") << "what was not named keeps its edit";
}

TEST(ScmPathVerbs, UndoRenameRestoresTheOldPath) {
  BelowTheTop t;
  // Puts the committed content back, so the renamed file is identical to the one that vanished and
  // git pairs them without depending on its similarity threshold.
  t.repo.write("a b.txt", "one\n");
  fs::rename(t.repo / "a b.txt", t.repo / "c d.txt");
  // An intent-to-add entry makes the new path known to git without staging its content. Left
  // untracked, it would be listed as a new file beside a deleted one, not as a rename.
  t.repo.git({"add", "-N", "c d.txt"});
  t.panel.state.status = snapshot_of(t.repo / "sub");
  const GitStatusEntry* renamed = nullptr;
  for (const GitStatusEntry& e : t.panel.state.status->unstaged) {
    if (e.orig_path) renamed = &e;
  }
  ASSERT_NE(renamed, nullptr) << "git shows the rename";
  // `renamed` points into the current snapshot, which the refresh after the discard may replace,
  // so the paths are copied out first. Both are needed: the old path is the one to bring back, the
  // new one is what the rename left.
  std::vector<std::string> paths{renamed->path, *renamed->orig_path};
  t.run([&](SourceControlState& s, ScmServices& sv) { start_discard_paths(s, sv, paths); });
  EXPECT_TRUE(fs::exists(t.repo / "a b.txt"));
  EXPECT_EQ(t.repo.read("a b.txt"), "one\n");
}

TEST(ScmPathVerbs, AFailingVerbShowsGitsErrorAndStillRefreshes) {
  BelowTheTop t;
  t.panel.state.notice = "Pushed 1 commit to origin/main.";
  // Called without `run`, which asserts that no error was set.
  start_stage_paths(t.panel.state, t.panel.services, {"no such file"});
  ASSERT_TRUE(t.panel.apply_through<scm::RepoChanged>());
  ASSERT_TRUE(t.panel.state.error);
  EXPECT_NE(t.panel.state.error->find("no such file"), std::string::npos) << *t.panel.state.error;
  EXPECT_FALSE(t.panel.state.notice) << "an error clears the completion notice";
  // `apply_through` stops at the `RepoChanged` message, so the read it started has not been
  // applied yet.
  EXPECT_TRUE(t.panel.state.status_running) << "the refresh started a read";
}

TEST(ScmPathVerbs, DeleteRemovesUntrackedFilesFoldersAndLinksAsLinks) {
  BelowTheTop t;
  TempDir outside;
  outside.write("keep.txt", "precious\n");
  t.repo.write("new folder/deep/x.txt", "x\n");
  t.repo.write("-f new", "x\n");
  fs::create_directory_symlink(outside.path(), t.repo / "linked dir");
  // The folder carries the trailing slash with which git lists an untracked folder; the link has
  // none, because to git it is a single entry and not a folder.
  for (const char* path : {"new folder/", "-f new", "linked dir"}) {
    t.run([&](SourceControlState& s, ScmServices& sv) { start_delete_untracked(s, sv, path); });
    // `symlink_status` looks at the link itself. A plain `exists` on the path would follow it, and
    // a link left behind with its target gone would pass as deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.repo / path))) << path;
  }
  EXPECT_EQ(outside.read("keep.txt"), "precious\n") << "a link is removed as a link";
  EXPECT_TRUE(fs::exists(t.repo / "sub/keep.txt"));
}

TEST(ScmPathVerbs, DeleteRefusesPathsThatLeaveTheRepository) {
  BelowTheTop t;
  TempDir outside;
  outside.write("victim.txt", "precious\n");
  fs::create_directory_symlink(outside.path(), t.repo / "through");
  const fs::path parent_relative = fs::relative(outside / "victim.txt", fs::canonical(t.repo.path()));
  // Each spelling gets past a simpler check. An empty path joined to the top folder is the top
  // folder; joining an absolute path discards the folder before it; "sub/../" begins inside and
  // then climbs out; "through/victim.txt" contains no ".." at all and leaves only once the link is
  // resolved.
  const std::vector<std::string> refused = {
      "",
      (outside / "victim.txt").string(),
      parent_relative.string(),
      "sub/../" + parent_relative.string(),
      "through/victim.txt",  // through a link to a folder outside
  };
  for (const std::string& path : refused) {
    SentMessages sent;
    // The job function is called directly and runs on this thread, so everything it sends is in
    // `sent` when it returns and no waiting is needed.
    delete_untracked_job(*t.panel.state.workspace_root, *scm_top_folder(t.panel.state), path, sent.send());
    // One message in all means that a refusal sends no `JobError`, only the refresh.
    ASSERT_EQ(sent.sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<scm::RepoChanged>(sent.sent[0]))
        << "the refresh follows in every case";
    EXPECT_EQ(outside.read("victim.txt"), "precious\n") << "deleted through \"" << path << "\"";
  }
}

// ---- branches and commits --------------------------------------------------------

TEST(ScmBranches, ListSwitchAndCreate) {
  GitTestRepo repo;
  repo.git({"branch", "topic"});
  ScmPanel p;
  p.state.workspace_root = repo.path();
  // A list left from earlier must be replaced, not added to.
  p.state.branches = {"stale"};
  start_branch_list(p.state, p.services);
  EXPECT_TRUE(p.state.branches_loading);
  ASSERT_TRUE(p.apply_through<scm::BranchesLoaded>());
  EXPECT_FALSE(p.state.branches_loading);
  EXPECT_EQ(p.state.branches, (std::vector<std::string>{"main", "topic"}));

  // The rows share one repository and run in order, so `head` carries over: after a refused row it
  // repeats the row before.
  struct Row {
    bool create;
    std::string name;
    std::string head;   // HEAD afterwards
    std::string error;  // the start of the banner; empty: none
  };
  // New names are trimmed before use, so " spaced " creates `spaced`, while two blanks trim to
  // nothing and are refused. "-f" is refused both as a branch to switch to and as one to create,
  // with different texts.
  const std::vector<Row> rows = {
      {false, "topic", "topic", ""},
      {false, "-f", "topic", "Can't switch to \"-f\": a branch name can't begin with \"-\"."},
      {false, "nope", "topic", "fatal: invalid reference: nope"},
      {true, " spaced ", "spaced", ""},
      {true, "  ", "spaced", "Branch name is empty."},
      {true, "-f", "spaced", "invalid branch name `-f`"},
  };
  for (const Row& row : rows) {
    SentMessages sent;
    if (row.create) {
      create_branch_job(repo.path(), row.name, sent.send());
    } else {
      switch_branch_job(repo.path(), row.name, sent.send());
    }
    const auto* error = sent.first<scm::JobError>();
    if (row.error.empty()) {
      // The streamed text is evaluated only when the check fails, which is when `error` is not
      // null, so a passing row never dereferences a null pointer.
      EXPECT_EQ(error, nullptr) << row.name << ": " << error->text;
    } else {
      ASSERT_NE(error, nullptr) << row.name;
      // `rfind` with position 0 can match only at the start, so this is a prefix test; whatever
      // follows in git's text is left open.
      EXPECT_EQ(error->text.rfind(row.error, 0), 0u) << row.name << ": " << error->text;
    }
    const auto* refresh = sent.first<scm::RepoChanged>();
    ASSERT_NE(refresh, nullptr) << row.name;
    // Holds for refused rows too: the refresh asks for the history again whether or not the branch
    // changed.
    EXPECT_TRUE(refresh->reload_history);
    EXPECT_EQ(std::holds_alternative<scm::RepoChanged>(sent.sent.back()), true) << "the refresh comes last";
    EXPECT_EQ(trim_ascii(repo.git({"rev-parse", "--abbrev-ref", "HEAD"})), row.head) << row.name;
  }
}

TEST(ScmBranches, AFailedListingEndsTheLoadingAndKeepsTheList) {
  TempDir not_a_repo;
  ScmPanel p;
  p.state.workspace_root = not_a_repo.path();
  p.state.branches = {"main"};
  start_branch_list(p.state, p.services);
  // `BranchesLoaded` arrives even when the listing failed, since it is what ends
  // `branches_loading`. The error has been applied by then, and the names already in the list are
  // not overwritten.
  ASSERT_TRUE(p.apply_through<scm::BranchesLoaded>());
  EXPECT_FALSE(p.state.branches_loading);
  EXPECT_EQ(p.state.branches, std::vector<std::string>{"main"});
  ASSERT_TRUE(p.state.error);
}

TEST(ScmCommit, BlankOkAndFailing) {
  GitTestRepo repo;
  ScmPanel p;
  p.state.workspace_root = repo.path();
  p.state.commit_message = "  \n ";
  start_commit(p.state, p.services);
  EXPECT_EQ(p.started(), 0) << "a blank message starts nothing";
  EXPECT_FALSE(p.state.commit_running);

  // Nothing staged: git's own message, and the text stays in the box.
  p.state.commit_message = "Nothing to say";
  start_commit(p.state, p.services);
  EXPECT_TRUE(p.state.commit_running);
  ASSERT_TRUE(p.apply_through<scm::RepoChanged>());
  EXPECT_FALSE(p.state.commit_running);
  ASSERT_TRUE(p.state.error);
  // The box is emptied only when a commit succeeds, so a refused message can be sent again without
  // retyping.
  EXPECT_EQ(p.state.commit_message, "Nothing to say");

  repo.write("new.txt", "n\n");
  repo.git({"add", "new.txt"});
  p.state.commit_message = "  Add the new file  ";
  // The error from the failed attempt is still in the state here, which is what gives the next
  // check something to prove.
  start_commit(p.state, p.services);
  EXPECT_FALSE(p.state.error) << "starting a commit clears the banner";
  ASSERT_TRUE(p.apply_through<scm::RepoChanged>());
  EXPECT_FALSE(p.state.error) << p.state.error.value_or("");
  EXPECT_TRUE(p.state.commit_message.empty());
  EXPECT_EQ(trim_ascii(repo.git({"log", "-1", "--format=%s"})), "Add the new file");
}

// After a commit the pane follows it: the committed file's staged diff and
// its notes go, notes on work still waiting stay, and the pane is back on
// the list of changes.
TEST(ScmCommit, ThePaneFollowsTheCommit) {
  GitTestRepo repo;
  repo.write("README.md", "# Project\nmore\n");
  // Left out of the index, so the commit doesn't take it and its note has a change to belong to
  // afterwards.
  repo.write("other.txt", "still changing\n");
  repo.git({"add", "README.md"});
  ScmPanel p;
  p.state.workspace_root = repo.path();
  refresh_git_status(p.state, p.services);
  ASSERT_TRUE(p.apply_until([&] { return status_idle(p.state); }));
  open_change_review_file(p.state, p.services, "README.md", true);
  // The keys include whether the note is on the staged side, so staged and unstaged notes on one
  // path are separate entries, and the commit can drop one without the other.
  p.state.file_review_notes[file_note_key(true, "README.md")] =
      ReviewNote{"tighten the title", ReviewMark::Rejected};
  p.state.hunk_review_notes[hunk_note_key(true, "README.md", "@@ -1 +1,2 @@")] =
      ReviewNote{"ok", ReviewMark::Approved};
  p.state.file_review_notes[file_note_key(false, "other.txt")] =
      ReviewNote{"keep this", ReviewMark::Commented};

  p.state.commit_message = "Say more in the README";
  start_commit(p.state, p.services);
  ASSERT_TRUE(p.apply_through<scm::RepoChanged>());
  ASSERT_FALSE(p.state.error) << *p.state.error;
  // A snapshot from before the commit is installed, so `status_idle` could hold at once.
  // Requesting a read here makes sure one is out, and the wait then ends on a status that reflects
  // the commit.
  refresh_git_status(p.state, p.services);
  ASSERT_TRUE(p.apply_until([&] { return status_idle(p.state); }));

  EXPECT_TRUE(p.state.status->staged.empty());
  EXPECT_FALSE(p.state.focus.has_value()) << p.state.focus->path;
  EXPECT_TRUE(p.state.diff_rows.empty());
  EXPECT_EQ(p.state.file_review_notes.size(), 1u);
  EXPECT_TRUE(p.state.file_review_notes.contains(file_note_key(false, "other.txt")));
  EXPECT_TRUE(p.state.hunk_review_notes.empty());
}

TEST(ScmCommit, HistoryFlagsFoldAndEndWithoutAHistoryJob) {
  GitTestRepo repo;
  ScmPanel p;
  p.state.workspace_root = repo.path();
  int loads = 0;
  // Counts the call and returns true, meaning that a load has started. It sends no result, so the
  // messages below play the job's part and decide when each load ends.
  p.services.start_commit_log = [&](SourceControlState&) { return ++loads > 0; };
  request_commit_log(p.state, p.services);
  request_commit_log(p.state, p.services);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(p.state.log_wanted);
  // A failed load ends it and honours the request made meanwhile.
  run_scm_worker_ops(p.state, p.services, scm_message(scm::LogFailed{}));
  // Ending load 1 clears `log_loading`, and the waiting request then starts load 2 and uses up
  // `log_wanted`. With nothing waiting, the `LogLoaded` that follows starts no third load.
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(p.state.log_wanted);
  EXPECT_TRUE(p.state.log_loading);
  run_scm_worker_ops(p.state, p.services, scm_message(scm::LogLoaded{}));
  EXPECT_FALSE(p.state.log_loading);
  EXPECT_EQ(loads, 2);
  // Without a history job nothing stays loading.
  p.services.start_commit_log = nullptr;
  request_commit_log(p.state, p.services);
  EXPECT_FALSE(p.state.log_loading);
}

TEST(ScmMessages, ImpactErrorsAndNotices) {
  ScmPanel p;
  // A ranking that arrives after it was dropped is discarded.
  ChangeImpactReport report;
  report.summary = "late";
  run_scm_worker_ops(p.state, p.services, scm_message(scm::ChangeImpactLoaded{report}));
  EXPECT_FALSE(p.state.impact_report);
  // `impact_pending` is what admits a ranking: the same message was discarded above while it was
  // false. Accepting it clears the flag.
  p.state.impact_pending = true;
  run_scm_worker_ops(p.state, p.services, scm_message(scm::ChangeImpactLoaded{report}));
  ASSERT_TRUE(p.state.impact_report);
  EXPECT_TRUE(p.state.impact_details_open);
  EXPECT_FALSE(p.state.impact_pending);

  p.state.notice = "done";
  run_scm_worker_ops(p.state, p.services, scm_message(scm::JobError{"first"}));
  run_scm_worker_ops(p.state, p.services, scm_message(scm::JobError{"second"}));
  EXPECT_EQ(p.state.error, "second");
  EXPECT_FALSE(p.state.notice);
}

TEST(ScmMessages, AJobThatCannotStartSaysSo) {
  ScmPanel p;
  p.state.workspace_root = fs::temp_directory_path();
  // Refuses each job, so no git command runs and the workspace needn't be a repository.
  p.services.jobs.spawn = [](PanelJobs<SourceControlState>::Job) { return false; };
  refresh_git_status(p.state, p.services);
  EXPECT_FALSE(p.state.status_running) << "nothing is in flight";
  ASSERT_TRUE(p.state.error);
  EXPECT_EQ(p.state.error->rfind("Couldn't start a background job: ", 0), 0u);
  // Cleared so that an error seen below can only come from `start_sync`.
  p.state.error.reset();
  start_sync(p.state, p.services, true);
  EXPECT_FALSE(p.state.sync_running);
  EXPECT_TRUE(p.state.error);
}

TEST(ScmChangeReview, FocusOpenClearAndClose) {
  ScmPanel p;
  int diff_requests = 0;
  bool last_force = false;
  // Records the calls instead of running a diff, so the test can count them and see the last
  // `force` value.
  p.services.request_file_diff = [&](SourceControlState&, bool force) {
    ++diff_requests;
    last_force = force;
  };
  open_change_review_file(p.state, p.services, "src/a.cpp", true);
  EXPECT_TRUE(p.state.review_open_request);
  ASSERT_TRUE(p.state.focus);
  EXPECT_EQ(*p.state.focus, (ChangeReviewFocus{"src/a.cpp", true, std::nullopt, std::nullopt}));
  EXPECT_EQ(diff_requests, 1);
  EXPECT_TRUE(last_force);
  // A new snapshot that still holds the focused file's change re-requests
  // its diff, not forced.
  GitTestRepo repo;
  repo.write("src/a.cpp", "int a;\n");
  // The focus is on the staged side, so the change must be staged for the snapshot to hold it.
  repo.git({"add", "src/a.cpp"});
  apply_git_status(p.state, p.services, snapshot_of(repo.path()));
  EXPECT_EQ(diff_requests, 2);
  EXPECT_FALSE(last_force);

  p.state.diff_rows.push_back(DiffLine{});
  p.state.scroll_request = 4;
  // Takes no services, so closing can't request a diff; it only resets the selection and leaves a
  // request for the view.
  close_change_review(p.state);
  EXPECT_TRUE(p.state.review_close_request);
  EXPECT_FALSE(p.state.review_open_request);
  EXPECT_FALSE(p.state.focus || p.state.scroll_request);
  EXPECT_TRUE(p.state.diff_rows.empty());

  // The open and close requests exclude each other: setting one withdraws the other, so the last
  // call decides even if the view has not yet taken the earlier one.
  clear_change_review_selection(p.state);
  EXPECT_TRUE(p.state.review_open_request);
  EXPECT_FALSE(p.state.review_close_request);
}

// ---- leftover campaign worktrees ------------------------------------------------------

TEST(ScmLeftovers, WorktreesOfLiveCampaignsAreNotLeftovers) {
  GitTestRepo repo;
  ASSERT_TRUE(ensure_brain_dir(repo.path()).has_value());
  Campaign live;
  live.id = "c1";
  live.status = CampaignState::Running;
  Campaign done;
  done.id = "c2";
  done.status = CampaignState::Done;
  ASSERT_TRUE(save_campaigns(repo.path(), {live, done}).has_value());
  TempDir trees;
  // Four cases: `campaign-c1` and `campaign-c1-step` both belong to the running c1, c2 is recorded
  // as done, and c3 has no record at all. Only the last two count as leftovers.
  for (const char* slug : {"campaign-c1", "campaign-c1-step", "campaign-c2", "campaign-c3"})
    repo.git({"worktree", "add", "-b", std::string("mossvane/") + slug, (trees / slug).string()});

  ScmPanel p;
  p.state.workspace_root = repo.path();
  request_leftover_scan(p.state, p.services);
  request_leftover_scan(p.state, p.services);
  EXPECT_TRUE(p.state.leftover_scan_wanted);
  ASSERT_TRUE(p.apply_until([&] { return !p.state.leftover_scan_running; }));
  EXPECT_EQ(p.started(), 2) << "the request made meanwhile cost one more scan";
  std::vector<std::string> branches;
  for (const LeftoverWorktree& w : p.state.leftover_worktrees) branches.push_back(w.branch);
  EXPECT_EQ(branches, (std::vector<std::string>{"mossvane/campaign-c2", "mossvane/campaign-c3"}));
}

TEST(ScmLeftovers, AForcedRemovalTakesADirtyWorktreeAndItsUnmergedBranch) {
  GitTestRepo repo;
  TempDir trees;
  const fs::path tree = trees / "campaign-c2";
  repo.git({"worktree", "add", "-b", "mossvane/campaign-c2", tree.string()});
  // The temporary stream closes at the end of the statement, so the text is on disk before git
  // reads the file.
  std::ofstream(tree / "work.txt") << "committed on the branch\n";
  repo.git_in(tree, {"add", "work.txt"});
  repo.git_in(tree, {"commit", "-m", "unmerged"});
  // Overwrites a tracked file. Git by default refuses to remove a worktree with changes, and to
  // delete a branch whose commits are not merged, so this setup needs force for both.
  std::ofstream(tree / "README.md") << "uncommitted\n";

  ScmPanel p;
  p.state.workspace_root = repo.path();
  p.state.leftover_pending_removal = LeftoverWorktree{tree.string(), "mossvane/campaign-c2", "c2"};
  start_leftover_removal(p.state, p.services);
  EXPECT_FALSE(p.state.leftover_pending_removal) << "the confirmation is used up";
  EXPECT_TRUE(p.state.leftover_removal_running);
  // A second confirmation while one runs starts nothing.
  p.state.leftover_pending_removal = LeftoverWorktree{tree.string(), "mossvane/campaign-c2", "c2"};
  start_leftover_removal(p.state, p.services);
  EXPECT_EQ(p.started(), 1);
  ASSERT_TRUE(p.apply_through<scm::LeftoverRemoved>());
  EXPECT_FALSE(p.state.leftover_removal_running);
  EXPECT_FALSE(p.state.error) << p.state.error.value_or("");
  EXPECT_FALSE(fs::exists(tree));
  // `rev-parse --verify` exits with a non-zero code when the ref is gone. `try_git` hands that
  // code back, which is the expected outcome here.
  EXPECT_FALSE((repo.try_git({"rev-parse", "--verify", "refs/heads/mossvane/campaign-c2"}).code == 0));
  EXPECT_TRUE(p.state.leftover_scan_running) << "the list is scanned again";
  EXPECT_TRUE(p.state.status_running) << "and the status read again";
}

TEST(ScmLeftovers, ARefusedRemovalNamesThePathInTheBanner) {
  GitTestRepo repo;
  TempDir trees;
  const fs::path tree = trees / "campaign-c2";
  repo.git({"worktree", "add", "-b", "mossvane/campaign-c2", tree.string()});
  // Git won't remove a locked worktree even with a single `--force`, so this makes the removal
  // fail without touching the files.
  repo.git({"worktree", "lock", tree.string()});

  ScmPanel p;
  p.state.workspace_root = repo.path();
  p.state.leftover_pending_removal = LeftoverWorktree{tree.string(), "mossvane/campaign-c2", "c2"};
  start_leftover_removal(p.state, p.services);
  ASSERT_TRUE(p.apply_through<scm::LeftoverRemoved>());
  ASSERT_TRUE(p.state.error);
  EXPECT_EQ(p.state.error->rfind("Couldn't remove orphan worktree " + tree.string() + ": ", 0), 0u)
      << *p.state.error;
  // Longer than the prefix alone, so a reason follows the path.
  EXPECT_GT(p.state.error->size(), ("Couldn't remove orphan worktree " + tree.string() + ": ").size());
  EXPECT_TRUE(fs::exists(tree));
  EXPECT_FALSE(p.state.leftover_removal_running);
  EXPECT_FALSE(p.state.leftover_scan_running) << "nothing changed, nothing is rescanned";
}

}  // namespace
}  // namespace mossvane
