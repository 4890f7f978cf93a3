// The settings window in headless frames: every page draws, rows stack in
// a narrow column, the window keeps a dragged place through Escape but not
// through its ×, and a segmented choice saves only a real change.
#include "settings/settings_view.hpp"

#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "settings/settings_parts.hpp"
#include "temp_dir.hpp"
#include "tools/shell/command_risk.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Runs the real window over an in-memory store whose save callback only counts, so a test can tell
// a published change (the snapshot) from a saved one (writes_).
class SettingsView : public ::testing::Test {
 protected:
  SettingsView() {
    settings_ = std::make_shared<SettingsStore>(default_settings(), [this](const Settings&) { ++writes_; });
    draw_ = [this] {
      // Set anew each frame because a test may switch active_theme_ between frames.
      set_widget_theme(chrome_colours(active_theme_),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      // Starts each frame with no requests, so one frame's requests don't carry into the next.
      requests_ = SettingsRequests{};
      show_settings_modal(context());
    };
  }

  // What the host builds each frame, of the fixture's own values.
  SettingsViewContext context() {
    return SettingsViewContext{
        .state = state_,
        .settings = settings_,
        .jobs = jobs_.jobs(),
        .theme = ThemeSelection{registry_, active_theme_, theme_notice_, settings_.get()},
        .workspace_path = workspace_path_,
        .update_status = update_status_,
        .backup_status = backup_status_,
        .last_backup_folder = last_backup_folder_,
        .requests = requests_,
    };
  }

  // Flushes first, so a save still pending is in the count.
  int flushed_writes() {
    settings_->flush();
    return writes_;
  }
  // Valid only once the window has been drawn; before that ImGui finds no such window and the
  // pointer is null.
  ImVec2 window_pos() const { return ImGui::FindWindowByName("##settings_window")->Pos; }
  // How far the page column is scrolled down.
  float page_scroll() const {
    // ImGui builds a child window's name from its parent's name and an ID, so the page is found by
    // a part of the name.
    for (ImGuiWindow* w : GImGui->Windows) {
      if (std::string_view(w->Name).find("##settings_page") != std::string_view::npos) return w->Scroll.y;
    }
    // No page window gives -1, which fails both the checks for 0 and those for more than 0.
    return -1;
  }
  // Scrolls the page column to its end, as the wheel would.
  void scroll_page_to_end() {
    // A point 400 right and 200 down from the window's corner lies over the page column; the wheel
    // scrolls the window under the mouse.
    driver_.move_to(ImVec2(window_pos().x + 400, window_pos().y + 200));
    for (int i = 0; i < 12; ++i) {
      // Set inside the loop because ImGui clears the wheel at the end of each frame. Scrolling
      // past the end is clamped, so too many steps do no harm.
      ImGui::GetIO().MouseWheel = -20;
      driver_.frame(draw_);
    }
    driver_.frame(draw_);
  }

  // Applies the jobs' results, as the logic pass would, until the jobs
  // the window started have reported.
  void settle_jobs() {
    // Also true when no job was started yet, so draw a frame that starts one before calling this.
    // A failed ASSERT here leaves only this helper, not the test.
    ASSERT_TRUE(testing::eventually([&] { return state_.allowlist.jobs_out == 0; }, [&] { jobs_.drain(state_); }));
  }

  ViewDriver driver_;
  SettingsWindowState state_;
  std::shared_ptr<SettingsStore> settings_;
  ThemeRegistry registry_;
  // The first built-in theme, so tests begin with a read-only one.
  ThemeSpec active_theme_ = builtin_themes().front();
  std::optional<std::string> theme_notice_;
  // Empty unless a test sets it; those that need a workspace point it at a temporary folder.
  std::optional<std::filesystem::path> workspace_path_;
  UpdateStatus update_status_;
  std::optional<BackupStatus> backup_status_;
  std::optional<std::filesystem::path> last_backup_folder_;
  SettingsRequests requests_;
  testing::PanelTestJobs<SettingsWindowState> jobs_;
  ViewDriver::Draw draw_;
  // Counts calls of the save callback, not updates of the record.
  int writes_ = 0;
};

// Visits each page through its list row, and ends by checking that looking at pages saves nothing.
TEST_F(SettingsView, EveryPageDrawsItsSectionsAndTheListSwitchesPages) {
  testing::TempDir ws;
  workspace_path_ = ws.path();
  open_settings(state_);
  driver_.frames(2, draw_);
  for (const SettingsPageInfo& page : settings_pages()) {
    ASSERT_TRUE(driver_.click(std::string("nav:") + page.title, draw_)) << page.title;
    EXPECT_EQ(state_.page, page.page);
    driver_.frame(draw_);
  }
  // A few controls of their pages, as the operator finds them.
  open_settings(state_, SettingsPage::Editor);
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("tier:rust")) << "the servers are looked for on a job, not in the frame";
  ASSERT_TRUE(testing::eventually([&] { return state_.lsp_rows != nullptr; }, [&] { jobs_.drain(state_); }));
  // Draining the job only changes the state; the rows can be found after a frame has drawn them.
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("tier:rust"));
  open_settings(state_, SettingsPage::About);
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("Purge saved chat transcripts"));
  EXPECT_EQ(flushed_writes(), 0);
}

