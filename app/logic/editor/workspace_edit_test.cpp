// Workspace edits on real files in a temporary workspace: the file-line
// jobs run inline when posted and their results land when the test drains
// them, as the logic pass would. Each case checks what a user would see:
// the tabs' text, the bytes on disk, and the reason left in `edit_error`.
#include "editor/workspace_edit.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "editor/editor_files.hpp"
#include "editor/editor_tabs.hpp"
#include "editor/input.hpp"
#include "editor/lsp_edits.hpp"
#include "editor/selection.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::file_contents;
using testing::write_file_contents;

// The fixture runs the two halves of an edit as separate steps. A job handed to `spawn` runs to
// its end at once, so its disk work is done when the call returns, while the result it posts stays
// in `results_` until `drain` gives it to `tabs_`. A test that calls `confirm_workspace_edit`
// itself, without draining, can therefore act between the disk half and the tab half.
class WorkspaceEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    // `canonical` needs a path that exists, so it is applied to the temporary directory before
    // "ws" is added. With links resolved in the root, paths built from `root_` can be compared as
    // text with the ones an edit reports.
    root_ = fs::canonical(dir_.path()) / "ws";
    fs::create_directories(root_ / ".git");
    // The file really exists, so a refused edit to it shows that the folder is the reason and not
    // a missing file.
    write_file_contents(root_ / ".git" / "config", "[core]\n");
    tabs_.workspace_root = root_;
    tabs_.jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    // The result is queued and not called here, because calling it inside the job would remove the
    // gap in which a user can type.
    tabs_.jobs.post = [this](EditorTabJobs::Result r) { results_.push_back(std::move(r)); };
    // This clock stands still, so no time passes between steps for code that reads it.
    tabs_.now = [] { return std::chrono::steady_clock::time_point{}; };
    tabs_.wall_now = [] { return std::chrono::system_clock::now(); };
  }

  // Each result is taken off the queue before it runs, because running it may start another job
  // that posts a further result: a tab half that finds its text changed starts the rollback this
  // way. The loop goes on until the queue is empty, so one call carries such a chain to its end.
  void drain() {
    while (!results_.empty()) {
      auto r = std::move(results_.front());
      results_.pop_front();
      r(tabs_);
    }
  }
  // Parent folders are created first, so a name such as "src/big.cpp" works in the empty
  // workspace.
  fs::path file(const std::string& name, const std::string& text) {
    const fs::path p = root_ / name;
    fs::create_directories(p.parent_path());
    write_file_contents(p, text);
    return p;
  }
  // The queue must be drained before the active tab is read, since results of the open arrive
  // through it. The reference is to the tab behind the pointer held in `tabs_.tabs`, so it does
  // not depend on where that vector keeps its elements. Clearing `preview` makes it an ordinary
  // tab, as the tests go on using it after opening others.
  EditorTab& open(const fs::path& p) {
    open_file_in_editor(tabs_, p);
    drain();
    tabs_.tabs[tabs_.active]->preview = false;
    return *tabs_.tabs[tabs_.active];
  }
  static std::string uri(const fs::path& p) { return lsp::path_to_uri(p); }
  static std::string text(const EditorTab& t) { return t.buffer.text.to_string(); }
  // An edit replacing [(l0,c0),(l1,c1)) with `to`.
  static Json text_edit(int l0, int c0, int l1, int c1, const std::string& to) {
    return Json{
        {"range", {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}}},
        {"newText", to}};
  }
  // The URIs become keys of one JSON object, so a URI given twice would keep just its last list of
  // edits.
  static Json changes(std::vector<std::pair<std::string, Json>> files) {
    Json c = Json::object();
    for (auto& [u, edits] : files) c[u] = edits;
    return Json{{"changes", c}};
  }
  // The preset "no answer" makes a callback that was not called show up as a failure. `got` is
  // captured by reference, so the drain has to come before the return: it delivers answers that
  // arrive through the queue, while failures found at once have already filled `got`.
  WorkspaceEditResult apply(Json edit) {
    WorkspaceEditResult got{WorkspaceEditStatus::Failed, "no answer"};
    apply_workspace_edit(tabs_, std::move(edit), [&](EditorTabs&, const WorkspaceEditResult& r) { got = r; });
    drain();
    return got;
  }
  // Confirms the pending edit; the failure text or empty.
  std::string confirm(bool allow = false) {
    // The checkbox is set before the confirmation because the answer resets it. Success clears
    // `edit_error`, which is why an empty string stands for success here.
    tabs_.allow_file_operations = allow;
    confirm_workspace_edit(tabs_);
    drain();
    return tabs_.edit_error.value_or("");
  }

  // Members are destroyed in reverse order, so the queued results go first, then the tabs, and the
  // temporary directory outlives both.
  testing::TempDir dir_;
  fs::path root_;
  EditorTabs tabs_;
  std::deque<EditorTabJobs::Result> results_;
};

