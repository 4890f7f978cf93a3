// The editor tabs on real files in a temporary workspace: the file work
// runs inline when posted, its results wait until `drain` applies them, as
// the logic pass would; the clock is the test's.
#include "editor/editor_tabs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <deque>
#include <fstream>

#include "base/hash.hpp"
#include "counting_waker.hpp"
#include "editor/input.hpp"
#include "editor/selection.hpp"
#include "file_contents.hpp"
#include "file_mode.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::file_contents;
using testing::write_file_contents;

// Shared setup for the tests below: a workspace under a temporary folder, an injected clock and a
// result queue. A typical test writes a file, opens it, types, then steps time with `pass` or
// starts a save and drains. Work and outcome are separate steps, so a test can put a keystroke
// between a file being read or written and the tab learning of it.
class Tabs : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "ws";
    fs::create_directories(root_ / ".mossvane");
    tabs_.workspace_root = root_;
    // The job has finished by the time `spawn` returns, so disk effects are visible right after
    // the call that started them, while the tab changes only once its result is drained.
    tabs_.jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    // The lambda holds its own copy of the shared pointer instead of `this`, so the queue exists
    // as long as a copy of `post` does.
    tabs_.jobs.post = [results = results_](EditorTabJobs::Result r) { results->push_back(std::move(r)); };
    // Read through `this` at each call, so a test moves time for the tabs simply by adding to
    // `now_`.
    tabs_.now = [this] { return now_; };
    tabs_.wall_now = [] { return std::chrono::system_clock::now(); };
  }

  // Each result is moved out and popped before it runs. A result may post another one while it is
  // applied, and the loop goes on until those are applied too.
  void drain() {
    while (!results_->empty()) {
      auto r = std::move(results_->front());
      results_->pop_front();
      r(tabs_);
    }
  }

  fs::path file(const std::string& name, const std::string& text) {
    const fs::path p = root_ / name;
    fs::create_directories(p.parent_path());
    write_file_contents(p, text);
    return p;
  }

  // Drains before returning, so the caller sees the loaded text and not the Loading state. The
  // reference points into the active tab and must not be used after `tabs_.tabs.clear()` or once
  // that tab is closed.
  EditorTab& open(const fs::path& p, const OpenAt& at = {}) {
    open_file_in_editor(tabs_, p, at);
    drain();
    return *tabs_.tabs[tabs_.active];
  }

  std::string text(const EditorTab& t) { return t.buffer.text.to_string(); }

  // Types at the tab's own cursor. A file opened without a position has its caret at 0, so the
  // typed text lands in front: "mine " typed into "base" gives "mine base".
  void type(EditorTab& t, const std::string& s) { editor::type_text(t.view, t.buffer, s); }

  // The next disk pass, run and applied.
  void pass() {
    // One second is more than the spacing between disk passes, so the pass is due however recently
    // the last one ran.
    now_ += std::chrono::seconds(1);
    // A fatal assertion in a helper leaves only the helper: the calling test goes on, without the
    // pass having run.
    ASSERT_TRUE(disk_pass_due(tabs_));
    start_disk_pass(tabs_);
    drain();
  }

  fs::path recovery_path(const fs::path& p) { return editor_recovery_dir(root_) / recovery_file_name(p); }

  // Declared first and so destroyed last: the folder outlives the tabs that point into it.
  testing::TempDir dir_;
  fs::path root_;
  EditorTabs tabs_;
  // Declared after `tabs_` and so destroyed before it; the copy held by `tabs_.jobs.post` keeps
  // the queue valid until the tabs go too.
  std::shared_ptr<std::deque<EditorTabJobs::Result>> results_ =
      std::make_shared<std::deque<EditorTabJobs::Result>>();
  std::chrono::steady_clock::time_point now_{};
};

TEST_F(Tabs, OpeningGivesEachKindOfFileItsTab) {
  struct Row {
    std::string name;
    std::string bytes;
    TabKind kind;
    LoadState state;
    std::string text;
    std::optional<std::string> message;
  };
  // "photo.JPG" shows that the extension is matched without regard to case, and "Makefile" that a
  // name without one is text. The byte 0xFF cannot occur in UTF-8, while a NUL is valid text; its
  // strings are given a length of 3 because a plain literal would end at the NUL.
  const Row rows[] = {
      {"photo.JPG", "\x89PNG", TabKind::Image, LoadState::Text, "", std::nullopt},
      {"report.pdf", "%PDF", TabKind::Other, LoadState::Text, "", std::nullopt},
      {"Makefile", "all:\n", TabKind::Text, LoadState::Text, "all:\n", std::nullopt},
      {"bad.txt", "a\xFF", TabKind::Text, LoadState::NotText, "",
       "This file is not valid UTF-8 text and will not be overwritten by Save."},
      {"nul.txt", std::string("a\0b", 3), TabKind::Text, LoadState::Text, std::string("a\0b", 3),
       std::nullopt},
  };
  for (const Row& row : rows) {
    const fs::path p = file(row.name, row.bytes);
    // Starting from no tabs keeps the row's tab at index 0, which the checks below rely on.
    tabs_.tabs.clear();
    open_file_in_editor(tabs_, p);
    ASSERT_EQ(tabs_.tabs.size(), 1u);
    EXPECT_EQ(tabs_.tabs[0]->load_state, LoadState::Loading) << "the text comes on the line";
    drain();
    const EditorTab& t = *tabs_.tabs[0];
    EXPECT_EQ(t.kind, row.kind) << row.name;
    EXPECT_EQ(t.load_state, row.state) << row.name;
    EXPECT_EQ(text(t), row.text) << row.name;
    EXPECT_EQ(t.message, row.message) << row.name;
    // The size is known for images and other files too, although their `disk` record stays empty.
    EXPECT_EQ(t.file_size, row.bytes.size()) << row.name;
    EXPECT_FALSE(t.dirty()) << row.name;
    EXPECT_EQ(t.disk.has_value(), row.kind == TabKind::Text) << row.name << ": only text files are read";
  }

  // Not valid UTF-8: never saved over.
  tabs_.tabs.clear();
  EditorTab& bad = open(root_ / "bad.txt");
  type(bad, "x");
  // False means the save was refused on the spot: the message is there without a drain.
  EXPECT_FALSE(save_tab(tabs_, 0, false));
  EXPECT_EQ(bad.message, "This file was not loaded as text and will not be overwritten.");
  EXPECT_EQ(file_contents(root_ / "bad.txt"), "a\xFF");
}

