/*
 * Checks the choice of image type on literal listings, then the whole read against real programs.
 * The `XClipboard` tests start a private X server, let an xclip process own its clipboard and read
 * it back through the server's own `ClipboardAccess`, so the user's clipboard is not involved.
 * They are skipped where Xvfb or xclip is not installed.
 */
#include "platform/clipboard_image.hpp"

#include <gtest/gtest.h>

#include "platform/image_test_support.hpp"
#include "platform/x_clipboard_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::have_program;
using testing::own_clipboard;
using testing::PrivateXServer;

TEST(ClipboardImageType, PrefersPngThenTheOtherTakenTypes) {
  struct Case {
    std::string_view listing;
    std::variant<std::string, ClipboardFailure> picked;
  };
  // The rows cover an empty listing, a last line without a newline, padding with mixed case, and
  // image types that are all outside the taken list.
  const Case cases[] = {
      {"", ClipboardFailure::NoImage},
      {"TARGETS\nUTF8_STRING\ntext/plain\n", ClipboardFailure::NoImage},
      {"TARGETS\nimage/png\n", std::string("image/png")},
      {"image/bmp\nimage/jpeg\r\nimage/png", std::string("image/png")},
      {"text/html\n  Image/JPEG  \nimage/gif\n", std::string("image/jpeg")},
      {"image/gif\nimage/webp\n", std::string("image/webp")},
      {"TARGETS\nimage/x-win-bitmap\nimage/tiff\n", ClipboardFailure::Unrecognized},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_clipboard_image_type(c.listing), c.picked) << c.listing;
}

TEST(ClipboardImage, WithoutADisplayOrReaderTheClipboardCannotBeOpened) {
  ClipboardAccess none;
  // The real path is used so that the missing display alone causes the failure; the second half
  // reverses this with a display but no reader.
  none.path = ClipboardAccess::from_environment().path;
  EXPECT_EQ(read_clipboard_image(none), ClipboardImageRead(ClipboardFailure::Unopened));
  ClipboardAccess no_reader;
  no_reader.x_display = ":0";
  no_reader.path = "/nonexistent";
  EXPECT_EQ(read_clipboard_image(no_reader), ClipboardImageRead(ClipboardFailure::Unopened));
}

class XClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("Xvfb") || !have_program("xclip"))
      GTEST_SKIP() << "Xvfb or xclip is not installed (scripts/install-deps); X clipboard not checked";
    server_.emplace();
    ASSERT_FALSE(server_->display().empty()) << "the private X server did not start";
  }
  // Offers `bytes` under `type`. The process is kept in `owner_` because an X selection is served
  // by its owner and goes away with it.
  void own(const std::string& name, const std::string& bytes, const std::string& type) {
    testing::write_bytes(tmp_ / name, bytes);
    owner_ = own_clipboard(server_->display(), tmp_ / name, type);
    ASSERT_TRUE(owner_) << "xclip did not take the clipboard";
  }
  void TearDown() override {
    // `owner_` is empty when a test never called `own` or was skipped. The owner is ended here,
    // while its server is still running.
    if (owner_ && owner_->valid()) (void)owner_->terminate(std::chrono::milliseconds(500));
  }

  testing::TempDir tmp_;
  std::optional<PrivateXServer> server_;
  std::optional<ChildProcess> owner_;
};

TEST_F(XClipboard, AnEmptyClipboardHasNoImage) {
  EXPECT_EQ(read_clipboard_image(server_->access()), ClipboardImageRead(ClipboardFailure::NoImage));
}

TEST_F(XClipboard, AnOfferedPngIsReadWhole) {
  const std::string png = testing::png_bytes(40, 30);
  own("shot.png", png, "image/png");
  const ClipboardImageRead read = read_clipboard_image(server_->access());
  ASSERT_TRUE(std::holds_alternative<ClipboardImage>(read));
  EXPECT_EQ(std::get<ClipboardImage>(read).mime, "image/png");
  EXPECT_EQ(std::get<ClipboardImage>(read).bytes, png);
}

// Only the listing protects this case: asked directly for image/png, such an owner could return
// its words as if they were an image.
TEST_F(XClipboard, TextOnTheClipboardIsNoImageEvenToAnOwnerThatAnswersAnyType) {
  own("note.txt", "just some words", "UTF8_STRING");
  EXPECT_EQ(read_clipboard_image(server_->access()), ClipboardImageRead(ClipboardFailure::NoImage));
}

// The listing settles the result, so the file's content is never requested.
TEST_F(XClipboard, AnImageTypeThatIsNotTakenIsUnrecognized) {
  own("scan.tiff", "II*\0", "image/tiff");
  EXPECT_EQ(read_clipboard_image(server_->access()), ClipboardImageRead(ClipboardFailure::Unrecognized));
}

}  // namespace
}  // namespace mossvane
