// One file's diff against real repositories: the job's three ways and its
// refusals, the preview reader's limits, the cache's keys and their
// staleness, the 64-entry trim, and the change navigation.
#include "source_control/file_diff.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "git_repo.hpp"
#include "source_control/scm_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::ScmPanel;
using testing::SentMessages;
using testing::TempDir;

// The snapshot is read once and does not follow the repository, so a test must call this again
// after each write or git command whose effect it wants to see.
std::shared_ptr<const GitStatusSnapshot> diff_snapshot_of(const fs::path& folder) {
  return std::make_shared<const GitStatusSnapshot>(read_git_status(folder));
}

// Sets four fields and leaves the rest of the key at its defaults, where `diff_cache_key` works
// from a snapshot. Equal arguments therefore give equal keys, which the trim test relies on when
// it looks an entry up by name.
DiffCacheKey key_for(std::string path, bool staged = false, bool untracked = false,
                     std::optional<std::string> commit = std::nullopt) {
  DiffCacheKey k;
  k.path = std::move(path);
  k.staged = staged;
  k.untracked = untracked;
  k.commit = std::move(commit);
  return k;
}

// The job's single message.
ScmWorkerMessage run_diff_job(const fs::path& top, const DiffCacheKey& key) {
  // The job sends before it returns, so the message can be checked straight after the call. The
  // count is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value;
  // the placeholder error keeps `front()` from being called on an empty list.
  SentMessages sent;
  file_diff_job(top, key, sent.send());
  EXPECT_EQ(sent.sent.size(), 1u);
  return sent.sent.empty() ? ScmWorkerMessage(scm::JobError{"nothing sent"}) : sent.sent.front();
}

// Any message other than `FileDiffFailed` gives "(loaded)", the placeholder error included. No
// refusal text equals it, so a comparison with one still fails.
std::string diff_failure_of(const ScmWorkerMessage& m) {
  const auto* f = std::get_if<scm::FileDiffFailed>(&m);
  return f ? f->text : std::string("(loaded)");
}

// Rows differ only in their kind, as the navigation tests look at nothing else.
DiffLine diff_row(DiffLineKind kind) { return DiffLine{kind, 1u, std::nullopt, "x"}; }

// ---- the preview reader ---------------------------------------------------------

TEST(PreviewText, LimitsProbesAndConfinement) {
  TempDir outside;
  outside.write("secret.txt", "outside text\n");
  TempDir dir;
  auto bytes = [](std::size_t n, std::optional<std::size_t> nul_at) {
    std::string s(n, 'a');
    if (nul_at) s[*nul_at] = '\0';
    return s;
  };
  // The probe covers offsets 0 to 8191. A NUL at 8191 is the last byte it sees and makes the file
  // binary; one at 8192 is just past it, and since NUL is valid UTF-8 the whole 9000 bytes come
  // back as text.
  dir.write("nul_8191.txt", bytes(9000, 8191));
  dir.write("nul_8192.txt", bytes(9000, 8192));
  dir.write("limit.txt", bytes(1'000'000, std::nullopt));
  dir.write("over.txt", bytes(1'000'001, std::nullopt));
  dir.write("empty.txt", "");
  // In UTF-8 the byte 0xE9 opens a three-byte sequence, and the newline after it cannot continue
  // one.
  dir.write("latin1.txt", std::string("caf\xe9\n"));
  fs::create_symlink(outside / "secret.txt", dir / "link.txt");
  struct Case {
    // A set `text_size` means the text is expected and `error` is not looked at; without it the
    // refusal must match `error` exactly.
    std::string path;
    std::optional<std::size_t> text_size;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nul_8191.txt", std::nullopt, "File is binary; text preview skipped."},
      {"nul_8192.txt", 9000, ""},
      {"limit.txt", 1'000'000, ""},
      {"over.txt", std::nullopt, "File is too large to preview (1000001 bytes; limit 1000000)."},
      {"empty.txt", 0, ""},
      {"latin1.txt", std::nullopt, "File is not valid UTF-8; text preview skipped."},
  };
  for (const Case& c : cases) {
    const PreviewText got = read_preview_text(dir.path(), c.path);
    if (c.text_size) {
      ASSERT_TRUE(got.text) << c.path << ": " << got.error;
      EXPECT_EQ(got.text->size(), *c.text_size) << c.path;
    } else {
      EXPECT_FALSE(got.text) << c.path;
      EXPECT_EQ(got.error, c.error) << c.path;
    }
  }
  // The link, the ".." path and the absolute path are all meant to reach the same readable file,
  // so following any of them would yield text. The ".." form reaches it only while both temporary
  // folders have the same parent; otherwise it names nothing and is refused as missing.
  for (const std::string& bad : std::vector<std::string>{"link.txt", "../" + outside.path().filename().string() + "/secret.txt",
                                (outside / "secret.txt").string(), std::string("missing.txt")}) {
    const PreviewText got = read_preview_text(dir.path(), bad);
    EXPECT_FALSE(got.text) << bad << " must not be read";
    // The refusal repeats the path as it was passed in. The reason after the colon is not pinned.
    EXPECT_TRUE(got.error.starts_with("Could not read " + bad + ": ")) << got.error;
  }
}

