// Screenshots: screenshot mode's frames (size on the first, the command on
// the twelfth, the write and the close when the picture arrives), the
// operator's request, pending and saved states with the toast and the
// report attachment, names that never overwrite within one second, and the
// selections of screenshot mode's variables.
#include "main/frame/screenshots.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <map>

#include "main/start/screenshot_mode.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Builds a picture whose red byte is the pixel's index, wrapping after 255, so that pixels out of
// place show up in a comparison; the other channels are constant and alpha is opaque.
RgbaImage image(int w, int h) {
  RgbaImage out;
  out.width = w;
  out.height = h;
  for (int i = 0; i < w * h; ++i) out.pixels.insert(out.pixels.end(), {std::uint8_t(i), 20, 30, 255});
  return out;
}

// Runs 14 frames without a picture, two more than needed, to show that the capture command is not
// repeated while the window waits. The picture then handed in is compared with the file byte for
// byte, which works because PNG is lossless.
TEST(ScreenshotMode, SizesOnTheFirstFrameShootsOnTheTwelfthAndClosesWithThePicture) {
  testing::TempDir dir;
  App app;
  app.screenshot_mode = (dir / "shot.png").string();
  for (std::uint32_t frame = 1; frame <= 14; ++frame) {
    const ScreenshotCommands c = screenshot_step(app, nullptr, frame * 0.016, 0);
    EXPECT_EQ(c.inner_size.has_value(), frame == 1) << frame;
    if (c.inner_size) {
      EXPECT_EQ(*c.inner_size, std::make_pair(1280, 800));
    }
    EXPECT_EQ(c.take_screenshot, frame == kShotFrame) << frame;
    EXPECT_TRUE(c.repaint);
    EXPECT_FALSE(c.close);
  }
  const RgbaImage picture = image(4, 3);
  const ScreenshotCommands done = screenshot_step(app, &picture, 1.0, 0);
  EXPECT_TRUE(done.close);
  int w = 0, h = 0, n = 0;
  unsigned char* decoded = stbi_load((dir / "shot.png").c_str(), &w, &h, &n, 4);
  ASSERT_NE(decoded, nullptr);
  // 4 by 3 pixels at 4 bytes each make 48 bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(decoded, decoded + 48), picture.pixels);
  stbi_image_free(decoded);

  // An extension without a format, and a picture whose pixels do not
  // match its size: no file, the window closes all the same.
  for (const auto& [name, bad] :
       std::map<std::string, RgbaImage>{{"shot.xyz", image(2, 2)}, {"short.png", [] {
                                                                      RgbaImage s = image(2, 2);
                                                                      // Leaves 15 bytes where a 2 by 2 picture needs 16.
                                                                      s.pixels.pop_back();
                                                                      return s;
                                                                    }()}}) {
    // The same App goes on with a new path; an arriving picture is handled before the frame count
    // is looked at, so the earlier frames do not matter.
    app.screenshot_mode = (dir / name).string();
    EXPECT_TRUE(screenshot_step(app, &bad, 2.0, 0).close) << name;
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
}

// Fixture whose configuration folder is read through config_ at the moment a picture is saved, so
// a test can move or clear it between pictures. The folder is not created beforehand, which leaves
// that to the code under test.
class OperatorScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.window_services.screenshots.config_dir = [this] { return config_; };
  }
  fs::path folder() const { return *config_ / "screenshots"; }

  // Must stay above config_, whose initializer uses it, because members are initialized in
  // declaration order.
  testing::TempDir dir_;
  std::optional<fs::path> config_ = dir_ / "config";
  App app_;
  const RgbaImage picture_ = image(3, 2);
};

