// View tests of the shared card pieces: a file link in a real folder (the
// failure line after a click on a missing absolute path, the open request
// once the file exists), the markdown document card's heading, and a
// running row's live time.
#include "tool_cards/tool_cards.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/paint.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Every test runs against process-wide transcript style and per-id view memory, so the fixture
// sets both up before a test and puts them back after it. Without that, a card id reused by a
// later test could find remembered state.
class Cards : public ::testing::Test {
 protected:
  // The driver member is already built when this body runs, so its fonts exist by the time they
  // are handed to the global style.
  Cards() {
    set_transcript_style(transcript_theme(builtin_themes().front()),
                         TranscriptFonts{driver.fonts().text, driver.fonts().italic, driver.fonts().mono,
                                         driver.fonts().matrix});
    view_memory_clear();
  }
  // This body runs before the members are destroyed, so the global style lets go of the driver's
  // fonts while the driver is still alive.
  ~Cards() override {
    set_transcript_style(transcript_theme(builtin_themes().front()), TranscriptFonts{});
    view_memory_clear();
  }
  // Wraps a body in a fixed 800 by 700 window at the screen origin. The bodies passed in capture
  // test locals by reference, so those locals must outlive every frame drawn with the result.
  ViewDriver::Draw drawer(std::function<void()> body) {
    return [body = std::move(body)] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 700));
      ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
      body();
      ImGui::End();
    };
  }

  ViewDriver driver;
  MarkdownState markdown;
  std::optional<std::string> slot;
};

TEST_F(Cards, AMissingAbsoluteFileLinkShowsItsFailureUntilTheFileExists) {
  mossvane::testing::TempDir dir;
  // Resolving symbolic links gives a full path, and the same string is used for the link and for
  // the probe names below.
  const std::string path = (std::filesystem::canonical(dir.path()) / "notes.txt").string();
  const auto draw = drawer([&] { show_file_link(path, slot); });
  driver.frames(2, draw);
  ASSERT_TRUE(driver.click("file link:" + path, draw));
  // The click on the missing file must leave the request empty; the failure line is looked for
  // only after one more frame.
  EXPECT_FALSE(slot.has_value());
  driver.frame(draw);
  EXPECT_TRUE(driver.find("file link failure:" + path));

  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // next click.
  std::ofstream(path) << "here now";
  ASSERT_TRUE(driver.click("file link:" + path, draw));
  EXPECT_EQ(slot, path);
  driver.frame(draw);
  EXPECT_FALSE(driver.find("file link failure:" + path));

  // A relative path is handed on as it is.
  slot.reset();
  // No such file is created, so a filled slot shows that a relative path is passed on without the
  // failure seen above.
  const auto relative = drawer([&] { show_file_link("src/missing.c", slot); });
  driver.frames(2, relative);
  ASSERT_TRUE(driver.click("file link:src/missing.c", relative));
  EXPECT_EQ(slot, "src/missing.c");
}

TEST_F(Cards, MarkdownCardsTakeTheSkillTitleAsHeading) {
  const auto draw = drawer([&] {
    ToolResultContext rc{&markdown, nullptr, &slot};
    // The leading blank lines check that the heading is still found as the title. The second card
    // has a heading of its own, yet is expected under the fixed title Mission board.
    show_tool_result(3, "SkillRead", "\n\n# Code review\nRead the diff first.", rc);
    show_tool_result(4, "MissionScan", "## Missions\n- one", rc);
  });
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("markdown card:Code review"));
  EXPECT_TRUE(driver.find("markdown card:Mission board"));
}

TEST_F(Cards, ARunningRowCountsItsTimeAndAFinishedOneAsksForNothing) {
  ToolCallRecord call;
  call.name = "Bash";
  call.title = "Bash sleep 5";
  call.started_at = 0;
  call.status = ToolCallStatus::Running;
  const auto draw =
      drawer([&] { show_tool_row_content(call, "Bash", "$ sleep 5", false, kRowAmber, nullptr, slot); });
  (void)take_requested_repaint();
  // Anything requested earlier was drained first, so a pending repaint found after these frames
  // comes from the running row.
  driver.frames(2, draw);
  EXPECT_TRUE(take_requested_repaint().has_value());

  call.status = ToolCallStatus::Done;
  call.elapsed_ms = 5000;
  // Whatever the first frame after the change requests is thrown away, so the final check covers
  // only the two settled frames.
  driver.frame(draw);
  (void)take_requested_repaint();
  driver.frames(2, draw);
  EXPECT_FALSE(take_requested_repaint().has_value());
}