// ---- the job on real repositories ----------------------------------------------

TEST(FileDiffJob, UntrackedFiles) {
  GitTestRepo repo;
  repo.write("empty.txt", "");
  repo.write("two.txt", "one\ntwo\n");
  repo.write("big.txt", std::string(1'000'001, 'b'));
  {
    const auto m = run_diff_job(repo.path(), key_for("empty.txt", false, true));
    const auto* loaded = std::get_if<scm::FileDiffLoaded>(&m);
    ASSERT_TRUE(loaded) << diff_failure_of(m);
    // An empty untracked file still gives one row: a header that counts one line, with no added
    // row after it.
    ASSERT_EQ(loaded->rows.size(), 1u);
    EXPECT_EQ(loaded->rows[0].text, "@@ -0,0 +1,1 @@");
  }
  {
    const auto m = run_diff_job(repo.path(), key_for("two.txt", false, true));
    const auto* loaded = std::get_if<scm::FileDiffLoaded>(&m);
    ASSERT_TRUE(loaded) << diff_failure_of(m);
    // One header and two added rows: the newline that ends "two" does not open a third line.
    ASSERT_EQ(loaded->rows.size(), 3u);
    EXPECT_EQ(loaded->rows[0].text, "@@ -0,0 +1,2 @@");
    EXPECT_EQ(loaded->rows[2], (DiffLine{DiffLineKind::Added, 2u, std::nullopt, "two"}));
  }
  // An untracked file's refusal begins with "Untracked", while the same limit on a tracked file
  // says "File", as the huge.txt case below shows.
  EXPECT_EQ(diff_failure_of(run_diff_job(repo.path(), key_for("big.txt", false, true))),
            "Untracked is too large to preview (1000001 bytes; limit 1000000).");
}