// Walks one request through idle, requested, pending and saved, with a second request overlapping
// it. The wall clock stays at 100 throughout, which makes both pictures compete for one name.
TEST_F(OperatorScreenshot, RequestPendingSavedWithAToast) {
  ScreenshotState& s = app_.window_services.screenshots;
  EXPECT_FALSE(screenshot_step(app_, nullptr, 1.0, 100).take_screenshot);  // idle

  request_operator_screenshot(app_.window_services.screenshots);
  ScreenshotCommands sent = screenshot_step(app_, nullptr, 1.0, 100);
  EXPECT_TRUE(sent.take_screenshot);
  EXPECT_TRUE(sent.repaint);
  EXPECT_TRUE(s.pending);
  EXPECT_FALSE(s.requested);

  // A second press while the first is pending waits for it.
  request_operator_screenshot(app_.window_services.screenshots);
  // The press is remembered in requested, but no command goes out while a picture is still on its
  // way.
  EXPECT_FALSE(screenshot_step(app_, nullptr, 1.1, 100).take_screenshot);

  // The first picture arrives: saved, toasted; the waiting request is sent.
  const ScreenshotCommands next = screenshot_step(app_, &picture_, 1.2, 100);
  // The step saves before it looks at requests, so one call both writes the first file and sends
  // the second command.
  ASSERT_TRUE(fs::exists(folder() / "mossvane-100.png"));
  EXPECT_TRUE(next.take_screenshot);
  EXPECT_FALSE(s.toast);  // a new request clears the toast

  // The second arrives in the same second: a name of its own.
  EXPECT_FALSE(screenshot_step(app_, &picture_, 1.3, 100).take_screenshot);
  ASSERT_TRUE(s.toast);
  EXPECT_EQ(s.toast->path, folder() / "mossvane-100-2.png");
  EXPECT_DOUBLE_EQ(s.toast->saved_at, 1.3);
  EXPECT_TRUE(fs::exists(folder() / "mossvane-100-2.png"));
  // A plain screenshot does not touch the report.
  EXPECT_FALSE(app_.bug_report.screenshot_path);
  EXPECT_FALSE(app_.bug_report.message);
}

// Takes three pictures: one for the report that succeeds, a plain one that fails for lack of a
// folder, and one for the report that fails because the folder cannot be created. The checks in
// between show which outcomes may change the report.
TEST_F(OperatorScreenshot, AttachingSetsTheReportAndFailuresSayWhy) {
  ScreenshotState& s = app_.window_services.screenshots;
  BugReportState& report = app_.bug_report;
  start_report_capture(report, s);
  EXPECT_EQ(report.message, std::string(kCapturingScreenshot));
  ASSERT_TRUE(screenshot_step(app_, nullptr, 1.0, 7).take_screenshot);
  (void)screenshot_step(app_, &picture_, 1.5, 7);
  EXPECT_EQ(report.screenshot_path, folder() / "mossvane-7.png");
  EXPECT_EQ(report.message, std::string(kScreenshotAttached));
  ASSERT_TRUE(report.preview_upload) << "the picture waits for its texture";
  EXPECT_EQ(report.preview_upload->width, picture_.width);
  EXPECT_FALSE(report.capture_pending);

  // No configuration folder: no file, no longer pending, and a notice
  // saying why.
  config_.reset();
  request_operator_screenshot(app_.window_services.screenshots);
  (void)screenshot_step(app_, nullptr, 2.0, 8);
  (void)screenshot_step(app_, &picture_, 2.1, 8);
  EXPECT_FALSE(s.pending);
  ASSERT_TRUE(s.toast);
  EXPECT_EQ(s.toast->error, std::string(kScreenshotNotSaved) + kNoConfigDirectory);
  EXPECT_TRUE(s.toast->path.empty());
  EXPECT_EQ(report.message, std::string(kScreenshotAttached)) << "a plain screenshot leaves the report alone";

  // A folder that cannot be made: the report's Capture says why, and
  // keeps the picture it had.
  config_ = dir_ / "taken";
  // An ordinary file takes the folder's name, so create_directories reports an error before a
  // picture name is tried.
  dir_.write("taken/screenshots", "a file where the folder should be");
  start_report_capture(report, s);
  (void)screenshot_step(app_, nullptr, 3.0, 9);
  (void)screenshot_step(app_, &picture_, 3.1, 9);
  ASSERT_TRUE(s.toast && s.toast->error);
  EXPECT_TRUE(s.toast->error->starts_with(kScreenshotNotSaved)) << *s.toast->error;
  EXPECT_EQ(report.message, s.toast->error);
  EXPECT_EQ(report.screenshot_path, dir_ / "config" / "screenshots" / "mossvane-7.png");
  EXPECT_FALSE(report.capture_pending);
  EXPECT_FALSE(fs::exists(dir_ / "taken" / "screenshots" / "mossvane-9.png"));

  EXPECT_EQ(save_operator_screenshot(picture_, std::nullopt, 1).error().text(), kNoConfigDirectory);
  RgbaImage bad = picture_;
  // Five bytes are left where a 3 by 2 picture needs 24; the size is checked before the folder is
  // made.
  bad.pixels.resize(5);
  EXPECT_EQ(save_operator_screenshot(bad, dir_.path(), 1).error().text(), kBufferSizeMismatch);
}