// A file larger than a recovery snapshot holds opens read-only: it takes no
// typing, its save writes nothing, it gets no outline job, and it still
// follows the file on disk, turning editable once the file is small again.
TEST_F(Tabs, AFileOverTheReadOnlyLimitIsShownNotEditedAndFollowsTheDisk) {
  // The limit itself still counts as editable; one byte more is read-only.
  struct Case {
    std::uint64_t size;
    bool read_only;
  } cases[] = {{kReadOnlyOpenBytes, false}, {kReadOnlyOpenBytes + 1, true}};
  for (const Case& c : cases) {
    const fs::path p = file("sized-" + std::to_string(c.size) + ".cpp", std::string(c.size, 'x'));
    EditorTab& tab = open(p);
    EXPECT_EQ(tab.buffer.read_only, c.read_only) << c.size;
    EXPECT_EQ(tab.load_state, LoadState::Text);
  }
  // The larger case ran last, so the active tab is the read-only one.
  EditorTab& big = *tabs_.tabs[tabs_.active];
  const fs::path p = big.path;
  type(big, "y");
  EXPECT_FALSE(big.dirty());
  EXPECT_EQ(big.buffer.text.len_bytes(), kReadOnlyOpenBytes + 1);
  // The request is answered at once with an empty outline, and no job version is recorded, so
  // nothing is left pending for this text.
  request_outline_fallback(tabs_, big);
  ASSERT_TRUE(big.outline);
  EXPECT_TRUE(big.outline->second.empty());
  EXPECT_FALSE(big.outline_job_version);

  // The time is compared as well as the size, since a rewrite with the same bytes would leave the
  // size alone.
  const auto written = fs::last_write_time(p);
  // True here does not mean that bytes were written, only that the save was not refused.
  EXPECT_TRUE(save_tab(tabs_, tabs_.active, false));
  drain();
  EXPECT_EQ(fs::last_write_time(p), written);
  EXPECT_EQ(file_contents(p).size(), kReadOnlyOpenBytes + 1);

  // Another program rewrites it, still large: the pass reloads it.
  write_file_contents(p, std::string(kReadOnlyOpenBytes + 7, 'z'));
  // The new size and first letter both differ from the old text, so a reload that kept either
  // would show.
  pass();
  EXPECT_EQ(big.buffer.text.len_bytes(), kReadOnlyOpenBytes + 7);
  EXPECT_EQ(big.buffer.text.slice(0, 1), "z");
  EXPECT_TRUE(big.buffer.read_only);
  pass();  // nothing moved: nothing changes
  EXPECT_EQ(big.buffer.text.len_bytes(), kReadOnlyOpenBytes + 7);
  // Cut down to a small file: editable again.
  write_file_contents(p, "small\n");
  // The read-only flag is decided again at the reload, from the new size, and does not stick to
  // the tab from its first opening.
  pass();
  EXPECT_EQ(text(big), "small\n");
  EXPECT_FALSE(big.buffer.read_only);
  type(big, "+");
  EXPECT_TRUE(big.dirty());
}

TEST_F(Tabs, AMissingFileOpensEmptyAndTheSaveCreatesIt) {
  // The folder "new" does not exist either, so the save has to create it along with the file.
  const fs::path p = root_ / "new" / "later.rs";
  EditorTab& t = open(p);
  EXPECT_EQ(t.load_state, LoadState::Missing);
  EXPECT_FALSE(t.message);
  EXPECT_FALSE(t.dirty());
  type(t, "fn main() {}\n");
  EXPECT_TRUE(save_tab(tabs_, 0, false));
  drain();
  EXPECT_EQ(file_contents(p), "fn main() {}\n");
  EXPECT_EQ(t.load_state, LoadState::Text);
  EXPECT_FALSE(t.dirty());
  // The save fills in the disk record that a missing file lacked, with the hash of the bytes
  // written; later disk checks have something to compare with.
  EXPECT_EQ(t.disk->hash, fnv1a64("fn main() {}\n"));
}

TEST_F(Tabs, TextTypedRightAfterASaveStaysUnsaved) {
  const fs::path p = file("t.txt", "");
  EditorTab& t = open(p);
  type(t, "a");
  type(t, "b");  // one undo step of typed chars
  ASSERT_TRUE(save_tab(tabs_, 0, false));
  type(t, "c");  // joins nothing the save wrote, even typed at the same place
  // The file was written inside `save_tab`, when the buffer held "ab". Its result arrives at a
  // buffer holding "abc" and must mark only the written state as saved, or the "c" would count as
  // saved and could be lost.
  drain();
  EXPECT_EQ(file_contents(p), "ab");
  EXPECT_TRUE(t.dirty());
}

TEST_F(Tabs, AnUneditedCrlfFileWithAByteOrderMarkIsSavedByteForByte) {
  // The first three bytes are the UTF-8 byte order mark. Raw bytes are compared, so a dropped mark
  // or a "\r\n" turned into "\n" fails the test.
  const std::string bytes = "\xEF\xBB\xBFline one\r\nline two\r\n";
  const fs::path p = file("win.txt", bytes);
  open(p);
  ASSERT_TRUE(save_tab(tabs_, 0, false));
  drain();
  EXPECT_EQ(file_contents(p), bytes);
}