TEST(FileDiffJob, StagedWorkingTreeAndPastCommits) {
  GitTestRepo repo;
  repo.write("lib.rs", "fn main() {\n    let a = 1;\n}\n");
  repo.write("notes.zzq", "alpha\nbeta\n");
  const std::string first = repo.commit_all("add files");
  repo.write("lib.rs", "fn main() {\n    let a = 2;\n}\n");
  repo.write("notes.zzq", "alpha\ngamma\n");
  // The explicit length keeps the NUL in the string; built from the bare literal, it would end
  // after "ab". Only the index gets this blob, which is why it is asked for with a staged key.
  repo.write("blob.txt", std::string("ab\0cd\n", 6));
  repo.git({"add", "blob.txt"});

  const auto worktree = run_diff_job(repo.path(), key_for("lib.rs"));
  const auto* w = std::get_if<scm::FileDiffLoaded>(&worktree);
  ASSERT_TRUE(w) << diff_failure_of(worktree);
  EXPECT_EQ(w->rows.front().kind, DiffLineKind::HunkHeader) << "the working tree keeps its hunk row";
  // The new side has three lines, and the empty piece after its last newline counts as a fourth.
  ASSERT_EQ(w->highlights.size(), 4u) << "one span list per new-side line";
  EXPECT_FALSE(w->highlights[0].empty()) << "a Rust file is coloured";

  const auto plain = run_diff_job(repo.path(), key_for("notes.zzq"));
  const auto* p = std::get_if<scm::FileDiffLoaded>(&plain);
  ASSERT_TRUE(p) << diff_failure_of(plain);
  // A file without a grammar gives an empty list, not one empty span list per line.
  EXPECT_TRUE(p->highlights.empty()) << "no grammar, no colours";
  EXPECT_EQ(std::count_if(p->rows.begin(), p->rows.end(), [](const DiffLine& r) { return r.kind == DiffLineKind::Added; }), 1);

  // The working tree now says `a = 2`, so finding `a = 1` in row 1 shows that the text came from
  // the commit and not from the disk. With no hunk row in front, row 1 is the file's second line.
  const auto past = run_diff_job(repo.path(), key_for("lib.rs", false, false, first));
  const auto* c = std::get_if<scm::FileDiffLoaded>(&past);
  ASSERT_TRUE(c) << diff_failure_of(past);
  ASSERT_FALSE(c->rows.empty());
  EXPECT_TRUE(std::none_of(c->rows.begin(), c->rows.end(), [](const DiffLine& r) { return r.kind == DiffLineKind::HunkHeader; }));
  EXPECT_EQ(c->rows[1].text, "    let a = 1;") << "the file as that commit added it";

  EXPECT_EQ(diff_failure_of(run_diff_job(repo.path(), key_for("blob.txt", true))),
            "Staged blob looks binary; text preview skipped.");

  // The file is gone from the disk but still tracked, so git has a diff for it and the failure
  // comes from reading the new side.
  fs::remove(repo / "lib.rs");
  EXPECT_TRUE(diff_failure_of(run_diff_job(repo.path(), key_for("lib.rs"))).starts_with("Could not read lib.rs: "));

  // A small version is committed first so that the oversized one is a change to a tracked file.
  repo.write("huge.txt", "small\n");
  repo.commit_all("huge");
  repo.write("huge.txt", std::string(1'000'001, 'h'));
  EXPECT_EQ(diff_failure_of(run_diff_job(repo.path(), key_for("huge.txt"))),
            "File is too large to preview (1000001 bytes; limit 1000000).");
}

