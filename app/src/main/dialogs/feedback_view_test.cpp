// The feedback dialog drawn headless and used as an operator would: the
// status line follows what is typed, Send stays disabled until the summary
// and details are given, Capture asks the screenshot step for a picture,
// and Cancel closes the dialog keeping what was typed.
#include "main/dialogs/feedback_view.hpp"

#include <gtest/gtest.h>

#include "theme/apply_theme.hpp"
#include "view_driver.hpp"
#include "widgets/modal.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Each test gets a fresh App, driver and open dialog. `draw_` captures `this` and reads `app_` at
// every frame, so a test can change the state directly between frames and the next frame shows it.
class FeedbackView : public ::testing::Test {
 protected:
  FeedbackView() {
    app_.support_endpoint.email = "help@example.com";
    app_.support_endpoint.report_url = "https://support.example/support/report";
    ctx_.fonts = &driver_.fonts();
    draw_ = [this] {
      begin_modal_frame();
      show_bug_report_dialog(app_, ctx_);
      show_bug_report_screenshot(app_.bug_report, ctx_);
    };
    // This only sets the state; nothing is drawn yet, so each test runs two frames before its
    // first look-up.
    open_bug_report(app_.bug_report);
  }

  // The field must already be on screen. The ASSERT returns from this helper only: a missing field
  // fails the test, but the calling test goes on.
  void type_into(std::string_view field, std::string_view text) {
    ASSERT_TRUE(driver_.click(field, draw_)) << field;
    driver_.type(text, draw_);
    driver_.frames(1, draw_);
  }

  ViewDriver driver_;
  App app_;
  FrameContext ctx_;
  ViewDriver::Draw draw_;
};

TEST_F(FeedbackView, SendWaitsForASummaryAndDetails) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.find("Report status: Add a summary and description to enable sending"));
  // The whole dialog is on screen, its buttons included.
  EXPECT_LE(driver_.find("Send to support")->rect.y1, 800.0f);
  for (const char* field : {"Summary", "Details", "Steps to reproduce (if applicable)", "Desired outcome",
                            "Reply-to email", "Include app diagnostics", "Capture"}) {
    EXPECT_TRUE(driver_.find(field)) << field;
  }
  // `click` is true here although the button is disabled, so it doesn't show that the click had an
  // effect; the check on `sending` does.
  EXPECT_TRUE(driver_.click("Send to support", draw_));
  EXPECT_FALSE(app_.bug_report.sending) << "disabled while the form is incomplete";

  type_into("Summary", "Crash on open");
  // One field isn't enough: the status line must stay as it was until the details are typed too.
  EXPECT_TRUE(driver_.find("Report status: Add a summary and description to enable sending"));
  type_into("Details", "It crashes when I open a folder");
  EXPECT_EQ(app_.bug_report.summary, "Crash on open");
  EXPECT_EQ(app_.bug_report.details, "It crashes when I open a folder");
  EXPECT_TRUE(driver_.find("Report status: Ready to send to help@example.com"));
}

TEST_F(FeedbackView, CaptureAsksForAPictureAndSaysSo) {
  driver_.frames(2, draw_);
  // The screenshot card is below the fold: the wheel brings it up.
  const auto summary = driver_.find("Summary");
  ASSERT_TRUE(summary);
  driver_.move_to(ImVec2(summary->rect.x0 + 20, summary->rect.y1 + 10));
  driver_.frames(1, draw_);
  // ImGui gives the wheel to the window under the pointer, hence the move first; a negative value
  // scrolls down. ImGui clears the wheel at the end of a frame, so the second frame adds no
  // further scrolling.
  ImGui::GetIO().MouseWheel = -30.0f;
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Capture", draw_));
  driver_.frames(1, draw_);
  // One click sets both the request for the screenshot step and the dialog's own pending flag.
  // That step isn't run here, so the test hands over the picture itself.
  EXPECT_TRUE(app_.window_services.screenshots.requested);
  EXPECT_TRUE(app_.bug_report.capture_pending);
  EXPECT_TRUE(driver_.find("Report message: Capturing screenshot..."));
  // The picture arrives: the card names the attached file.
  attach_captured_screenshot(app_.bug_report, "/tmp/mossvane-9.png", RgbaImage{1, 1, {1, 2, 3, 255}});
  driver_.frames(1, draw_);
  EXPECT_TRUE(driver_.find("Attached file: mossvane-9.png"));
  EXPECT_TRUE(driver_.find("Remove screenshot"));
  // Capture and Remove exclude each other: an attached picture takes the Capture button away.
  EXPECT_FALSE(driver_.find("Capture"));
}

TEST_F(FeedbackView, ABuildThatCannotSendSaysSoBeforeAnythingIsWritten) {
  app_.support_endpoint.report_url.clear();
  driver_.frames(2, draw_);
  const auto blocker = driver_.find(
      "Report blocker: This build cannot send reports: it has no Mossvane Cloud address. Write to "
      "help@example.com instead.");
  ASSERT_TRUE(blocker);
  ASSERT_TRUE(driver_.find("Summary"));
  // Screen y grows downwards, so the blocker's bottom edge must lie above the top of Summary.
  EXPECT_LT(blocker->rect.y1, driver_.find("Summary")->rect.y0) << "said above the fields";
  type_into("Summary", "Crash");
  type_into("Details", "On start");
  // The form is complete now, as it was when the first test reached "Ready to send", so only the
  // empty address can hold the send back.
  EXPECT_TRUE(driver_.click("Send to support", draw_));
  EXPECT_FALSE(app_.bug_report.sending) << "nothing is sent from such a build";
  ASSERT_TRUE(driver_.click("Cancel report", draw_));
  open_bug_report(app_.bug_report);
  driver_.frames(2, draw_);
  // Cancel and reopen must keep the draft; only the discard below empties it.
  EXPECT_EQ(app_.bug_report.summary, "Crash");
  ASSERT_TRUE(driver_.click("Discard draft", draw_));
  EXPECT_TRUE(app_.bug_report.summary.empty());
}

TEST_F(FeedbackView, CancelClosesAndKeepsWhatWasTyped) {
  driver_.frames(2, draw_);
  type_into("Summary", "Idea");
  ASSERT_TRUE(driver_.click("Cancel report", draw_));
  // The dialog function is still called after closing; this frame shows that it then draws no Send
  // button.
  driver_.frames(1, draw_);
  EXPECT_FALSE(app_.bug_report.open);
  EXPECT_FALSE(driver_.find("Send to support"));
  EXPECT_EQ(app_.bug_report.summary, "Idea");
  open_bug_report(app_.bug_report);
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Send to support"));
}

}  // namespace
}  // namespace mossvane