TEST_F(Tabs, ThreeOpensLeaveOneTransientTabUntilOneIsKept) {
  const fs::path a = file("a.txt", "a"), b = file("b.txt", "b"), c = file("c.txt", "c");
  open(a);
  open(b);
  open(c);
  ASSERT_EQ(tabs_.tabs.size(), 1u);
  EXPECT_EQ(tabs_.tabs[0]->path, c);
  EXPECT_TRUE(tabs_.tabs[0]->preview);

  // Kept open, pinned or edited: the next open appends.
  TabAction keep;
  // The action carries the index of the tab; at this point c.txt is the only one, at 0.
  keep.keep_open = 0;
  apply_tab_actions(tabs_, keep, {});
  open(a);
  ASSERT_EQ(tabs_.tabs.size(), 2u);
  EditorTab& edited = *tabs_.tabs[1];
  type(edited, "!");
  // Typing alone leaves the preview flag set; this step, run for the tab on show, clears it once
  // the tab is dirty.
  settle_shown_tab(edited);
  EXPECT_FALSE(edited.preview) << "an edit makes the tab permanent";
  open(b);
  EXPECT_EQ(tabs_.tabs.size(), 3u);
  // Opening what is open only focuses it.
  open(a);
  EXPECT_EQ(tabs_.tabs.size(), 3u);
  // The order is c, a, b, so focusing a.txt makes index 1 active.
  EXPECT_EQ(tabs_.active, 1u);
  // Focusing a file that is already open still moves it to the recent end of the list.
  EXPECT_EQ(tabs_.recent_files.back(), a);
}

TEST_F(Tabs, ADirtyTransientTabIsNeverReplaced) {
  const fs::path a = file("a.txt", "a"), b = file("b.txt", "b");
  EditorTab& t = open(a);
  type(t, "typed ");
  // The first tab still has its preview flag here, so the open must look at the unsaved text as
  // well before it reuses the tab.
  open(b);  // in the same frame, before the view made it permanent
  ASSERT_EQ(tabs_.tabs.size(), 2u);
  EXPECT_EQ(text(*tabs_.tabs[0]), "typed a");
}

TEST_F(Tabs, GoToLineAndQuerySelectsOnTheLine) {
  const fs::path p = file("q.txt", "first line\nsecond İstanbul Word\nthird\n");
  struct Row {
    std::optional<std::uint32_t> line;
    std::optional<std::string> query;
    std::uint64_t anchor;
    std::uint64_t head;
    bool find_open;
  };
  const Row rows[] = {
      // Case-insensitive and trimmed; "İ" lower-cases to two chars, and the
      // selection still lands on the found text.
      {2, std::string(" word "), 27, 31, true},
      {2, std::string("İSTANBUL"), 18, 26, true},
      {2, std::string("absent"), 11, 11, true},           // not on the line: its start
      {99, std::nullopt, 38, 38, false},                  // beyond the end: the last line
      {std::nullopt, std::string("third"), 0, 0, false},  // a query without a line does nothing
      {2, std::nullopt, 11, 11, false},
  };
  for (const Row& row : rows) {
    tabs_.tabs.clear();
    OpenAt at;
    at.line = row.line;
    at.query = row.query;
    EditorTab& t = open(p, at);
    const auto& sel = t.view.cursors.front().selection;
    EXPECT_EQ(sel.anchor, row.anchor) << row.query.value_or("-");
    EXPECT_EQ(sel.head, row.head) << row.query.value_or("-");
    EXPECT_EQ(t.find.find_open, row.find_open) << row.query.value_or("-");
  }
  // A column with a selection end.
  tabs_.tabs.clear();
  OpenAt at;
  // Columns count from 1 and the end is exclusive: column 8 is 11 + 7 = 18 and column 16 is 11 +
  // 15 = 26, the same range as the "İSTANBUL" row.
  at.line = 2;
  at.column = 8;
  at.selection_end = 16;
  EditorTab& t = open(p, at);
  EXPECT_EQ(t.view.cursors.front().selection, (editor::Selection{18, 26}));
}

TEST_F(Tabs, SavesRefuseAChangedOrDeletedFileAndKeepModeAndLinks) {
  const fs::path p = file("s.txt", "one");
  EditorTab& t = open(p);
  type(t, "mine ");
  write_file_contents(p, "theirs");
  // No disk pass has run since the file changed, so the save has to find the difference itself. It
  // returns true because the work was started; the refusal arrives with the drain.
  EXPECT_TRUE(save_tab(tabs_, 0, false));
  drain();
  EXPECT_EQ(file_contents(p), "theirs");
  EXPECT_EQ(t.message, "File changed on disk; save was not written.");
  ASSERT_EQ(t.conflict.kind, DiskConflict::Kind::Changed);
  EXPECT_EQ(t.conflict.disk_text, "theirs");
  EXPECT_TRUE(t.dirty());

  // The same bytes at a new time save normally; the mode is kept.
  const fs::path q = file("same.sh", "echo hi\n");
  ASSERT_EQ(::chmod(q.c_str(), 0750), 0);
  tabs_.tabs.clear();
  EditorTab& s = open(q);
  write_file_contents(q, "echo hi\n");
  struct utimbuf later {
    1'000'000'000, 1'000'000'000
  };
  // A fixed time far from the one seen at load makes sure the timestamps differ, so only the
  // content can show that nothing really changed.
  ASSERT_EQ(::utime(q.c_str(), &later), 0);
  type(s, "# ");
  ASSERT_TRUE(save_tab(tabs_, 0, false));
  drain();
  EXPECT_EQ(file_contents(q), "# echo hi\n");
  EXPECT_EQ(testing::permission_bits(q), 0750u);
  EXPECT_FALSE(s.dirty());
  // A temporary file left next to the saved one would appear in this listing.
  for (const auto& e : fs::directory_iterator(root_))
    EXPECT_EQ(e.path().string().find(".mossvane-tmp"), std::string::npos) << e.path();

  // Deleted.
  fs::remove(q);
  type(s, "x");
  // Unlike a file that was missing when opened, one that existed and was then deleted is not
  // quietly created again by a save.
  ASSERT_TRUE(save_tab(tabs_, 0, false));
  drain();
  EXPECT_EQ(s.message, "File was deleted on disk.");
  EXPECT_EQ(s.conflict.kind, DiskConflict::Kind::Deleted);
  EXPECT_FALSE(fs::exists(q));

  // A link: its target gets the text, the link stays a link.
  const fs::path target = file("real.txt", "real");
  const fs::path link = root_ / "link.txt";
  fs::create_symlink(target, link);
  tabs_.tabs.clear();
  EditorTab& l = open(link);
  type(l, "via ");
  ASSERT_TRUE(save_tab(tabs_, 0, false));
  drain();
  // Replacing the path itself with a new file would have turned the link into a regular file and
  // left the target with its old text.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(file_contents(target), "via real");
}