TEST(FileDiffJob, ResultsFillTheCacheAndTheFocusedPane) {
  GitTestRepo repo;
  repo.write("a.txt", "one\ntwo\n");
  repo.commit_all("a");
  repo.write("a.txt", "one\nTWO\n");
  repo.write("bin.dat", std::string("\0\0\0", 3));
  ScmPanel p;
  // The panel reaches the real diff functions only through these seams, so they are filled before
  // the first file is opened. The root matters as well: without one no job starts.
  lend_file_diffs(p.services);
  p.state.workspace_root = repo.path();
  p.state.status = diff_snapshot_of(repo.path());
  open_change_review_file(p.state, p.services, "a.txt", false);
  ASSERT_TRUE(p.state.diff_key);
  // The loading entry is in the cache before any result is applied.
  EXPECT_TRUE(std::holds_alternative<DiffLoading>(p.state.diff_cache.at(*p.state.diff_key)));
  ASSERT_TRUE(p.apply_through<scm::FileDiffLoaded>());
  EXPECT_TRUE(std::holds_alternative<DiffLoaded>(p.state.diff_cache.at(*p.state.diff_key)));
  ASSERT_EQ(p.state.change_blocks.size(), 1u);
  // The rows are the hunk header, "one", the removed "two" and the added "TWO". The block starts
  // at the removed row, index 2, and three rows above that is clamped to 0 for the scroll.
  EXPECT_EQ(p.state.diff_rows[p.state.change_blocks[0].first].text, "two");
  EXPECT_EQ(p.state.scroll_request, 0u);

  // Reopening an unchanged file costs no job.
  const int jobs = p.started();
  open_change_review_file(p.state, p.services, "a.txt", false);
  EXPECT_EQ(p.started(), jobs);
  EXPECT_EQ(p.state.change_blocks.size(), 1u);

  // The same key's second result replaces the first.
  DiffCacheKey key = *p.state.diff_key;
  // The result is handed over directly, without a job. As its key is the focused one, the failure
  // changes the pane too: the rows go and the message takes their place.
  apply_file_diff_message(p.state, scm::FileDiffFailed{key, "fatal: gone"});
  EXPECT_EQ(std::get<DiffFailed>(p.state.diff_cache.at(key)).text, "fatal: gone");
  EXPECT_EQ(p.state.diff_message, "fatal: gone");
  EXPECT_TRUE(p.state.diff_rows.empty());

  open_change_review_file(p.state, p.services, "bin.dat", false);
  ASSERT_TRUE(p.apply_through<scm::FileDiffFailed>());
  // Both refusals arrive as `FileDiffFailed`, yet this one is cached as `DiffUnsupported` and
  // "fatal: gone" as `DiffFailed`; the two are told apart when the message is applied.
  EXPECT_TRUE(std::holds_alternative<DiffUnsupported>(p.state.diff_cache.at(*p.state.diff_key)));
  EXPECT_EQ(p.state.diff_message, "Untracked is binary; text preview skipped.");
}

TEST(FileDiffJob, AFileStagedWhileOpenShowsItsStagedChange) {
  GitTestRepo repo;
  repo.write("a.txt", "one\ntwo\n");
  repo.commit_all("a");
  repo.write("a.txt", "one\nTWO\n");
  ScmPanel p;
  lend_file_diffs(p.services);
  p.state.workspace_root = repo.path();
  p.state.status = diff_snapshot_of(repo.path());
  open_change_review_file(p.state, p.services, "a.txt", false);
  ASSERT_TRUE(p.apply_through<scm::FileDiffLoaded>());

  repo.git({"add", "a.txt"});
  // After the add, the working tree side has no change left, so applying the snapshot moves the
  // focus to the staged side. That is another key, hence the second job awaited below.
  apply_git_status(p.state, p.services, diff_snapshot_of(repo.path()));
  ASSERT_TRUE(p.state.focus);
  EXPECT_TRUE(p.state.focus->staged);
  ASSERT_TRUE(p.apply_through<scm::FileDiffLoaded>());
  ASSERT_EQ(p.state.change_blocks.size(), 1u);
  EXPECT_EQ(p.state.diff_rows[p.state.change_blocks[0].first].text, "two");

  // Unstaged again, it follows the change back to the working tree.
  repo.git({"restore", "--staged", "a.txt"});
  apply_git_status(p.state, p.services, diff_snapshot_of(repo.path()));
  EXPECT_FALSE(p.state.focus->staged);
  ASSERT_TRUE(p.apply_through<scm::FileDiffLoaded>());
  EXPECT_EQ(p.state.change_blocks.size(), 1u);

  // Changed on both sides, the side it was opened on stays.
  repo.git({"add", "a.txt"});
  // The index now holds "TWO" and the working tree adds "three", so both sides have a change and
  // the focus has no reason to move.
  repo.write("a.txt", "one\nTWO\nthree\n");
  apply_git_status(p.state, p.services, diff_snapshot_of(repo.path()));
  EXPECT_FALSE(p.state.focus->staged);
}

// ---- keys and staleness -----------------------------------------------------------

