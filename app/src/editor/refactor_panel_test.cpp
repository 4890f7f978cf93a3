// The refactoring parts of the navigation column and the workspace-edit
// modal in headless frames over real files: the rename row, the code-action
// buttons, and the modal whose checkbox shows only with file operations.
// No language server runs; file work runs inline and lands when drained.
#include "editor/refactor_panel.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "editor/workspace_edit.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

// Fixture with one open tab and a job runner that works on the test's own thread. Jobs run at once
// but their results wait in a queue, so a test decides when they reach the tabs.
class RefactorView : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolves symlinks in the temporary path, so the root and the paths the tests build from it
    // have one form.
    root_ = fs::canonical(dir_.path());
    tabs_.workspace_root = root_;
    // Runs the job before returning true, the answer for a job that was started.
    tabs_.jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    tabs_.jobs.post = [this](EditorTabJobs::Result r) { results_.push_back(std::move(r)); };
    // A fixed clock keeps anything timed by the tabs from depending on how fast the test runs.
    tabs_.now = [] { return std::chrono::steady_clock::time_point{}; };
    auto tab = new_editor_tab(root_ / "a.cpp", "int foo();\n");
    tab->id = tabs_.next_tab_id++;
    tabs_.tabs.push_back(std::move(tab));
  }
  // Each result is taken off the queue before it runs, so one that posts another is handled too:
  // the loop goes on until nothing is left.
  void drain() {
    while (!results_.empty()) {
      auto r = std::move(results_.front());
      results_.pop_front();
      r(tabs_);
    }
  }
  // The closure draws the parts in one host window and reads the fixture anew each frame, so a
  // test changes the state and then runs more frames. Language features are passed as not ready
  // throughout.
  ViewDriver::Draw panel() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // A fixed place and size keep the layout the same from run to run.
      ImGui::SetNextWindowSize(ImVec2(420, 700));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      show_refactor_rows(tabs_, false, settings_);
      show_rename_box(tabs_);
      show_code_action_list(tabs_);
      show_workspace_edit_modal(tabs_, driver_.fonts().mono);
      ImGui::End();
    };
  }
  bool shown(const std::string& label) const { return driver_.find(label).has_value(); }
  std::string notice() const { return tabs_.notice ? tabs_.notice->text : ""; }

  testing::TempDir dir_;
  fs::path root_;
  EditorTabs tabs_;
  EditorSettings settings_;
  std::deque<EditorTabJobs::Result> results_;
  ViewDriver driver_;
};

TEST_F(RefactorView, TheRenameRowEditsTheBoxAndCancelClosesIt) {
  driver_.frames(2, panel());
  EXPECT_TRUE(shown("Refactor"));
  EXPECT_TRUE(shown("Format Document (Shift+Alt+F)"));
  EXPECT_FALSE(shown("rename field"));
  // Not ready: the buttons do nothing.
  EXPECT_TRUE(driver_.click("Rename Symbol (F2)", panel()));
  // The click lands on a disabled button, so it must not open the box.
  EXPECT_FALSE(tabs_.rename_box);

  // Opens the box by hand, as the disabled button cannot.
  tabs_.rename_box = "foo";
  driver_.frames(2, panel());
  EXPECT_TRUE(shown("Rename"));
  ASSERT_TRUE(driver_.click("rename field", panel()));
  driver_.type("Bar", panel());
  driver_.frames(2, panel());
  // The click gives the field focus and the typed text lands after the old name: "foo" and "Bar"
  // make "fooBar".
  EXPECT_EQ(tabs_.rename_box.value_or(""), "fooBar");
  ASSERT_TRUE(driver_.click("Apply", panel()));
  EXPECT_EQ(notice(), "Language server is not ready to rename this symbol.");
  // A refused rename leaves the box open, so the typed name is kept for another try.
  EXPECT_TRUE(tabs_.rename_box);
  ASSERT_TRUE(driver_.click("Cancel", panel()));
  EXPECT_FALSE(tabs_.rename_box);
  EXPECT_EQ(notice(), "Rename cancelled.");
  driver_.frames(2, panel());
  EXPECT_FALSE(shown("rename field"));
}