TEST_F(Tabs, TheDiskPassFollowsCleanTabsAndAsksForDirtyOnes) {
  const fs::path p = file("d.txt", "0123456789");
  EditorTab& t = open(p);
  // The caret is put at 8 so that the shrink to three chars below leaves it past the end; it must
  // come back as 3.
  editor::set_single_cursor(t.view, 8, 8, false);
  pass();
  EXPECT_EQ(text(t), "0123456789");

  // Clean: follows, the caret clamped.
  write_file_contents(p, "abc");
  pass();
  EXPECT_EQ(text(t), "abc");
  EXPECT_EQ(t.view.cursors.front().selection.head, 3u);
  EXPECT_FALSE(t.dirty());
  EXPECT_FALSE(first_conflict(tabs_));

  // Not due again before 750 ms.
  now_ += std::chrono::milliseconds(100);
  // Measured from the last pass, which ran at the current clock value before the 100 ms were
  // added.
  EXPECT_FALSE(disk_pass_due(tabs_));

  // Clean and no longer UTF-8: a message, the text stays.
  write_file_contents(p, "\xFF\xFE");
  pass();
  EXPECT_EQ(text(t), "abc");
  EXPECT_EQ(t.message, "file on disk is no longer valid UTF-8 text");

  // Dirty: a Changed conflict with the preview of the disk text.
  write_file_contents(p, "abc");
  // Valid text is put back first, so the tab is clean and in step with the disk before the typing
  // starts.
  pass();
  // The caret still stands at 3 from the clamp above, so the text is appended: "abcmine".
  type(t, "mine");
  write_file_contents(p, std::string(16'400, 'z'));
  pass();
  ASSERT_EQ(t.conflict.kind, DiskConflict::Kind::Changed);
  // The 16,400 chars on disk are cut to 16,384, followed by a newline and an ellipsis, which is
  // the three bytes E2 80 A6 in UTF-8.
  EXPECT_EQ(*t.conflict.disk_text, std::string(16'384, 'z') + "\n\xE2\x80\xA6");
  EXPECT_EQ(text(t), "abcmine");
}

TEST_F(Tabs, ADiskPassWakesTheWindowOnlyForWhatChangesATab) {
  auto waker = std::make_shared<testing::CountingWaker>();
  tabs_.jobs.waker = waker;
  const fs::path p = file("calc.py", "def add(a, b):\n    return a + b\n");
  EditorTab& t = open(p);
  // Opening may itself wake the window, so the counts below are taken relative to this one.
  const int at_open = waker->repaints.load();

  // Nothing changed: the pass is applied by whatever frame comes next.
  pass();
  pass();
  EXPECT_EQ(waker->repaints.load(), at_open);
  EXPECT_FALSE(recovery_pass_wait(tabs_)) << "a clean tab owes no pass";

  // An agent rewrites the file: one wake, and the tab follows.
  write_file_contents(p, "def add(a, b):\n    return b + a\n");
  pass();
  EXPECT_EQ(waker->repaints.load(), at_open + 1);
  EXPECT_EQ(text(t), "def add(a, b):\n    return b + a\n");

  // Bytes that are no longer text: one wake for the message, then the
  // refused bytes are no news.
  write_file_contents(p, "\xFF\xFE");
  pass();
  EXPECT_EQ(waker->repaints.load(), at_open + 2);
  EXPECT_EQ(t.message, "file on disk is no longer valid UTF-8 text");
  // The refused bytes are still on disk, but the tab already carries its message, so a second pass
  // over them must not wake again.
  pass();
  EXPECT_EQ(waker->repaints.load(), at_open + 2);
  write_file_contents(p, "def add(a, b):\n    return b + a\n");
  // Brings the tab back in step with the disk; this pass may wake the window, which is why the
  // count is taken afresh further down.
  pass();

  // Typing owes a recovery snapshot: the view asks for the pass that
  // writes it, and the pass wakes the window once it is written.
  type(t, "# ");
  now_ += std::chrono::milliseconds(200);
  ASSERT_TRUE(recovery_pass_wait(tabs_));
  const int before_snapshot = waker->repaints.load();
  pass();
  EXPECT_EQ(waker->repaints.load(), before_snapshot + 1);
  EXPECT_TRUE(fs::exists(recovery_path(p)));
  EXPECT_FALSE(recovery_pass_wait(tabs_)) << "the snapshot is written; nothing more is owed";
  // The tab is still dirty, but this version already has its snapshot, so the pass has nothing to
  // write or report.
  pass();
  EXPECT_EQ(waker->repaints.load(), before_snapshot + 1) << "a dirty tab at rest";
}

TEST_F(Tabs, AnOwedSnapshotAsksForThePassAtTheDiskSpacing) {
  const fs::path p = file("notes.md", "# Notes\n");
  EditorTab& t = open(p);
  // Fixes the moment of the last pass, so the waits below can be counted from it.
  pass();
  type(t, "x");
  now_ += std::chrono::milliseconds(300);
  // The answer is what is left of the interval since the last pass, not a full interval counted
  // from the keystroke.
  EXPECT_EQ(recovery_pass_wait(tabs_), kDiskCheckInterval - std::chrono::milliseconds(300));
  now_ += std::chrono::milliseconds(600);
  // By now 300 + 600 = 900 ms have gone by, more than the interval; the wait stops at zero and
  // does not turn negative.
  EXPECT_EQ(recovery_pass_wait(tabs_), std::chrono::milliseconds(0));
  start_disk_pass(tabs_);
  EXPECT_FALSE(recovery_pass_wait(tabs_)) << "a pass on its way wakes the window itself";
  drain();
  EXPECT_FALSE(recovery_pass_wait(tabs_));
}

TEST_F(Tabs, AReadingThatLandsAfterAKeystrokeIsAQuestionNeverAReload) {
  const fs::path p = file("race.txt", "old");
  EditorTab& t = open(p);
  write_file_contents(p, "new from the agent");
  now_ += std::chrono::seconds(1);
  // Called directly instead of through `pass`, which would drain at once and leave no gap to type
  // in. The tab was clean when the file was read, so the check for unsaved text has to be made
  // when the result is applied.
  start_disk_pass(tabs_);  // the pass reads the file...
  type(t, "typed ");       // ...and the operator types before it lands
  drain();
  EXPECT_EQ(text(t), "typed old");
  ASSERT_EQ(t.conflict.kind, DiskConflict::Kind::Changed);
  EXPECT_EQ(t.conflict.disk_text, "new from the agent");
}

TEST_F(Tabs, EachConflictAnswerDoesWhatItSays) {
  enum class Answer { Reload, KeepLocal, Overwrite, Dismiss };
  struct Row {
    Answer answer;
    std::string text;
    std::string disk;
    bool dirty;
  };
  // Only Reload and Overwrite end with tab and disk equal, and so clean. KeepLocal and Dismiss
  // give the same outcome while the file exists; they part ways for a deleted file, further down.
  const Row rows[] = {
      {Answer::Reload, "theirs", "theirs", false},
      {Answer::KeepLocal, "mine base", "theirs", true},
      {Answer::Overwrite, "mine base", "mine base", false},
      {Answer::Dismiss, "mine base", "theirs", true},
  };
  for (const Row& row : rows) {
    // A file of its own: a reload leaves the row's snapshot behind.
    const fs::path p = file("c" + std::to_string(static_cast<int>(row.answer)) + ".txt", "base");
    tabs_.tabs.clear();
    EditorTab& t = open(p);
    type(t, "mine ");
    write_file_contents(p, "theirs");
    pass();
    ASSERT_EQ(first_conflict(tabs_), 0u);
    switch (row.answer) {
      case Answer::Reload:
        apply_conflict_choice(tabs_, 0, ConflictChoice::Reload);
        break;
      case Answer::KeepLocal:
        apply_conflict_choice(tabs_, 0, ConflictChoice::KeepLocal);
        break;
      case Answer::Overwrite:
        apply_conflict_choice(tabs_, 0, ConflictChoice::OverwriteDisk);
        break;
      case Answer::Dismiss:
        dismiss_conflict(tabs_, 0);
        break;
    }
    drain();
    EXPECT_FALSE(first_conflict(tabs_)) << static_cast<int>(row.answer);
    EXPECT_EQ(text(t), row.text) << static_cast<int>(row.answer);
    EXPECT_EQ(file_contents(p), row.disk) << static_cast<int>(row.answer);
    EXPECT_EQ(t.dirty(), row.dirty) << static_cast<int>(row.answer);
    // After keeping the local text the next save writes without asking.
    if (row.answer == Answer::KeepLocal || row.answer == Answer::Dismiss) {
      pass();
      EXPECT_FALSE(first_conflict(tabs_)) << "the acknowledged disk text asks nothing more";
      // The disk still holds "theirs", not the "base" that was loaded. The answer made that text
      // the known one, so this save does not count it as a foreign change.
      ASSERT_TRUE(save_tab(tabs_, 0, false));
      drain();
      EXPECT_EQ(file_contents(p), "mine base");
    }
  }

  // Reload of bytes that are not UTF-8 keeps the question open.
  const fs::path p = file("bin.txt", "base");
  tabs_.tabs.clear();
  EditorTab& t = open(p);
  type(t, "mine ");
  write_file_contents(p, "\xFF");
  pass();
  EXPECT_FALSE(t.conflict.disk_text) << "(binary or unreadable)";
  // The reload cannot take these bytes, so the local text must not be dropped and the conflict
  // stays open for another answer.
  apply_conflict_choice(tabs_, 0, ConflictChoice::Reload);
  drain();
  EXPECT_EQ(t.message, "Disk file is no longer valid UTF-8 text.");
  EXPECT_EQ(first_conflict(tabs_), 0u);

  // A deleted file: kept, it asks no more; dismissed, it asks again.
  const fs::path g = file("gone.txt", "x");
  tabs_.tabs.clear();
  EditorTab& d = open(g);
  type(d, "y");
  fs::remove(g);
  pass();
  ASSERT_EQ(d.conflict.kind, DiskConflict::Kind::Deleted);
  dismiss_conflict(tabs_, 0);
  pass();
  EXPECT_EQ(d.conflict.kind, DiskConflict::Kind::Deleted) << "raised again while missing";
  // KeepLocal turns the tab into one for a file that does not exist yet: state Missing and no disk
  // record. Later passes then find nothing to ask about, and a save may create the file. Dismiss
  // changes neither, so the next pass raises the question again.
  apply_conflict_choice(tabs_, 0, ConflictChoice::KeepLocal);
  drain();
  EXPECT_EQ(d.load_state, LoadState::Missing);
  EXPECT_FALSE(d.disk);
  pass();
  EXPECT_TRUE(d.conflict.none());
  ASSERT_TRUE(save_tab(tabs_, 0, false));
  drain();
  EXPECT_EQ(file_contents(g), "yx") << "the save recreates the file";
  apply_conflict_choice(tabs_, 0, ConflictChoice::CloseTab);
  EXPECT_TRUE(tabs_.tabs.empty());
}

TEST_F(Tabs, UnsavedTextComesBackAfterACrashAndGoesWithTheSave) {
  const fs::path p = file("r.rs", "fn a() {}\n");
  EditorTab& t = open(p);
  type(t, "// kept\n");
  pass();
  ASSERT_TRUE(fs::exists(recovery_path(p)));
  // The snapshot holds the user's unsaved text, so file and folder are open to their owner only.
  EXPECT_EQ(testing::permission_bits(recovery_path(p)), 0600u);
  EXPECT_EQ(testing::permission_bits(editor_recovery_dir(root_)), 0700u);
  const std::string record = file_contents(recovery_path(p));
  // Finding the prefix at position 0 makes this a starts-with check; the time after it varies. The
  // path is put in unescaped, which holds as long as the temporary path has no character that JSON
  // must escape.
  EXPECT_EQ(record.rfind("{\"path\":\"" + p.string() + "\",\"updated_unix\":", 0), 0u) << record;

  // A new container (the program started again) brings the text back, dirty.
  const std::uint64_t version = t.buffer.version;
  pass();
  EXPECT_EQ(t.recovery_version, version) << "one snapshot per version";
  // Dropping the tabs runs no close or save step, so the record stays on disk as it would after a
  // crash.
  tabs_.tabs.clear();
  EditorTab& back = open(p);
  EXPECT_EQ(text(back), "// kept\nfn a() {}\n");
  EXPECT_TRUE(back.dirty());
  EXPECT_FALSE(back.preview) << "restored text is never replaced as transient";
  ASSERT_TRUE(save_tab(tabs_, 0, false));
  drain();
  // Once the text is in the file the record has to go, or the next open would compare against an
  // outdated snapshot.
  EXPECT_FALSE(fs::exists(recovery_path(p)));
  EXPECT_EQ(file_contents(p), "// kept\nfn a() {}\n");
}

TEST_F(Tabs, RecoveryFilesAreReadOnlyWhenTheyAreWholeAndTheTabs) {
  const fs::path p = file("x.txt", "disk");
  const fs::path dir = editor_recovery_dir(root_);
  fs::create_directories(dir);
  struct Row {
    std::string what;
    std::string record;
    std::string text;  // what the tab opens with
    bool kept;         // the record stays
  };
  const std::string key = p.string();
  // A record is used when it parses as a whole, with one path equal to the tab's and one text, as
  // an object with keys in either order or as a path, time, text array. Text equal to the disk has
  // nothing to restore, so that record is removed; the ones that cannot be used stay where they
  // are and the tab opens with the disk text.
  const Row rows[] = {
      {"round trip", render_recovery_file({key, 1, "restored"}), "restored", true},
      {"equal text", render_recovery_file({key, 1, "disk"}), "disk", false},
      {"extra key", R"({"note":1,"text":"noted","updated_unix":2,"path":")" + key + "\"}", "noted", true},
      {"array form", R"([")" + key + R"(",3,"arrayed"])", "arrayed", true},
      {"no text", R"({"path":")" + key + R"(","updated_unix":2})", "disk", true},
      {"3 MB", render_recovery_file({key, 1, std::string(3'000'000, 'm')}), "disk", true},
      {"foreign path", render_recovery_file({"/elsewhere/x.txt", 1, "planted"}), "disk", true},
      {"trailing text", render_recovery_file({key, 1, "t"}) + "x", "disk", true},
      {"text twice", R"({"path":")" + key + R"(","updated_unix":2,"text":"a","text":"b"})", "disk", true},
      {"short array", R"([")" + key + R"(",3])", "disk", true},
  };
  for (const Row& row : rows) {
    // The record's name comes from the path alone, so each row overwrites the one before and only
    // the content varies.
    write_file_contents(dir / recovery_file_name(p), row.record);
    tabs_.tabs.clear();
    EditorTab& t = open(p);
    EXPECT_EQ(text(t), row.text) << row.what;
    EXPECT_EQ(t.dirty(), row.text != "disk") << row.what;
    EXPECT_EQ(fs::exists(dir / recovery_file_name(p)), row.kept) << row.what;
  }

  // A planted link is not read, and a linked folder is neither read nor
  // pruned through.
  const fs::path outside = dir_.path() / "outside.json";
  write_file_contents(outside, render_recovery_file({key, 1, "linked"}));
  fs::remove(dir / recovery_file_name(p));
  // The target is a valid record for this very file, so only the link can be the reason to skip
  // it.
  fs::create_symlink(outside, dir / recovery_file_name(p));
  tabs_.tabs.clear();
  EXPECT_EQ(text(open(p)), "disk");
  fs::remove_all(dir);
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  write_file_contents(elsewhere / recovery_file_name(p), render_recovery_file({key, 1, "through"}));
  fs::create_directory_symlink(elsewhere, dir);
  tabs_.tabs.clear();
  EditorTab& t = open(p);
  EXPECT_EQ(text(t), "disk");
  // Unsaved text makes the pass owe a snapshot, whose name already exists behind the linked
  // folder. A write through the link would replace that record, which is compared byte for byte
  // below.
  type(t, "z");
  pass();
  EXPECT_EQ(file_contents(elsewhere / recovery_file_name(p)), render_recovery_file({key, 1, "through"}));

  // A file that did not exist is never restored.
  fs::remove(dir);
  const fs::path missing = root_ / "missing.txt";
  // Removing the linked folder took away only the link, so a real folder can be made under the
  // same name.
  fs::create_directories(dir);
  write_file_contents(dir / recovery_file_name(missing),
                      render_recovery_file({missing.string(), 1, "ghost"}));
  tabs_.tabs.clear();
  EXPECT_EQ(text(open(missing)), "");
}

TEST_F(Tabs, RecoveryNamesHashThePathWithForwardSlashes) {
  const std::uint64_t h = fnv1a64("/home/u/a.rs");
  // Sixteen hex digits and the terminator. The format pads with zeros, so a small hash still gives
  // a name of full length.
  char expect[17];
  std::snprintf(expect, sizeof expect, "%016llx", static_cast<unsigned long long>(h));
  EXPECT_EQ(recovery_file_name("/home/u/a.rs"), std::string(expect) + ".json");
  EXPECT_EQ(recovery_file_name("C:\\w\\a.rs"), recovery_file_name("C:/w/a.rs"));
  EXPECT_EQ(path_key("C:\\w\\a.rs"), "C:/w/a.rs");
}

TEST_F(Tabs, PruningKeepsTheNewest32AndAtMost16MiB) {
  const fs::path dir = editor_recovery_dir(root_);
  struct Row {
    int files;
    std::size_t size;
    std::size_t left;  // before the pass's own file
  };
  // Forty files of 1 KiB are far below 16 MiB, so the count decides and 32 stay. Of three 10 MiB
  // files the newest fits, but a second would make 20 MiB, so one stays.
  const Row rows[] = {{40, 1024, 32}, {3, 10u << 20, 1}};
  const auto now = std::chrono::system_clock::now();
  for (const Row& row : rows) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < row.files; ++i) {
      const fs::path f = dir / (std::to_string(i) + ".json");
      write_file_contents(f, std::string(row.size, 'x'));
      // A higher number means a newer file, one second apart, and each lies within the last 100
      // seconds, so the age limit touches none of them.
      const std::time_t t = std::chrono::system_clock::to_time_t(now) - 100 + i;
      struct utimbuf times {
        t, t
      };
      ASSERT_EQ(::utime(f.c_str(), &times), 0);
    }
    // One older than seven days goes whatever the count.
    const fs::path old = dir / "old.json";
    write_file_contents(old, "o");
    struct utimbuf ancient {
      1000, 1000
    };
    ASSERT_EQ(::utime(old.c_str(), &ancient), 0);
    prune_recovery_dir(dir, now);
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      (void)e;
      ++left;
    }
    EXPECT_EQ(left, row.left) << row.files;
    EXPECT_TRUE(fs::exists(dir / (std::to_string(row.files - 1) + ".json"))) << "the newest stays";
    EXPECT_FALSE(fs::exists(old));
  }
}