TEST(DiffCacheKeys, WhatMakesAKeyStale) {
  GitTestRepo repo;
  repo.write("staged.txt", "s\n");
  repo.write("work.txt", "w1\n");
  repo.write("other.txt", "o\n");
  repo.commit_all("base");
  repo.write("staged.txt", "s2\n");
  repo.git({"add", "staged.txt"});
  repo.write("work.txt", "w2\n");
  repo.write("new.txt", "n\n");
  SourceControlState s;
  s.workspace_root = repo.path();
  // Each call reads a fresh snapshot, so comparing two results compares two states of the
  // repository. Index 0 is the staged file, 1 the working tree file and 2 the untracked one.
  auto keys = [&] {
    s.status = diff_snapshot_of(repo.path());
    return std::array<DiffCacheKey, 3>{diff_cache_key(s, "staged.txt", true, std::nullopt),
                                       diff_cache_key(s, "work.txt", false, std::nullopt),
                                       diff_cache_key(s, "new.txt", false, std::nullopt)};
  };
  const auto before = keys();
  // The caller never says that a file is untracked; the key learns it from the snapshot.
  EXPECT_TRUE(before[2].untracked);
  EXPECT_FALSE(before[1].untracked);
  EXPECT_EQ(keys(), before) << "an unchanged tree gives equal keys";

  // An unrelated staged file: the staged side only.
  repo.write("other.txt", "o2\n");
  repo.git({"add", "other.txt"});
  const auto staged_more = keys();
  // The staged key is coarse: staging some other file changes it, although staged.txt itself
  // stayed the same. The cost is a repeated job, not a wrong diff.
  EXPECT_NE(staged_more[0], before[0]);
  EXPECT_EQ(staged_more[1], before[1]);

  // Re-editing the changed line keeps the counts at +1 -1.
  repo.write("work.txt", "w3-longer\n");
  const auto reedit = keys();
  // The new text is also longer, so the file's size differs even if a coarse clock gave both
  // writes the same time.
  EXPECT_NE(reedit[1], staged_more[1]) << "same counts, new content";
  EXPECT_EQ(reedit[0], staged_more[0]) << "the working tree does not touch the staged side";

  // Re-staging the staged file with equal counts changes its blob.
  repo.write("staged.txt", "s3\n");
  repo.git({"add", "staged.txt"});
  EXPECT_NE(keys()[0], reedit[0]);

  // An untracked file's time.
  const auto untracked_before = keys()[2];
  // The content stays the same, and the explicit five seconds make the change independent of the
  // file system's clock resolution.
  fs::last_write_time(repo / "new.txt", fs::last_write_time(repo / "new.txt") + std::chrono::seconds(5));
  EXPECT_NE(keys()[2], untracked_before);

  // The style.
  const auto light_before = keys();
  s.dark_mode = false;
  const auto light = keys();
  for (int i = 0; i < 3; ++i) EXPECT_NE(light[i], light_before[i]);
  s.dark_mode = true;

  // Staleness drops exactly the changed keys from the cache.
  s.diff_cache.clear();
  const auto now = keys();
  for (const auto& k : now) s.diff_cache.emplace(k, DiffLoading{});
  repo.write("other.txt", "o3\n");
  repo.git({"add", "other.txt"});
  // `drop_stale_diffs` judges by the state's current snapshot, so the new one has to be in place
  // before the call.
  s.status = diff_snapshot_of(repo.path());
  drop_stale_diffs(s);
  EXPECT_FALSE(s.diff_cache.contains(now[0]));
  EXPECT_TRUE(s.diff_cache.contains(now[1]));
  EXPECT_TRUE(s.diff_cache.contains(now[2]));
}