TEST_F(RefactorView, CodeActionButtonsReadTitleAndKindAndAClickReportsARefusal) {
  lsp::CodeAction fix;
  fix.title = "Add include";
  fix.kind = "quickfix";
  // This action carries both an edit and a command, while the bare one below has neither. The two
  // clicks therefore reach different messages.
  fix.edit = Json{{"changes", Json::object()}};
  fix.command = Json{{"command", "runTests"}};
  lsp::CodeAction bare;
  bare.title = "Bare";
  tabs_.code_actions = {fix, bare};
  driver_.frames(2, panel());
  EXPECT_TRUE(shown("Code actions"));
  EXPECT_TRUE(shown("Add include (quickfix)"));
  EXPECT_TRUE(shown("Bare"));
  ASSERT_TRUE(driver_.click("Add include (quickfix)", panel()));
  EXPECT_EQ(tabs_.edit_error.value_or(""), "server command is not executed");
  ASSERT_TRUE(driver_.click("Bare", panel()));
  EXPECT_EQ(tabs_.edit_error.value_or(""), "This action is a server command and will not be executed.");
  // Neither click removes an action from the list.
  EXPECT_EQ(tabs_.code_actions.size(), 2u);
}

TEST_F(RefactorView, TheModalShowsItsCheckboxOnlyWithFileOperations) {
  const fs::path b = root_ / "b.txt";
  testing::write_file_contents(b, "old\n");
  PreparedWorkspaceEdit text_only;
  FileTextChange change;
  change.path = b;
  change.base_text = "old\n";
  // Replaces the bytes from 0 up to 3, "old", and leaves the newline, which gives the "new\n" set
  // as the resulting text. The base text equals what was written to disk above.
  change.edits = {{0, 3, "new"}};
  change.new_text = "new\n";
  text_only.file_changes.push_back(change);
  // The same file is listed twice, with no file operation. This edit is cancelled below, so
  // neither entry is written.
  text_only.file_changes.push_back(change);
  tabs_.pending_workspace_edit = text_only;
  driver_.frames(3, panel());
  EXPECT_TRUE(shown("Apply workspace edit?"));
  EXPECT_TRUE(shown(b.string() + " (1 edits)"));
  // Two file changes are not enough to bring up the checkbox; it depends on the operations list
  // alone.
  EXPECT_FALSE(shown("Allow create/rename/delete inside this workspace"));
  ASSERT_TRUE(driver_.click("Cancel", panel()));
  EXPECT_FALSE(tabs_.pending_workspace_edit);

  PreparedWorkspaceEdit with_op;
  with_op.file_changes.push_back(change);
  // One operation beside the text change is enough for the checkbox and its note to appear.
  with_op.file_operations.push_back({FileOperation::Kind::Create, root_ / "made.txt", {}, false, false});
  tabs_.pending_workspace_edit = with_op;
  driver_.frames(3, panel());
  EXPECT_TRUE(shown("create " + (root_ / "made.txt").string()));
  EXPECT_TRUE(shown("File operations outside the workspace are always refused."));
  ASSERT_TRUE(driver_.click("Allow create/rename/delete inside this workspace", panel()));
  // The checkbox writes straight into the tabs, so the permission is there before Apply is
  // pressed.
  EXPECT_TRUE(tabs_.allow_file_operations);
  ASSERT_TRUE(driver_.click("Apply", panel()));
  // The outcome of the file work is posted, not applied at once, so the checks below need the
  // queue emptied first.
  drain();
  EXPECT_FALSE(tabs_.pending_workspace_edit);
  // The permission is dropped with the finished edit and does not carry over to the next one.
  EXPECT_FALSE(tabs_.allow_file_operations);
  // Both halves of the edit must have reached the disk: the changed text and the created file.
  EXPECT_EQ(testing::file_contents(b), "new\n");
  EXPECT_TRUE(fs::exists(root_ / "made.txt"));
  driver_.frames(2, panel());
  EXPECT_FALSE(shown("Apply workspace edit?"));
}

}  // namespace
}  // namespace mossvane