TEST_F(Tabs, DetectWorkspaceRootTakesOnlyRealFolders) {
  const fs::path repo = dir_.path() / "repo";
  const fs::path worktree = dir_.path() / "wt";
  fs::create_directories(repo / ".git");
  fs::create_directories(repo / "sub" / ".mossvane");
  fs::create_directories(worktree / "src");
  write_file_contents(worktree / ".git", "gitdir: elsewhere\n");
  // The nearest marker wins: "sub" has its own .mossvane folder and is chosen before the .git
  // folder above it. The source files named here are not created; the lookup goes by their paths.
  EXPECT_EQ(detect_workspace_root(std::nullopt, repo / "sub" / "a.rs"), repo / "sub");
  EXPECT_EQ(detect_workspace_root(std::nullopt, repo / "b.rs"), repo);
  EXPECT_EQ(detect_workspace_root(std::nullopt, worktree / "src" / "c.rs"), std::nullopt)
      << "a worktree's .git file is not a root";
  // A root that is already known is returned as it is, even for a file outside it.
  EXPECT_EQ(detect_workspace_root(root_, worktree / "c.rs"), root_);
}

TEST_F(Tabs, ClosingAsksOnlyForUnsavedTextAndKeepsTheActiveFile) {
  const fs::path a = file("a.txt", "a"), b = file("b.txt", "b"), c = file("c.txt", "c");
  for (const fs::path& p : {a, b, c}) {
    open(p);
    // Without this the next open would take over the tab, and only one would be left.
    tabs_.tabs.back()->preview = false;
  }
  ASSERT_EQ(tabs_.tabs.size(), 3u);
  // Ctrl+W on the clean active tab closes it.
  FrameInputList input;
  input.key_down(InputKey::W, InputMods{true, false, false, false}, false, [] { return std::string(); });
  // The active c.txt was last, at index 2. After it closes the index has to drop to 1, or it would
  // point past the end.
  apply_editor_shortcuts(tabs_, read_editor_shortcuts(input), {});
  ASSERT_EQ(tabs_.tabs.size(), 2u);
  EXPECT_EQ(tabs_.active, 1u);

  // Closing a tab before the active one keeps the same file active.
  close_tab(tabs_, 0);
  ASSERT_EQ(tabs_.tabs.size(), 1u);
  EXPECT_EQ(tabs_.active_tab()->path, b);

  // Dirty: asked; "Save" closes once the save succeeded.
  type(*tabs_.tabs[0], "x");
  apply_editor_shortcuts(tabs_, read_editor_shortcuts(input), {});
  ASSERT_EQ(tabs_.pending_close, 0u);
  // The answer only starts the save; the tab closes when the successful result is applied, so a
  // failure cannot take the text with it.
  apply_unsaved_close_choice(tabs_, UnsavedCloseChoice::Save);
  EXPECT_EQ(tabs_.tabs.size(), 1u) << "open until the save came back";
  drain();
  EXPECT_TRUE(tabs_.tabs.empty());
  EXPECT_EQ(file_contents(b), "xb");
  EXPECT_EQ(tabs_.active, 0u);

  // A failed save keeps it open with its message; "Don't Save" closes.
  EditorTab& t = open(a);
  type(t, "y");
  write_file_contents(a, "changed");
  request_close_tab(tabs_, 0);
  apply_unsaved_close_choice(tabs_, UnsavedCloseChoice::Save);
  drain();
  ASSERT_EQ(tabs_.tabs.size(), 1u);
  // The question is still pending after the refused save, so the next answer applies to the same
  // tab without a new request.
  EXPECT_EQ(tabs_.pending_close, 0u);
  EXPECT_EQ(t.message, "File changed on disk; save was not written.");
  apply_unsaved_close_choice(tabs_, UnsavedCloseChoice::DontSave);
  EXPECT_TRUE(tabs_.tabs.empty());
}

