// Pasting the clipboard's image into the composer: the image is read and
// encoded on a job and lands in the conversation that asked, with the
// prompt box given the keyboard again; every failure is one notice (none
// when quiet). The whole road is checked against a real X clipboard.
#include <gtest/gtest.h>

#include "agent_panel/attachment_test_support.hpp"
#include "agent_panel/attachments.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "platform/x_clipboard_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::TestGui;

// The reader hands back a copy of the same canned answer on each call, and owns it, so it stays
// valid after the test's case has been moved on from.
ClipboardReader answering(ClipboardImageRead read) {
  return [read] { return read; };
}

// Holds a panel with one live session. The destructor body runs before the members are destroyed,
// so a started runtime is shut down while `panel` and `gui` still exist.
class ClipboardPaste : public ::testing::Test {
 protected:
  ClipboardPaste() { panel.session = new_live_session(1); }
  ~ClipboardPaste() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  // Pastes (not quietly) and runs frames until the answer arrived.
  void paste(ClipboardReader reader) {
    // Counted beforehand because the wait ends on one more image or on any notice. A notice left
    // from an earlier paste would end it at once, so callers reset the notice before pasting
    // again.
    const std::size_t images = panel.session.composer_images.size();
    ASSERT_TRUE(paste_clipboard_image(panel, gui.gui(), false, std::move(reader)));
    ASSERT_TRUE(testing::drain_until(panel, gui, std::nullopt, [&] {
      return panel.session.composer_images.size() > images || panel.composer_notice.has_value();
    }));
  }

  AgentPanel panel;
  TestGui gui;
};

TEST_F(ClipboardPaste, EachFailureIsItsOwnNoticeAndAttachesNothing) {
  struct Case {
    ClipboardImageRead read;
    std::string_view notice;
  };
  // The first three cases fail in the reader; in the last the reader succeeds and the decoding
  // fails, as the bytes only begin like a PNG.
  const Case cases[] = {
      {ClipboardFailure::NoImage,
       "Clipboard has no image \xE2\x80\x94 use Win+Shift+S (snip), then Paste, or use Attach."},
      {ClipboardFailure::Unopened, "Could not open the clipboard (another app may be holding it)."},
      {ClipboardFailure::Unrecognized, "Clipboard image format was not recognized."},
      {ClipboardImage{"\x89PNG but not really", "image/png"}, "Could not decode pasted image."},
  };
  for (const Case& c : cases) {
    panel.composer_notice.reset();
    paste(answering(c.read));
    EXPECT_EQ(panel.composer_notice, std::string(c.notice));
    EXPECT_TRUE(panel.session.composer_images.empty());
    EXPECT_FALSE(panel.composer_focus_request);
  }
}

TEST_F(ClipboardPaste, AQuietPasteClearsTheNoticeAndReportsNoFailure) {
  // Holding the worker keeps the answers back, so what is checked before the release comes from
  // the asking alone.
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));
  // One worker: the answers arrive in the order asked.
  ASSERT_TRUE(paste_clipboard_image(panel, gui.gui(), false, answering(ClipboardFailure::Unrecognized)));
  ASSERT_TRUE(paste_clipboard_image(panel, gui.gui(), true, answering(ClipboardFailure::NoImage)));
  // An unrelated notice stands here, so the next check shows that asking for a quiet paste clears
  // it.
  panel.composer_notice = "Long paste attached as pasted-text.txt";
  ASSERT_TRUE(paste_clipboard_image(panel, gui.gui(), true,
                                    answering(ClipboardImage{testing::png_bytes(4, 4), "image/png"})));
  EXPECT_FALSE(panel.composer_notice);
  worker.release();
  ASSERT_TRUE(
      testing::drain_until(panel, gui, std::nullopt, [&] { return !panel.session.composer_images.empty(); }));
  // The notice is the first paste's: the second is quiet and adds none, and the image landing from
  // the third does not remove it.
  EXPECT_EQ(panel.composer_notice, "Clipboard image format was not recognized.");
}

TEST_F(ClipboardPaste, AScreenshotOnTheXClipboardIsAttachedFittedAndTheBoxTakesTheKeyboard) {
  if (!testing::have_program("Xvfb") || !testing::have_program("xclip"))
    GTEST_SKIP() << "Xvfb or xclip is not installed (scripts/install-deps); X clipboard not checked";
  testing::PrivateXServer server;
  ASSERT_FALSE(server.display().empty());
  const ClipboardAccess access = server.access();

  // Nothing has taken this private server's clipboard yet, so the real reader must report that
  // there is no image.
  paste([access] { return read_clipboard_image(access); });
  EXPECT_EQ(panel.composer_notice,
            "Clipboard has no image \xE2\x80\x94 use Win+Shift+S (snip), then Paste, or use Attach.");

  testing::TempDir tmp;
  testing::write_bytes(tmp / "shot.png", testing::png_bytes(200, 100));
  // An X clipboard's content is served by the program that owns it, so xclip has to stay alive
  // until the paste has been read.
  std::optional<ChildProcess> owner = testing::own_clipboard(server.display(), tmp / "shot.png", "image/png");
  ASSERT_TRUE(owner) << "xclip did not take the clipboard";
  panel.composer_notice.reset();
  paste([access] { return read_clipboard_image(access); });
  (void)owner->terminate(std::chrono::milliseconds(500));

  ASSERT_EQ(panel.session.composer_images.size(), 1u);
  const ImageAttachment& image = panel.session.composer_images[0];
  EXPECT_EQ(image.name, "Pasted image");
  EXPECT_EQ(image.texture_name, "attach-Pasted image-0");
  EXPECT_EQ(image.data_url.rfind("data:image/png;base64,", 0), 0u);
  // The 200 by 100 picture comes out as 1600 by 800: eight times larger, with its 2:1 shape kept.
  const ImageSize size = testing::data_url_size(image.data_url);
  EXPECT_EQ(size.width, 1600);
  EXPECT_EQ(size.height, 800);
  EXPECT_FALSE(panel.composer_notice);
  EXPECT_TRUE(panel.composer_focus_request);
}

}  // namespace
}  // namespace mossvane