// Checks the name builder alone and then against real files: three saves at second 42 give
// mossvane-42.png, mossvane-42-2.png and mossvane-42-3.png, because the names left by earlier
// saves are found taken.
TEST(ScreenshotNames, CountUpWithinOneSecond) {
  EXPECT_EQ(screenshot_file_name(1700000000), "mossvane-1700000000.png");
  EXPECT_EQ(screenshot_file_name(5, 3), "mossvane-5-3.png");
  testing::TempDir dir;
  for (int i = 1; i <= 3; ++i) {
    auto saved = save_operator_screenshot(image(1, 1), dir.path(), 42);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->filename(), screenshot_file_name(42, static_cast<unsigned>(i)));
  }
}

// The toast is saved at 10.0, which puts the limit at 16.0, a value that doubles hold exactly. The
// comparison is strict, so 16.0 still shows the notice and 16.001 drops it.
TEST(ScreenshotNotice, LastsSixSecondsAndOpensTheFolder) {
  ScreenshotState state;
  EXPECT_FALSE(keep_screenshot_notice(state, 1.0));
  state.toast = ScreenshotToast{"/cfg/screenshots/mossvane-5.png", 10.0};
  EXPECT_TRUE(keep_screenshot_notice(state, 16.0));  // exactly six seconds
  EXPECT_TRUE(keep_screenshot_notice(state, 16.0));
  EXPECT_FALSE(keep_screenshot_notice(state, 16.001));
  EXPECT_FALSE(state.toast);

  EXPECT_EQ(screenshot_notice_folder("/cfg/screenshots/mossvane-5.png"), "/cfg/screenshots");
  // A bare file name has no parent path, so it comes back unchanged.
  EXPECT_EQ(screenshot_notice_folder("mossvane-5.png"), "mossvane-5.png");
}

// A row gives an environment and the selections expected from it; empty braces mean no selection.
// The first row leaves out MOSSVANE_SHOT and expects nothing, although its other variables are
// set. Later rows show that letter case and surrounding spaces do not matter in a tab name, that
// an unknown value such as "lobby" selects nothing, and that the select text keeps its spaces.
TEST(ShotVariables, SelectOnlyWithTheModeOn) {
  struct Row {
    std::map<std::string, std::string> env;
    std::optional<SidebarTab> tab;
    std::optional<ShotSkillsSection> section;
    std::optional<ShotCenter> center;
    std::optional<std::string> select;
  };
  const std::vector<Row> rows{
      {{{"MOSSVANE_SHOT_TAB", "Skills"}, {"MOSSVANE_SHOT_CENTER", "editor"}}, {}, {}, {}, {}},
      {{{"MOSSVANE_SHOT", "a.png"}, {"MOSSVANE_SHOT_TAB", " source control "}},
       SidebarTab::SourceControl,
       {},
       {},
       {}},
      {{{"MOSSVANE_SHOT", "a.png"}, {"MOSSVANE_SHOT_TAB", "Explorer"}, {"MOSSVANE_SHOT_SECTION", "envelope"}},
       SidebarTab::Files,
       ShotSkillsSection::Hooks,
       {},
       {}},
      {{{"MOSSVANE_SHOT", "a.png"}, {"MOSSVANE_SHOT_TAB", "sidebar"}, {"MOSSVANE_SHOT_SECTION", "Servers"}},
       {},
       ShotSkillsSection::McpServers,
       {},
       {}},
      {{{"MOSSVANE_SHOT", "a.png"},
        {"MOSSVANE_SHOT_SECTION", "list"},
        {"MOSSVANE_SHOT_CENTER", "Console_Preview"}},
       {},
       ShotSkillsSection::Skills,
       ShotCenter::ConsolePreview,
       {}},
      {{{"MOSSVANE_SHOT", "a.png"},
        {"MOSSVANE_SHOT_SECTION", "secrets"},
        {"MOSSVANE_SHOT_CENTER", "lobby"},
        {"MOSSVANE_SHOT_SELECT", " rust-async "}},
       {},
       ShotSkillsSection::Secrets,
       {},
       " rust-async "},
      {{{"MOSSVANE_SHOT", "a.png"}, {"MOSSVANE_SHOT_TAB", "MISSIONS"}, {"MOSSVANE_SHOT_CENTER", "clone"}},
       SidebarTab::Missions,
       {},
       ShotCenter::Clone,
       {}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // A map lookup takes the place of the process environment, so rows do not affect one another
    // and nothing has to be restored afterwards.
    const ShotSelections got = read_shot_selections([&](const char* name) -> std::optional<std::string> {
      auto it = row.env.find(name);
      if (it == row.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got.tab, row.tab) << i;
    EXPECT_EQ(got.section, row.section) << i;
    EXPECT_EQ(got.center, row.center) << i;
    EXPECT_EQ(got.select, row.select) << i;
  }
}

}  // namespace
}  // namespace mossvane