// Takes one width on each side of the 360-point limit and compares the places of the label and the
// control.
TEST_F(SettingsView, RowsStandSideBySideFromThreeHundredSixtyPointsAndStackBelow) {
  for (const float width : {300.0f, 500.0f}) {
    driver_.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // Adds the card's 12 points of padding on both sides and 16 around the card, so a row width
      // of 300 needs a window of 340.
      ImGui::SetNextWindowSize(ImVec2(width + 24 + 16, 400));
      ImGui::Begin("##rows");
      settings_section("Card", [] {
        bool value = false;
        setting_row("Label", "Some help text", [&] { return settings_checkbox("box", value); });
      });
      ImGui::End();
    });
    const auto label = driver_.find("row:Label");
    const auto control = driver_.find("control:Label");
    ASSERT_TRUE(label && control) << width;
    if (width < kSettingRowWideFrom) {
      // Stacked means the control starts under the label's bottom edge with the same left edge;
      // side by side means equal tops and a control right of the label.
      EXPECT_GT(control->rect.y0, label->rect.y1) << "stacked below the label";
      EXPECT_NEAR(control->rect.x0, label->rect.x0, 1.0f);
    } else {
      EXPECT_NEAR(control->rect.y0, label->rect.y0, 1.0f) << "beside the label";
      EXPECT_GT(control->rect.x0, label->rect.x1);
    }
  }
}

TEST_F(SettingsView, EscapeKeepsTheDraggedPlaceAndTheCrossRecentres) {
  open_settings(state_);
  driver_.frames(2, draw_);
  // Centred by its own size.
  ASSERT_EQ(window_pos().x, 260);
  // The place follows from the 680 × 540 size: 260 + 340 = 600 and 130 + 270 = 400, the middle of
  // a 1200 × 800 screen.
  ASSERT_EQ(window_pos().y, 130);
  ImGuiIO& io = ImGui::GetIO();
  // 30 points right of and 16 below the window's corner, on the title bar. The frame drawn before
  // the press lets ImGui see the mouse there first.
  driver_.move_to(ImVec2(290, 146));
  driver_.frame(draw_);
  io.MouseDown[0] = true;
  driver_.frame(draw_);
  // Four steps of 25 and 10 points move the window by 100 and 40 in total, from 260,130 to
  // 360,170.
  for (int i = 1; i <= 4; ++i) {
    driver_.move_to(ImVec2(290 + 25.0f * i, 146 + 10.0f * i));
    driver_.frame(draw_);
  }
  io.MouseDown[0] = false;
  driver_.frame(draw_);
  ASSERT_TRUE(state_.remembered_position);
  EXPECT_EQ(*state_.remembered_position, (Point{360, 170}));

  driver_.press(ImGuiKey_Escape, draw_);
  EXPECT_FALSE(state_.open);
  open_settings(state_);
  driver_.frames(2, draw_);
  EXPECT_EQ(window_pos().x, 360);
  EXPECT_EQ(window_pos().y, 170);

  // This name is the title bar's cross; the footer button is noted as settings_footer_close. The
  // cross forgets the place, so the next opening is centred again.
  ASSERT_TRUE(driver_.click("Close", draw_));
  EXPECT_FALSE(state_.open);
  open_settings(state_);
  driver_.frames(2, draw_);
  EXPECT_EQ(window_pos().x, 260);
  EXPECT_EQ(window_pos().y, 130);

  // The footer's "Close" keeps the place like Escape.
  ASSERT_TRUE(driver_.click("settings_footer_close", draw_));
  EXPECT_FALSE(state_.open);
}

// The footer's Close stands wholly inside the window at the default size,
// on every page.
TEST_F(SettingsView, TheFooterCloseStaysInsideTheWindow) {
  // Both pages are taller than the page column, as PagesOpenAtTheirTop relies on, so they would
  // push the footer down if the body did not give up height.
  for (const SettingsPage page : {SettingsPage::Help, SettingsPage::AgentsAndMissions}) {
    open_settings(state_, page);
    driver_.frames(2, draw_);
    const ImGuiWindow* window = ImGui::FindWindowByName("##settings_window");
    ASSERT_NE(window, nullptr);
    const auto close = driver_.find("settings_footer_close");
    ASSERT_TRUE(close.has_value());
    // The limit is the window's inner edge, its bottom less the padding, with half a point for
    // rounding.
    EXPECT_LE(close->rect.y1, window->Pos.y + window->Size.y - ImGui::GetStyle().WindowPadding.y + 0.5f);
    EXPECT_GE(close->rect.y0, window->Pos.y);
    driver_.press(ImGuiKey_Escape, draw_);
  }
}