TEST(DiffCacheKeys, SixtyFiveFilesKeepSixtyFourAndTheNewest) {
  SourceControlState s;
  for (int i = 0; i < 65; ++i) {
    const DiffCacheKey k = key_for("f" + std::to_string(i));
    // The entry goes into the cache first, because `remember_diff_key` expects its key to be
    // there. The 65th key, f64, takes the cache one over the limit and pushes out f0.
    s.diff_cache.emplace(k, DiffLoading{});
    remember_diff_key(s, k);
  }
  EXPECT_EQ(s.diff_cache.size(), 64u);
  EXPECT_FALSE(s.diff_cache.contains(key_for("f0"))) << "the least recently shown goes";
  EXPECT_TRUE(s.diff_cache.contains(key_for("f64")));
  EXPECT_EQ(s.diff_recency.front(), key_for("f64"));
  EXPECT_EQ(s.diff_recency.size(), 64u);

  // A key missing from the queue is still never the one evicted.
  s.diff_recency.clear();
  const DiffCacheKey newest = key_for("zz");
  s.diff_cache.emplace(newest, DiffLoading{});
  remember_diff_key(s, newest);
  EXPECT_EQ(s.diff_cache.size(), 64u);
  EXPECT_TRUE(s.diff_cache.contains(newest));
}

// ---- navigation ---------------------------------------------------------------------

std::vector<DiffLine> rows_with_changes_at(std::size_t total, std::vector<std::size_t> at) {
  std::vector<DiffLine> rows(total, diff_row(DiffLineKind::Context));
  // Neighbouring indices form one block: 1 and 2 become [1,3), with the end exclusive.
  for (std::size_t i : at) rows[i] = diff_row(DiffLineKind::Added);
  return rows;
}

TEST(ChangeNavigation, ScrollTargetsAndBothEnds) {
  struct Case {
    std::size_t total;
    std::size_t first_change;
    std::size_t scroll;
    bool full;
  };
  // The scroll target is three rows above the change, and never below 0. The capped view draws
  // rows 0 to 19,999, so a change at 19,999 is still visible, while one at 20,000 needs the full
  // diff even though its scroll target, 19,997, lies within the cap.
  for (const Case& c : {Case{10, 2, 0, false}, Case{10, 0, 0, false}, Case{30'000, 25'000, 24'997, true},
                        Case{30'000, 19'999, 19'996, false}, Case{30'000, 20'000, 19'997, true}}) {
    SourceControlState s;
    set_loaded_diff(s, rows_with_changes_at(c.total, {c.first_change}), {}, true);
    EXPECT_EQ(s.scroll_request, c.scroll) << c.first_change;
    EXPECT_EQ(s.show_full_diff, c.full) << c.first_change;
  }

  SourceControlState s;
  // Blocks: [1,3), [5,6), [8,9).
  set_loaded_diff(s, rows_with_changes_at(10, {1, 2, 5, 8}), {}, true);
  ASSERT_EQ(s.change_blocks, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {5, 6}, {8, 9}}));
  // Cleared so that a request seen afterwards can only come from the navigation calls.
  s.scroll_request.reset();
  previous_change(s);
  EXPECT_EQ(s.current_change, 0u);
  EXPECT_FALSE(s.scroll_request) << "previous on the first block changes nothing";
  next_change(s);
  next_change(s);
  EXPECT_EQ(s.current_change, 2u);
  // The third block starts at row 8, and 8 - 3 = 5.
  EXPECT_EQ(s.scroll_request, 5u);
  s.scroll_request.reset();
  next_change(s);
  EXPECT_EQ(s.current_change, 2u);
  EXPECT_FALSE(s.scroll_request) << "next on the last block changes nothing";
  previous_change(s);
  EXPECT_EQ(s.current_change, 1u);
  EXPECT_EQ(s.scroll_request, 2u);

  // A reload without reset clamps the position and keeps the scroll.
  set_loaded_diff(s, rows_with_changes_at(10, {1}), {}, false);
  EXPECT_EQ(s.current_change, 0u);
  EXPECT_EQ(s.scroll_request, 2u);
  // No changes at all clear the request.
  set_loaded_diff(s, rows_with_changes_at(10, {}), {}, false);
  EXPECT_TRUE(s.change_blocks.empty());
  EXPECT_FALSE(s.scroll_request);
}

}  // namespace
}  // namespace mossvane