TEST_F(Cards, RowsShowVerbTimeAndMarkOrTheConsultedAgent) {
  ToolCallRecord read;
  read.name = "Read";
  read.title = "Read src/main.rs";
  read.elapsed_ms = 1200;
  read.status = ToolCallStatus::Done;
  ToolCallRecord mcp;
  mcp.name = "mcp__tracker__list_issues";
  mcp.title = "tracker \u2192 list_issues";
  mcp.elapsed_ms = 40;
  mcp.status = ToolCallStatus::Error;
  ToolCallRecord delegate;
  delegate.name = "Delegate";
  delegate.title = "Delegate \u2192 Ada: review";
  delegate.started_at = 0;
  Agent ada;
  ada.display_name = "Ada";
  ada.color = "#336699";
  const auto draw = drawer([&] {
    show_tool_row_content(read, "Read", "src/main.rs", false, kRowGreen, nullptr, slot);
    show_tool_row_content(mcp, "mcp__tracker__list_issues", "", true, kRowRed, nullptr, slot);
    show_tool_row_content(delegate, "Delegate", "Waiting for Ada\u2026", true, kRowAmber, &ada, slot);
  });
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("row label:Read file"));
  EXPECT_TRUE(driver.find("row time:1.2s"));
  EXPECT_TRUE(driver.find("row mark:ok"));
  // The title holds an arrow, so the expected name goes through the same folding as the drawn
  // label.
  EXPECT_TRUE(driver.find("row label:" + fold_text_for_ui_font(mcp.title)));
  EXPECT_TRUE(driver.find("row mark:error"));
  EXPECT_TRUE(driver.find("row consulted:Ada"));
  EXPECT_TRUE(driver.find("row mark:running"));
  EXPECT_FALSE(driver.find("row label:Delegate"));
}

TEST_F(Cards, ACardIsRoutedAgainWhenItsResultChanges) {
  std::string result = "[1, 2, 3]";
  const auto draw = drawer([&] {
    ToolResultContext rc{&markdown, nullptr, &slot};
    show_tool_result(5, "mcp__tracker__list", result, rc);
  });
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("json card"));
  // The card id stays 5 while the text grows from 9 to 15 characters. Routing is remembered by id
  // and length, so the new length is what forces a fresh decision.
  result = "no issues found";
  driver.frames(2, draw);
  EXPECT_FALSE(driver.find("json card"));
  EXPECT_TRUE(driver.find("compact card"));
}

TEST_F(Cards, CodeLinesPaintTheirGutterUnderEveryRow) {
  ImVector<ImDrawVert> vertices;
  const auto draw = drawer([&] {
    show_code_lines({CodeLine{12, std::nullopt, "int main() {"},
                     CodeLine{std::nullopt, std::nullopt, "  // note"},
                     CodeLine{14, kCardGreen, std::string(500, 'x')}});
    // The copy is taken while the window is still being drawn, because ImGui reuses the buffer on
    // the next frame. The last frame's vertices are the ones checked.
    vertices = ImGui::GetWindowDrawList()->VtxBuffer;
  });
  driver.frames(2, draw);
  const ImU32 fill = im_colour(scale_color(tt().text, 0.05f));
  const ImU32 rule = im_colour(scale_color(tt().text, 0.18f));
  float fill_bottom = 0;
  bool rule_seen = false;
  for (const ImDrawVert& v : vertices) {
    // Keeps the lowest point painted in the band's exact colour, which is how the band is told
    // apart from text and rule.
    if (v.col == fill) fill_bottom = std::max(fill_bottom, v.pos.y);
    rule_seen = rule_seen || v.col == rule;
  }
  EXPECT_TRUE(rule_seen);
  // The 500-character line wraps, so the band reaches well below three
  // single-line rows.
  EXPECT_GT(fill_bottom, 3 * (small_size() + 1) + 20);
}

}  // namespace
}  // namespace mossvane