// Both edits are stated against the text before either is applied, and they land as a single undo
// step, so one `undo` must bring back both lines.
TEST_F(WorkspaceEdit, OneOpenFileCommitsAtOnceAndOneUndoRestoresIt) {
  EditorTab& tab = open(file("a.cpp", "int foo();\nint x = foo();\n"));
  const auto r = apply(
      changes({{uri(tab.path), Json::array({text_edit(0, 4, 0, 7, "bar"), text_edit(1, 8, 1, 11, "bar")})}}));
  EXPECT_EQ(r.status, WorkspaceEditStatus::Applied);
  EXPECT_EQ(text(tab), "int bar();\nint x = bar();\n");
  EXPECT_FALSE(tabs_.pending_workspace_edit);
  EXPECT_TRUE(tab.dirty()) << "left unsaved";
  EXPECT_EQ(file_contents(tab.path), "int foo();\nint x = foo();\n");
  // The first edit starts at offset 4 and its new text "bar" is 3 long, which puts the cursor at 4
  // + 3 = 7.
  EXPECT_EQ(tab.view.cursors.front().selection.head, 7u) << "after the first edit's new text";
  ASSERT_TRUE(editor::undo(tab.buffer));
  EXPECT_EQ(text(tab), "int foo();\nint x = foo();\n");
}