TEST_F(Tabs, DraggingMovesATabOnePlacePerFrameAndCloseOthersKeepsPinnedAndDirty) {
  std::vector<fs::path> paths;
  for (const char* n : {"0.txt", "1.txt", "2.txt", "3.txt"}) {
    paths.push_back(file(n, n));
    open(paths.back());
    tabs_.tabs.back()->preview = false;
  }
  tabs_.active = 0;
  // Rebuilds the tab strip for each frame: tab i covers 100i to 100i + 90. The pointer at 350
  // therefore lies over the last tab, which spans 300 to 390.
  auto targets = [&] {
    TabAction a;
    for (std::size_t i = 0; i < tabs_.tabs.size(); ++i)
      a.targets.push_back({i, 100.0f * static_cast<float>(i), 100.0f * static_cast<float>(i) + 90.0f});
    return a;
  };
  TabAction start = targets();
  // Set in the first frame only; the later calls carry on from the drag kept in `tabs_`. The
  // dragged tab goes from 0 to 1, 2 and 3 in three calls, although the pointer is over the last
  // place from the start.
  start.drag_start = 0;
  PointerState over_last{350.0f, false};
  EXPECT_TRUE(apply_tab_actions(tabs_, start, over_last));
  EXPECT_EQ(tabs_.tabs[1]->path, paths[0]);
  EXPECT_TRUE(apply_tab_actions(tabs_, targets(), over_last));
  EXPECT_TRUE(apply_tab_actions(tabs_, targets(), over_last));
  EXPECT_EQ(tabs_.tabs[3]->path, paths[0]);
  EXPECT_EQ(tabs_.active, 3u) << "the active file moved with its tab";
  // The flag set to true ends the drag: no further move, and the dragged tab is forgotten.
  EXPECT_FALSE(apply_tab_actions(tabs_, targets(), PointerState{350.0f, true}));
  EXPECT_FALSE(tabs_.dragging_tab);

  // Close others: the pinned, the dirty and the chosen stay.
  TabAction pin;
  pin.toggle_pin = 0;
  apply_tab_actions(tabs_, pin, {});
  type(*tabs_.tabs[1], "d");
  TabAction others;
  // The order is now 1, 2, 3, 0, with the first pinned and the second dirty. Only 3.txt closes, so
  // the chosen 0.txt slides from index 3 to 2 and must stay active.
  others.close_others = 3;
  apply_tab_actions(tabs_, others, {});
  ASSERT_EQ(tabs_.tabs.size(), 3u);
  EXPECT_TRUE(tabs_.tabs[0]->pinned);
  EXPECT_TRUE(tabs_.tabs[1]->dirty());
  EXPECT_EQ(tabs_.active_tab()->path, paths[0]);

  // The preview toggle only for markdown.
  TabAction toggle;
  toggle.toggle_preview_window = 0;
  apply_tab_actions(tabs_, toggle, {});
  EXPECT_TRUE(tabs_.preview_windows.empty());
  const fs::path md = file("n.MD", "# n");
  open(md);
  toggle.toggle_preview_window = tabs_.active;
  apply_tab_actions(tabs_, toggle, {});
  EXPECT_EQ(tabs_.preview_windows, std::vector<fs::path>{md});
  EXPECT_EQ(tabs_.focused_preview, md);
  // The same action on an open preview closes it.
  apply_tab_actions(tabs_, toggle, {});
  EXPECT_TRUE(tabs_.preview_windows.empty());
}

