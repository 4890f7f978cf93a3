// The backup dialogs in a headless frame: what each offers, the mark on
// data changed here after the backup, the question before replacing it,
// and the host closing a dialog on its own Cancel only.
#include "main/dialogs/backup_dialogs_view.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include "main/app.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Draws bodies in a window of fixed size through one driver, whose lookups then find the texts and
// buttons that were drawn.
class BackupDialogsView : public ::testing::Test {
 protected:
  // One call is one frame. Lookups afterwards answer for that frame, which is how a second call
  // can show that an earlier text has gone.
  template <class F>
  void in_window(F body) {
    driver_.frame([&] {
      ImGui::SetNextWindowSize(ImVec2(600, 700));
      ImGui::Begin("backup-test");
      body();
      ImGui::End();
    });
  }
  ViewDriver driver_;
};

TEST_F(BackupDialogsView, TheExportDialogOffersItsProjectsOrSaysThereAreNone) {
  ExportDialog d;
  in_window([&] { (void)show_export_dialog(d, false); });
  EXPECT_TRUE(driver_.find("No projects with saved data yet."));
  EXPECT_FALSE(driver_.find("The global (cross-project) brain"));
  // A category's label, expected even though there are no projects.
  EXPECT_TRUE(driver_.find("Progress & missions"));

  d.projects = {{"tidewater", "/w/tidewater", "/w/mossvane/.mossvane/brain", true}};
  in_window([&] { (void)show_export_dialog(d, true); });
  EXPECT_FALSE(driver_.find("No projects with saved data yet."));
  EXPECT_TRUE(driver_.find("tidewater"));
  EXPECT_TRUE(driver_.find("The global (cross-project) brain"));
}

// One known category, one name that matches none, and one project whose folder is missing.
// Settings, themes and the global data stay at their defaults, so their rows must not appear.
RestoreDialog memory_only_backup() {
  BackupManifest m;
  m.created_display = "2026-07-06 21:04";
  m.machine = "workbench";
  m.app_version = "0.2.10";
  m.categories = {"memory", "unknown"};
  m.projects = {{"app", "/nowhere/app", "app", {}}};
  return restore_dialog_for("/b", m, {RestoreTargetStanding::Missing});
}

TEST_F(BackupDialogsView, TheRestoreDialogOffersOnlyWhatTheBackupHolds) {
  RestoreDialog d = memory_only_backup();
  in_window([&] { (void)show_restore_dialog(d); });
  EXPECT_TRUE(driver_.find("Made 2026-07-06 21:04 on workbench \xC2\xB7 Mossvane 0.2.10"));
  EXPECT_TRUE(driver_.find("Memory"));
  // "Themes (0)" is the label the row would have if it were drawn for a count of zero.
  for (const char* absent : {"Skills", "Settings & preferences", "Themes (0)", "Global (cross-project) brain",
                             "Global agents (personas)", kNewerDataMark}) {
    EXPECT_FALSE(driver_.find(absent)) << absent;
  }
  EXPECT_TRUE(driver_.find("not found \xE2\x80\x94 choose a folder"));

  RestoreDialogButtons buttons;
  // A click spans more than one frame, but the button reports it in just one. Copying the result
  // only when it holds a request keeps a later frame from overwriting it.
  ASSERT_TRUE(driver_.click("Choose folder\xE2\x80\xA6#0", [&] {
    ImGui::SetNextWindowSize(ImVec2(600, 700));
    ImGui::Begin("backup-test");
    RestoreDialogButtons b = show_restore_dialog(d);
    if (b.folder_request) buttons = b;
    ImGui::End();
  }));
  // Row 0 is a real request, so the comparison is with an optional holding 0, not with an empty
  // one.
  EXPECT_EQ(buttons.folder_request, std::optional<std::size_t>(0));
}

// However long the project's name and folder, the row's button stays inside
// the dialog and the folder's own name stays in view.
TEST_F(BackupDialogsView, AProjectRowKeepsItsButtonInsideTheDialog) {
  BackupManifest m;
  m.projects = {{std::string(90, 'n'), "/nowhere/app", "app", {}}};
  RestoreDialog d = restore_dialog_for("/b", m, {RestoreTargetStanding::Missing});
  // The returned closure outlives this call, so it copies `width`; `d` is taken by reference so
  // that the target set in the loop is seen.
  const auto draw = [&](float width) {
    return [&d, width] {
      ImGui::SetNextWindowSize(ImVec2(width, 700));
      ImGui::Begin("backup-test");
      (void)show_restore_dialog(d);
      ImGui::End();
    };
  };
  // Covers both forms of the row: first the notice that no folder was found, then a path too long
  // to fit.
  for (const bool chosen : {false, true}) {
    if (chosen)
      d.projects[0].target = "/home/someone/a/very/long/folder/path/down/to/the/" + std::string(40, 'x');
    // ImGui knows a window's content size only from the frame before, so a scrollbar and the clip
    // it narrows settle in the second frame.
    driver_.frames(2, draw(490));
    const std::optional<ProbedItem> button = driver_.find("Choose folder\xE2\x80\xA6#0");
    ASSERT_TRUE(button) << chosen;
    EXPECT_LE(button->rect.x1, button->clip.x1) << "the button runs past the dialog";
    EXPECT_GE(button->rect.x0, button->clip.x0);
  }
  ASSERT_TRUE(driver_.find(std::string(90, 'n'))) << "the checkbox keeps the project's name";
}

TEST_F(BackupDialogsView, NewerDataIsMarkedAndImportAsksFirst) {
  RestoreDialog d = memory_only_backup();
  NewerData newer;
  // The project's own flag stays false, so the mark can only come from a category row.
  newer.categories[0] = true;
  newer.projects = {false};
  d.newer = newer;
  d.confirming = true;
  bool replace = false;
  const auto draw = [&] {
    ImGui::SetNextWindowSize(ImVec2(600, 700));
    ImGui::Begin("backup-test");
    // Keeps the press once seen, as the button is true for one frame only. After that the short
    // circuit no longer draws the dialog.
    replace = replace || show_restore_dialog(d).replace_anyway;
    ImGui::End();
  };
  driver_.frame(draw);
  EXPECT_TRUE(driver_.find(kNewerDataMark));
  EXPECT_TRUE(driver_.find(kNewerDataQuestion));
  // The question and its two buttons stand where Import was.
  EXPECT_FALSE(driver_.find("Import"));
  ASSERT_TRUE(driver_.find("Back"));
  ASSERT_TRUE(driver_.click("Replace anyway", draw));
  EXPECT_TRUE(replace);
}

TEST_F(BackupDialogsView, OnlyCancelClosesTheExportDialog) {
  App app;
  app.session.export_dialog = ExportDialog{};
  const auto draw = [&] { show_backup_dialogs(app); };
  // An auto-sized popup is hidden in its first frame while ImGui measures it, so the second frame
  // is the one to look at.
  driver_.frames(2, draw);
  ASSERT_TRUE(driver_.find("Create a backup"));
  driver_.press(ImGuiKey_Escape, draw);
  // A point near the screen's corner, away from the centred dialog, so the click lands on the
  // backdrop.
  driver_.click_at(ImVec2(5, 5), draw);
  EXPECT_TRUE(app.session.export_dialog);
  ASSERT_TRUE(driver_.click("Cancel", draw));
  EXPECT_FALSE(app.session.export_dialog);
}

}  // namespace
}  // namespace mossvane