// A page opens at its top, whatever the page before it was scrolled to,
// and so does the same page when the window opens again.
TEST_F(SettingsView, PagesOpenAtTheirTop) {
  open_settings(state_, SettingsPage::Help);
  driver_.frames(2, draw_);
  scroll_page_to_end();
  // Proves the page really scrolled; otherwise the later check for 0 would pass without a reset.
  ASSERT_GT(page_scroll(), 0.0f);
  // Sets the page directly instead of clicking the list, so the reset has to follow from the page
  // having changed.
  state_.page = SettingsPage::AgentsAndMissions;
  driver_.frames(2, draw_);
  EXPECT_EQ(page_scroll(), 0.0f);
  scroll_page_to_end();
  ASSERT_GT(page_scroll(), 0.0f);
  driver_.press(ImGuiKey_Escape, draw_);
  ASSERT_FALSE(state_.open);
  // Frames run while the window is closed widen the gap since it was last drawn beyond 1, which is
  // how show_settings_modal recognises a new opening.
  driver_.frames(2, draw_);
  open_settings(state_);
  driver_.frames(2, draw_);
  EXPECT_EQ(page_scroll(), 0.0f);
}

// Full is the value in the default record, so segmented_choice ignores the click on it. Compact
// differs from the snapshot only in the frame of the click, hence a single save.
TEST_F(SettingsView, TheChosenSegmentSavesNothingAnotherSavesOnce) {
  open_settings(state_, SettingsPage::General);
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("vexil_size:Full", draw_));
  EXPECT_EQ(flushed_writes(), 0);
  ASSERT_TRUE(driver_.click("vexil_size:Compact", draw_));
  EXPECT_EQ(flushed_writes(), 1);
  EXPECT_EQ(settings_->snapshot()->vexil_size, VexilSize::Compact);
}

TEST_F(SettingsView, TheAvatarServiceAddressIsEditedOnThePrivacyRowAndAPlainHttpOneIsFlagged) {
  open_settings(state_, SettingsPage::General);
  driver_.frames(2, draw_);
  scroll_page_to_end();
  ASSERT_TRUE(driver_.find("commit_avatar_base_url"));
  EXPECT_FALSE(driver_.find("avatar address warning")) << "the default is https";
  ASSERT_TRUE(driver_.click("commit_avatar_base_url", draw_));
  // Selects the whole field, so the typed text replaces the old address instead of being added to
  // it.
  driver_.press(ImGuiKey_A, draw_, /*ctrl=*/true);
  driver_.type("http://avatars.example", draw_);
  driver_.frames(2, draw_);
  // Read without a flush: an update is visible in the snapshot at once, whether or not it was
  // saved.
  EXPECT_EQ(settings_->snapshot()->commit_avatar_base_url, "http://avatars.example");
  EXPECT_TRUE(driver_.find("avatar address warning"));
  driver_.press(ImGuiKey_A, draw_, /*ctrl=*/true);
  driver_.type("https://avatars.example", draw_);
  driver_.frames(2, draw_);
  EXPECT_EQ(settings_->snapshot()->commit_avatar_base_url, "https://avatars.example");
  EXPECT_FALSE(driver_.find("avatar address warning"));
  // Saves the pending edits while the fixture, whose counter the callback increments, still
  // exists.
  settings_->flush();
}

TEST_F(SettingsView, TheQuestionTimeOutTurnsOnAtTwoMinutesAndTheSliderEndsAtTheParallelism) {
  open_settings(state_, SettingsPage::AgentsAndMissions);
  driver_.frames(2, draw_);
  scroll_page_to_end();
  EXPECT_FALSE(driver_.find("ask_timeout"));
  // The upper end is asked for at run time, so the test holds whatever the machine's limit is.
  const std::string max_label = "max " + std::to_string(mission_concurrency_max());
  EXPECT_TRUE(driver_.find(max_label)) << max_label;
  // The box switches between 0, which means off, and 120 seconds.
  ASSERT_TRUE(driver_.click("Auto-answer the agent's questions after", draw_));
  EXPECT_EQ(settings_->snapshot()->ask_timeout_secs, 120u);
  // The edit is published after its page was drawn, so the time-out control needs another frame to
  // appear.
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("ask_timeout"));
  ASSERT_TRUE(driver_.click("Auto-answer the agent's questions after", draw_));
  EXPECT_EQ(settings_->snapshot()->ask_timeout_secs, 0u);
}