TEST_F(Tabs, TheLanguageServerLabelReadsAProbedPath) {
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  write_file_contents(bin / "clangd", "#!/bin/sh\n");
  ASSERT_EQ(::chmod((bin / "clangd").c_str(), 0755), 0);
  // Only the test's folder is searched and the home folder does not exist, so servers installed on
  // the machine cannot change the labels.
  testing::ScopedEnv path("PATH", bin.c_str());
  testing::ScopedEnv home("HOME", (dir_.path() / "nohome").c_str());
  EditorLspSettings settings;
  EXPECT_FALSE(lsp_status_of(tabs_, "a.cpp", settings)) << "nothing before the first probe";
  refresh_lsp_rows_if_due(tabs_);
  drain();
  struct Row {
    std::string file;
    bool clangd_on;
    std::optional<std::string> status;
  };
  const Row rows[] = {
      {"a.cpp", true, "Completions, diagnostics, navigation, format"},
      {"a.cpp", false, "Off"},
      {"a.rs", true, "Missing"},
      {"notes.txt", true, std::nullopt},
      {"Makefile", true, std::nullopt},
  };
  for (const Row& row : rows) {
    // The setting is read at each call, so switching a server off shows at once, without another
    // probe. "Off" also wins over a server that was found.
    settings.clangd = row.clangd_on;
    const auto status = lsp_status_of(tabs_, row.file, settings);
    EXPECT_EQ(status ? std::optional(status->status) : std::nullopt, row.status) << row.file;
    if (row.status == "Missing") {
      EXPECT_NE(status->help.find("Install"), std::string::npos);
    }
  }
  // The next probe waits ten seconds.
  now_ += std::chrono::seconds(5);
  refresh_lsp_rows_if_due(tabs_);
  EXPECT_TRUE(results_->empty());
  now_ += std::chrono::seconds(6);
  auto waker = std::make_shared<testing::CountingWaker>();
  tabs_.jobs.waker = waker;
  refresh_lsp_rows_if_due(tabs_);
  // The probe ran and its result is waiting; only the wake was left out.
  EXPECT_EQ(results_->size(), 1u);
  EXPECT_EQ(waker->repaints.load(), 0) << "the servers were found as they were: no label changes";
  drain();
  // clangd removed: the label changes, so the probe wakes the window.
  fs::remove(bin / "clangd");
  now_ += std::chrono::seconds(11);
  refresh_lsp_rows_if_due(tabs_);
  // Checked before the drain: the wake comes from the probe's job, which compares what it found
  // with the earlier findings, and not from applying the result.
  EXPECT_EQ(waker->repaints.load(), 1);
  drain();
  settings.clangd = true;
  EXPECT_EQ(lsp_status_of(tabs_, "a.cpp", settings)->status, "Missing");
}