// The same edit takes two routes: the open file changes in its buffer and stays as it was on disk,
// while the closed file is rewritten on disk. With two files involved, neither may change until
// the modal is answered.
TEST_F(WorkspaceEdit, TwoFilesWaitForTheModalThenChangeTabAndDisk) {
  EditorTab& tab = open(file("a.cpp", "foo();\n"));
  const fs::path closed = file("b.cpp", "void foo();\n");
  const auto r = apply(changes({{uri(tab.path), Json::array({text_edit(0, 0, 0, 3, "bar")})},
                                {uri(closed), Json::array({text_edit(0, 5, 0, 8, "bar")})}}));
  EXPECT_EQ(r.status, WorkspaceEditStatus::AwaitingConfirmation);
  ASSERT_TRUE(tabs_.pending_workspace_edit);
  EXPECT_EQ(text(tab), "foo();\n") << "nothing before the confirmation";
  EXPECT_EQ(workspace_edit_summary(*tabs_.pending_workspace_edit),
            (std::vector<std::string>{tab.path.string() + " (1 edits)", closed.string() + " (1 edits)"}));
  // An entry is planted so that the emptied list after the confirmation proves the clearing.
  tabs_.code_actions.push_back({"x", std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(confirm(), "");
  EXPECT_EQ(text(tab), "bar();\n");
  EXPECT_EQ(file_contents(tab.path), "foo();\n") << "an open file changes in its tab only";
  EXPECT_EQ(file_contents(closed), "void bar();\n");
  EXPECT_TRUE(tabs_.code_actions.empty());
  EXPECT_FALSE(tabs_.pending_workspace_edit);
}

TEST_F(WorkspaceEdit, AnEditThatWritesAClosedFileAsksFirst) {
  const fs::path closed = file("b.txt", "one\n");
  // "version": null counts as no version, so it applies to the disk text.
  Json e{{"documentChanges", Json::array({Json{{"textDocument", {{"uri", uri(closed)}, {"version", nullptr}}},
                                               {"edits", Json::array({text_edit(0, 0, 0, 3, "two")})}}})}};
  EXPECT_EQ(apply(e).status, WorkspaceEditStatus::AwaitingConfirmation);
  EXPECT_EQ(file_contents(closed), "one\n");
  EXPECT_EQ(confirm(), "");
  EXPECT_EQ(file_contents(closed), "two\n");
}

// Every case must fail while the edit is being read, with its reason both in the callback and in
// `edit_error`, and leave no pending edit behind. The files are compared once after the loop, so a
// write by any of the cases would show there.
TEST_F(WorkspaceEdit, ReadingFailuresLeaveEverythingAsItWas) {
  const fs::path a = file("a.txt", "alpha\n");
  // The length is passed explicitly; the bytes 0xFF and 0xFE cannot occur in UTF-8, so the file is
  // readable but is not text.
  const fs::path bad = file("bad.txt", std::string("\xff\xfe", 2));
  EditorTab& tab = open(file("open.txt", "hello\n"));
  struct Case {
    const char* name;
    Json edit;
    const char* reason;
  };
  // This edit fits both "alpha" and "hello", so where it is used on those files the failure comes
  // from the oddity the case is named for.
  const Json one = Json::array({text_edit(0, 0, 0, 1, "A")});
  // A `command` key spoils an otherwise valid edit, and kinds are matched by case, so "Create" is
  // not "create". A numeric version on a closed file is stale because no tab has a version to
  // match it. The overlapping pair covers 0 to 3 and 2 to 4, sharing the character at 2.
  const std::vector<Case> cases{
      {"a command key", Json{{"changes", {{uri(a), one}}}, {"command", {{"command", "x"}}}},
       "server command is not executed"},
      {"a capital kind", Json{{"documentChanges", Json::array({Json{{"kind", "Create"}, {"uri", uri(a)}}})}},
       "server command is not executed"},
      {"a version on a closed file",
       Json{{"documentChanges",
             Json::array({Json{{"textDocument", {{"uri", uri(a)}, {"version", 7}}}, {"edits", one}}})}},
       "stale document version"},
      {"a stale open version",
       Json{{"documentChanges",
             Json::array(
                 {Json{{"textDocument", {{"uri", uri(tab.path)}, {"version", 999}}}, {"edits", one}}})}},
       "stale document version"},
      {"dot-dot", changes({{"file://" + root_.string() + "/../etc/passwd", one}}), "path traversal"},
      {"untitled", changes({{"untitled:x", one}}), "invalid uri"},
      {"overlaps", changes({{uri(a), Json::array({text_edit(0, 0, 0, 3, "x"), text_edit(0, 2, 0, 4, "y")})}}),
       "overlapping edits"},
      {"invalid UTF-8", changes({{uri(bad), one}}), "io"},
      {"the git folder", changes({{uri(root_ / ".git" / "config"), one}}), "uri outside workspace"},
      {"the record folder", changes({{uri(root_ / ".mossvane" / "x.json"), one}}), "uri outside workspace"},
      {"outside", changes({{uri(dir_.path() / "elsewhere.txt"), one}}), "uri outside workspace"},
      {"a text edit without a uri",
       Json{{"documentChanges", Json::array({Json{{"textDocument", Json::object()}}})}}, "invalid uri"},
  };
  for (const Case& c : cases) {
    // Without the reset, the reason left by the case before could satisfy the check on
    // `edit_error`.
    tabs_.edit_error.reset();
    const auto r = apply(c.edit);
    EXPECT_EQ(r.status, WorkspaceEditStatus::Failed) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_EQ(tabs_.edit_error.value_or(""), c.reason) << c.name;
    EXPECT_FALSE(tabs_.pending_workspace_edit) << c.name;
  }
  EXPECT_EQ(file_contents(a), "alpha\n");
  EXPECT_EQ(file_contents(root_ / ".git" / "config"), "[core]\n");
  EXPECT_EQ(text(tab), "hello\n");
  EXPECT_FALSE(tab.dirty());
}

TEST_F(WorkspaceEdit, EmptyDocumentChangesHideChangesAndARenameAloneWaits) {
  const fs::path a = file("a.txt", "alpha\n");
  Json both = changes({{uri(a), Json::array({text_edit(0, 0, 0, 5, "beta")})}});
  // An empty `documentChanges` still takes precedence over `changes`. The edit then has nothing to
  // do, so it counts as applied at once and the "beta" replacement is not carried out.
  both["documentChanges"] = Json::array();
  EXPECT_EQ(apply(both).status, WorkspaceEditStatus::Applied);
  EXPECT_EQ(file_contents(a), "alpha\n");

  // No text changes here, yet a file operation by itself is enough to require the modal.
  Json rename{
      {"documentChanges",
       Json::array({Json{{"kind", "rename"}, {"oldUri", uri(a)}, {"newUri", uri(root_ / "b.txt")}}})}};
  EXPECT_EQ(apply(rename).status, WorkspaceEditStatus::AwaitingConfirmation);
  ASSERT_TRUE(tabs_.pending_workspace_edit);
  EXPECT_EQ(workspace_edit_summary(*tabs_.pending_workspace_edit),
            std::vector<std::string>{"rename " + a.string() + " \xE2\x86\x92 " + (root_ / "b.txt").string()});
}

// A file that does not exist has empty base text, so an insert at (0,0) fits it. Its folder "new"
// is missing too and has to be made when the edit is committed, not when it is planned.
TEST_F(WorkspaceEdit, AMissingFileIsFilledFromTheStart) {
  const fs::path fresh = root_ / "new" / "made.txt";
  EXPECT_EQ(apply(changes({{uri(fresh), Json::array({text_edit(0, 0, 0, 0, "made\n")})}})).status,
            WorkspaceEditStatus::AwaitingConfirmation);
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(confirm(), "");
  EXPECT_EQ(file_contents(fresh), "made\n");
}

TEST_F(WorkspaceEdit, CreateNeedsTheCheckboxAndHonoursItsOptions) {
  const fs::path made = root_ / "made.txt";
  const fs::path kept = file("kept.txt", "keep me");
  const fs::path emptied = file("emptied.txt", "old");
  Json e{
      {"documentChanges",
       Json::array({Json{{"kind", "create"}, {"uri", uri(made)}},
                    Json{{"kind", "create"},
                         {"uri", uri(kept)},
                         {"options", {{"ignoreIfExists", true}, {"overwrite", true}}}},
                    Json{{"kind", "create"}, {"uri", uri(emptied)}, {"options", {{"overwrite", true}}}}})}};
  ASSERT_EQ(apply(e).status, WorkspaceEditStatus::AwaitingConfirmation);
  // Without the checkbox the whole list is refused before its first operation, so nothing is
  // created and "emptied.txt" keeps its text.
  EXPECT_EQ(confirm(false), "file operation outside workspace");
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(file_contents(emptied), "old");

  // The edit is planned afresh for the second attempt. `apply` takes its JSON by value, so `e` is
  // still complete.
  ASSERT_EQ(apply(e).status, WorkspaceEditStatus::AwaitingConfirmation);
  EXPECT_EQ(confirm(true), "");
  EXPECT_TRUE(fs::is_regular_file(made));
  EXPECT_EQ(file_contents(made), "");
  EXPECT_EQ(file_contents(kept), "keep me");
  EXPECT_EQ(file_contents(emptied), "");
  EXPECT_FALSE(tabs_.allow_file_operations) << "reset after the modal";
}

// The tab's text is compared again at the confirmation. Typing "x" turns the base "alpha\n" into
// "xalpha\n", and the closed file must stay untouched although its own base text still matches.
TEST_F(WorkspaceEdit, TypingBeforeApplyMakesItStaleAndNothingChanges) {
  EditorTab& tab = open(file("a.txt", "alpha\n"));
  const fs::path closed = file("b.txt", "beta\n");
  ASSERT_EQ(apply(changes({{uri(tab.path), Json::array({text_edit(0, 0, 0, 5, "A")})},
                           {uri(closed), Json::array({text_edit(0, 0, 0, 4, "B")})}}))
                .status,
            WorkspaceEditStatus::AwaitingConfirmation);
  editor::type_text(tab.view, tab.buffer, "x");
  EXPECT_EQ(confirm(), "stale document version");
  EXPECT_EQ(text(tab), "xalpha\n");
  EXPECT_EQ(file_contents(closed), "beta\n");
}

TEST_F(WorkspaceEdit, TypingWhileTheDiskHalfRunsRollsItBack) {
  EditorTab& tab = open(file("a.txt", "alpha\n"));
  const fs::path closed = file("b.txt", "beta\n");
  ASSERT_EQ(apply(changes({{uri(tab.path), Json::array({text_edit(0, 0, 0, 5, "A")})},
                           {uri(closed), Json::array({text_edit(0, 0, 0, 4, "B")})}}))
                .status,
            WorkspaceEditStatus::AwaitingConfirmation);
  // The `confirm` helper would drain as well and close the gap this test needs, so the modal's
  // answer is called directly.
  confirm_workspace_edit(tabs_);
  // The disk half ran (inline) and its result waits; the user types first.
  EXPECT_EQ(file_contents(closed), "B\n");
  editor::type_text(tab.view, tab.buffer, "x");
  // One drain covers both steps: the first result finds the tab changed and starts the rollback
  // job, whose own result is then delivered by the same loop.
  drain();
  EXPECT_EQ(tabs_.edit_error.value_or(""), "stale document version");
  EXPECT_EQ(file_contents(closed), "beta\n") << "the disk half was rolled back";
  EXPECT_EQ(text(tab), "xalpha\n");
}

TEST_F(WorkspaceEdit, APlantedChangeGivesDiskConflictAndRestoresEarlierFiles) {
  EditorTab& tab = open(file("open.txt", "open\n"));
  const fs::path first = file("first.txt", "first\n");
  const fs::path second = file("second.txt", "second\n");
  ASSERT_EQ(apply(changes({{uri(tab.path), Json::array({text_edit(0, 0, 0, 4, "OPEN")})},
                           {uri(first), Json::array({text_edit(0, 0, 0, 5, "FIRST")})},
                           {uri(second), Json::array({text_edit(0, 0, 0, 6, "SECOND")})}}))
                .status,
            WorkspaceEditStatus::AwaitingConfirmation);
  // The edit was planned against "second\n", so these bytes no longer match its base text. The
  // failure belongs to the disk half, which is why the open tab is neither changed nor marked
  // dirty, and the other writer's text is kept.
  write_file_contents(second, "changed elsewhere\n");
  EXPECT_EQ(confirm(), "disk conflict");
  EXPECT_EQ(file_contents(first), "first\n") << "restored";
  EXPECT_EQ(file_contents(second), "changed elsewhere\n");
  EXPECT_EQ(text(tab), "open\n");
  EXPECT_FALSE(tab.dirty());
}

TEST_F(WorkspaceEdit, RenameAndDeleteRules) {
  EditorTab& tab = open(file("old.txt", "old\n"));
  const fs::path target = file("taken.txt", "taken\n");
  // Builds an edit with one rename of "old.txt"; `options` is left out altogether when `overwrite`
  // is false, so that case tests the default.
  auto rename_to = [&](const fs::path& to, bool overwrite) {
    Json op{{"kind", "rename"}, {"oldUri", uri(root_ / "old.txt")}, {"newUri", uri(to)}};
    if (overwrite) op["options"] = {{"overwrite", true}};
    return Json{{"documentChanges", Json::array({op})}};
  };
  ASSERT_EQ(apply(rename_to(target, false)).status, WorkspaceEditStatus::AwaitingConfirmation);
  // The checkbox permits file operations but does not permit replacing an existing target; that
  // takes `overwrite` in the operation itself.
  EXPECT_EQ(confirm(true), "disk conflict");
  EXPECT_EQ(file_contents(target), "taken\n");
  // Set by hand so that finding it false after the rename shows that the commit reset it.
  tab.view.lsp.opened = true;
  ASSERT_EQ(apply(rename_to(target, true)).status, WorkspaceEditStatus::AwaitingConfirmation);
  EXPECT_EQ(confirm(true), "");
  EXPECT_EQ(file_contents(target), "old\n");
  EXPECT_FALSE(fs::exists(root_ / "old.txt"));
  EXPECT_EQ(tab.path, target) << "the open tab follows its file";
  EXPECT_FALSE(tab.view.lsp.opened) << "opened again under its new name";

  // A create before a delete of a missing file is undone with it.
  const fs::path made = root_ / "made.txt";
  // Operations run in list order: the create succeeds, the delete then fails with "io", and the
  // rollback has to remove the file just made.
  Json e{{"documentChanges", Json::array({Json{{"kind", "create"}, {"uri", uri(made)}},
                                          Json{{"kind", "delete"}, {"uri", uri(root_ / "gone.txt")}}})}};
  ASSERT_EQ(apply(e).status, WorkspaceEditStatus::AwaitingConfirmation);
  EXPECT_EQ(confirm(true), "io");
  EXPECT_FALSE(fs::exists(made));

  const fs::path doomed = file("doomed.txt", "bye");
  ASSERT_EQ(
      apply(Json{{"documentChanges", Json::array({Json{{"kind", "delete"}, {"uri", uri(doomed)}}})}}).status,
      WorkspaceEditStatus::AwaitingConfirmation);
  EXPECT_EQ(confirm(true), "");
  EXPECT_FALSE(fs::exists(doomed));
}

// A file over the read-only size takes no edits in its tab. An edit that
// changes it with another file is refused whole, naming it: before the
// modal when the tab is already open, and at Apply when the file was
// opened after the edit was planned from disk. Neither file changes.
TEST_F(WorkspaceEdit, AnEditTouchingAFileOpenReadOnlyIsRefusedWholeAndNamesIt) {
  // The text is 12 bytes over the limit: 11 for the first line and 1 for the last newline. The
  // name to replace stays on the short first line, at (0,4) to (0,7).
  std::string big_text = "int foo();\n";
  big_text.append(kReadOnlyOpenBytes, 'x');
  big_text += "\n";
  const fs::path big = file("src/big.cpp", big_text);
  const fs::path small = file("small.cpp", "foo();\n");
  const std::string reason =
      "Edit not applied: src/big.cpp is open read-only because it is larger than 2 MiB.";
  const Json rename = changes({{uri(small), Json::array({text_edit(0, 0, 0, 3, "bar")})},
                               {uri(big), Json::array({text_edit(0, 4, 0, 7, "bar")})}});

  // Planned while the big file is closed, then it is opened read-only.
  ASSERT_EQ(apply(rename).status, WorkspaceEditStatus::AwaitingConfirmation);
  // The plan was made with no tab for this file, so its read-only state can be noticed only by
  // checking again at the commit.
  EditorTab& tab = open(big);
  ASSERT_TRUE(tab.buffer.read_only);
  EXPECT_EQ(confirm(), reason);
  EXPECT_FALSE(tabs_.pending_workspace_edit);
  EXPECT_EQ(file_contents(small), "foo();\n");
  EXPECT_EQ(file_contents(big), big_text);
  EXPECT_EQ(text(tab), big_text);

  // With the tab open, the edit is refused before it is offered.
  tabs_.edit_error.reset();
  const WorkspaceEditResult r = apply(rename);
  EXPECT_EQ(r.status, WorkspaceEditStatus::Failed);
  EXPECT_EQ(r.reason, reason);
  EXPECT_EQ(tabs_.edit_error.value_or(""), reason);
  EXPECT_FALSE(tabs_.pending_workspace_edit);
  EXPECT_EQ(file_contents(small), "foo();\n");
  EXPECT_EQ(file_contents(big), big_text);
  EXPECT_EQ(text(tab), big_text);
  EXPECT_FALSE(tab.dirty());
}

// The link and the real path lead to one file but are open as two tabs. The edit still counts as a
// change to one open tab, so it applies at once. The first tab in order gets it, and the other
// keeps its own text.
TEST_F(WorkspaceEdit, OfTwoTabsOfOneFileOnlyTheFirstIsEdited) {
  const fs::path real = file("a.txt", "alpha\n");
  fs::create_symlink(real, root_ / "link.txt");
  EditorTab& first = open(real);
  EditorTab& second = open(root_ / "link.txt");
  ASSERT_EQ(tabs_.tabs.size(), 2u);
  const auto r = apply(changes({{uri(real), Json::array({text_edit(0, 0, 0, 5, "beta")})}}));
  EXPECT_EQ(r.status, WorkspaceEditStatus::Applied);
  EXPECT_EQ(text(first), "beta\n");
  EXPECT_EQ(text(second), "alpha\n");
  EXPECT_EQ(file_contents(real), "alpha\n");
}

// The text is 3490 bytes long, enough for several rope leaves. Since the snapshot shares nodes
// with the tab, typing must give the tab new nodes instead of altering the shared ones; otherwise
// a job reading the snapshot would see text typed later.
TEST_F(WorkspaceEdit, ATabsSnapshotKeepsItsTextWhileTheTabIsTypedIn) {
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += "line " + std::to_string(i) + "\n";
  EditorTab& tab = open(file("a.txt", long_text));
  const std::vector<EditTabSnapshot> taken = snapshot_edit_tabs(tabs_);
  ASSERT_EQ(taken.size(), 1u);
  editor::type_text(tab.view, tab.buffer, "x");
  EXPECT_TRUE(rope_holds(taken.front().text, long_text)) << "the snapshot is the text when it was taken";
  EXPECT_FALSE(rope_holds(tab.buffer.text, long_text));
  EXPECT_TRUE(rope_holds(tab.buffer.text, "x" + long_text));
}

TEST(RopeHolds, ComparesEveryChunkWithTheText) {
  // Several leaves of about a kilobyte each, so chunk edges are crossed.
  std::string text;
  // The text is 600 + 2 + 3000 = 3602 bytes, with a two-byte character at offset 600.
  for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
  text += "\xC3\xA9";
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('A' + i % 26);
  const Rope rope(text);
  // The replacement depends on the byte already there, so the copy differs from the text at
  // exactly one place whatever that byte is.
  auto changed_at = [&](std::size_t at) {
    std::string t = text;
    t[at] = t[at] == '#' ? '%' : '#';
    return t;
  };
  struct Case {
    const char* name;
    std::string other;
    bool holds;
  };
  // The shorter and longer texts agree with the rope as far as both go, so they catch a comparison
  // that stops at the end of one side without checking the lengths.
  const std::vector<Case> cases{
      {"the same text", text, true},
      {"a different first byte", changed_at(0), false},
      {"a different byte at a kilobyte", changed_at(1024), false},
      {"a different byte after it", changed_at(1025), false},
      {"a different last byte", changed_at(text.size() - 1), false},
      {"one byte shorter", text.substr(0, text.size() - 1), false},
      {"one byte longer", text + "!", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(rope_holds(rope, c.other), c.holds) << c.name;
  EXPECT_TRUE(rope_holds(Rope(), ""));
  EXPECT_FALSE(rope_holds(Rope(), "a"));
}

// Each case goes through both routes, the string for a file on disk and a buffer as in a tab. They
// must agree, or the same edit would give different text depending on whether the file is open.
TEST(PreparedEdits, TheTextForADiskFileIsWhatABufferWouldHold) {
  struct Case {
    const char* name;
    std::string base;
    std::vector<lsp::PreparedEdit> edits;
    std::string expected;
  };
  // Offsets count whole characters, not bytes, and refer to the base text. In the multi-byte case
  // the emoji is character 4 although it starts at byte 6, so {4, 5} replaces just that. In "hello
  // world", {0, 6} removes "hello " and the insert at 6 still means the place before "world".
  // Offsets past the end fall back to it: in "abc", 99 and 9 both become 3.
  const std::vector<Case> cases{
      {"two inserts at one place read in list order", "ab", {{1, 1, "X"}, {1, 1, "Y"}}, "aXYb"},
      {"replacements around multi-byte chars",
       "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80!",
       {{0, 1, "E"}, {4, 5, "\xE2\x98\xBA"}},
       "Et\xC3\xA9 \xE2\x98\xBA!"},
      {"an end past the text is clamped", "abc", {{2, 99, "Z"}}, "abZ"},
      {"a start past the text appends", "abc", {{9, 9, "!"}}, "abc!"},
      {"a delete then an insert at its end", "hello world", {{0, 6, ""}, {6, 6, "big "}}, "big world"},
      {"no edits", "same", {}, "same"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_prepared_edits(c.base, c.edits), c.expected) << c.name;
    // Buffer and view are new for each case, so no text or selection carries over from the one
    // before.
    editor::EditorBuffer buffer;
    editor::replace_buffer_text(buffer, c.base);
    editor::EditorViewCore view;
    editor::apply_char_edits(view, buffer, editor::snapshot_selections(view), c.edits);
    EXPECT_EQ(buffer.text.to_string(), c.expected) << c.name << " in a buffer";
  }
}

}  // namespace
}  // namespace mossvane