TEST_F(SettingsView, AnEditorChangeSavesTheIndentWidthWithinOneToEight) {
  // Puts a width below the range straight into the store, as no control would.
  settings_->update([](Settings& s) { s.editor.indent_width = 0; });
  (void)flushed_writes();
  open_settings(state_, SettingsPage::Editor);
  driver_.frames(2, draw_);
  EXPECT_EQ(settings_->snapshot()->editor.indent_width, 0) << "nothing changed yet";
  // Changing an unrelated option is enough to bring the width into range, here from 0 to 1; merely
  // opening the page left it alone.
  ASSERT_TRUE(driver_.click("Auto-pair brackets and quotes", draw_));
  const auto s = settings_->snapshot();
  EXPECT_FALSE(s->editor.auto_pairs);
  EXPECT_EQ(s->editor.indent_width, 1);
}

TEST_F(SettingsView, RemovingAnAllowlistEntryKeepsTheOthersTrusted) {
  testing::ConfigSandbox sandbox;  // the trust records live in the configuration
  testing::TempDir ws;
  workspace_path_ = ws.path();
  ASSERT_TRUE(save_command_allowlist(ws.path(), {"cargo test", "npm run build"}));
  open_settings(state_, SettingsPage::Safety);
  driver_.frames(2, draw_);
  // The entries are read by a job, so they have to be applied before a remove button can be found.
  settle_jobs();
  scroll_page_to_end();
  ASSERT_TRUE(driver_.click("allowlist-remove:cargo test", draw_));
  // The removal runs as a job too; reading the file before it has reported could still give both
  // entries.
  settle_jobs();
  EXPECT_EQ(load_command_allowlist(ws.path()), std::vector<std::string>{"npm run build"});
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("allowlist-remove:cargo test"));
  EXPECT_TRUE(driver_.find("allowlist-remove:npm run build"));

  // An entry the agent's "Always allow" records shows without reopening.
  ASSERT_TRUE(save_command_allowlist(ws.path(), {"npm run build", "make check"}));
  // First lets earlier jobs finish. The next frame can then start a fresh read, the second
  // settling applies it, and the last frame draws the new entry.
  settle_jobs();
  driver_.frame(draw_);
  settle_jobs();
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("allowlist-remove:make check"));
  // Leaves no job running when the temporary folder and the sandbox are removed at the end of the
  // test.
  settle_jobs();
}

TEST_F(SettingsView, EnterInTheNameFieldCreatesTheThemeAndLeavingItDoesNot) {
  testing::TempDir themes;
  // New theme files go to a temporary folder, where the test looks for them.
  registry_.dir = themes.path();
  open_settings(state_, SettingsPage::General);
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Modify with AI")) << "built-in themes are read-only";
  ASSERT_TRUE(driver_.click("New theme from current", draw_));
  EXPECT_EQ(state_.new_theme_name, "My theme");
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.click("new_theme_name", draw_));
  // General is already the current page, so this click changes nothing but the focus.
  ASSERT_TRUE(driver_.click("nav:General", draw_));  // focus leaves without Enter
  EXPECT_TRUE(state_.new_theme_name);
  EXPECT_FALSE(std::filesystem::exists(themes / "my-theme.toml"));

  ASSERT_TRUE(driver_.click("new_theme_name", draw_));
  // Enter commits the name: "My theme" becomes the slug my-theme, which names the file, and the
  // new theme is made active and saved as the choice.
  driver_.press(ImGuiKey_Enter, draw_);
  driver_.frame(draw_);
  EXPECT_FALSE(state_.new_theme_name);
  EXPECT_TRUE(std::filesystem::exists(themes / "my-theme.toml"));
  EXPECT_EQ(active_theme_.slug, "my-theme");
  EXPECT_EQ(settings_->snapshot()->theme, "my-theme");
  // A theme of one's own can be handed to the agent.
  EXPECT_TRUE(driver_.find("Modify with AI"));
}

TEST_F(SettingsView, ChoosingAThemeChipSelectsAndSavesIt) {
  open_settings(state_, SettingsPage::General);
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("theme:vim", draw_));
  // The window changes the fixture's own theme through the context, so the choice shows here
  // without a restart.
  EXPECT_EQ(active_theme_.slug, "vim");
  // The theme section publishes to the store itself and is given no record copy, so this also
  // shows that the page's older copy did not put the former theme back.
  EXPECT_EQ(settings_->snapshot()->theme, "vim");
  EXPECT_GE(flushed_writes(), 1);
}

}  // namespace
}  // namespace mossvane