TEST(EditorFiles, SmallHelpers) {
  EXPECT_EQ(disk_text_preview(std::string(16'384, 'a')), std::string(16'384, 'a'));
  EXPECT_EQ(disk_text_preview(std::string(16'385, 'a')), std::string(16'384, 'a') + "\n\xE2\x80\xA6");
  // "é" is two bytes but one char, so 16,383 letters fit after it. Counting bytes would keep one
  // letter less and could cut a char in half.
  EXPECT_EQ(disk_text_preview("\xC3\xA9" + std::string(16'384, 'a')),
            "\xC3\xA9" + std::string(16'383, 'a') + "\n\xE2\x80\xA6")
      << "counted in chars";
  EXPECT_EQ(file_extension_lower("a/B.TXT"), "txt");
  // A leading dot marks a hidden file, not an extension.
  EXPECT_EQ(file_extension_lower(".bashrc"), "");
  EXPECT_TRUE(is_markdown_path("README.MD"));
  EXPECT_FALSE(is_markdown_path("a.mdx"));
  struct Row {
    std::string line;
    int level;
  };
  // One to six marks count, followed by a space, a tab or the end of the line; seven marks, or a
  // letter right after, give 0.
  for (const Row& r :
       std::vector<Row>{{"#", 1}, {"## Title", 2}, {"######\tx", 6}, {"#######", 0}, {"#a", 0}, {"", 0}})
    EXPECT_EQ(markdown_heading_level(r.line), r.level) << r.line;
}

}  // namespace
}  // namespace mossvane
