// The image tab, the no-preview page and the empty editor's watermark in
// headless frames over real files; textures go to a recording stand-in of
// the window's cache (no GL here).
#include "editor/file_preview_views.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "base/text_format.hpp"
#include "editor/file_previews.hpp"
#include "editor/inline_tab_jobs_test_support.hpp"
#include "editor/watermark.hpp"
#include "editor/watermark_view.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

// Keeps textures in a map and logs the names uploaded and released. The services capture `this`,
// so the object must stay in place and outlive the PreviewTextures it hands out.
struct RecordedTextures {
  std::map<std::string, CachedTexture> live;
  std::vector<std::string> uploads;
  std::vector<std::string> releases;
  PreviewTextures services() {
    PreviewTextures t;
    t.upload = [this](const std::string& name, int w, int h, const std::vector<std::uint8_t>& rgba) {
      // Logged before the size check, so a refused upload counts too.
      uploads.push_back(name);
      // Four bytes per pixel are required: a 40 by 20 image must bring 3200 bytes. A mismatch
      // returns an empty optional, which the image body turns into a failure.
      if (rgba.size() != static_cast<std::size_t>(w) * h * 4) return std::optional<CachedTexture>{};
      // The upload count serves as the id, so the first texture gets 1 rather than a null id and a
      // repeated upload gets a new one.
      CachedTexture tex{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(uploads.size())), w, h};
      live[name] = tex;
      return std::optional(tex);
    };
    t.find = [this](const std::string& name) {
      auto it = live.find(name);
      return it == live.end() ? std::optional<CachedTexture>{} : std::optional(it->second);
    };
    t.release = [this](const std::string& name) {
      releases.push_back(name);
      live.erase(name);
    };
    return t;
  }
};

// Encodes a plain grey RGB image in memory. The row stride is w * 3 because the rows are packed,
// and the callback appends because the writer hands over its output through a function.
std::string png_of(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3, 120);
  std::string out;
  stbi_write_png_to_func(
      [](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); }, &out,
      w, h, 3, px.data(), w * 3);
  return out;
}

// Opens real files and draws the active tab in a headless window. Requested work is let through by
// drain(), so a test typically draws a frame, drains, then draws again to see the result.
class PreviewViews : public ::testing::Test {
 protected:
  void drain() { jobs_.drain(); }
  ViewDriver::Draw host(const std::function<void()>& body, ImVec2 size = ImVec2(900, 600)) {
    // Body and size are captured by value, since the returned function runs after the arguments
    // are gone. The window sits at the origin without decoration, so item coordinates can be
    // compared with its size directly.
    return [body, size] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(size);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      body();
      ImGui::End();
    };
  }
  ViewDriver::Draw tab_body() {
    return host([this] {
      // Looked up at draw time, so the same kind of callback follows whichever tab was opened
      // last.
      EditorTab& tab = *tabs_.active_tab();
      if (tab.kind == TabKind::Image) {
        show_image_tab(tabs_, tab, services_);
      } else {
        show_other_tab(tabs_, tab);
      }
    });
  }
  EditorTab& open(const fs::path& p) {
    open_file_in_editor(tabs_, p);
    drain();
    return *tabs_.active_tab();
  }

  testing::TempDir dir_;
  EditorTabs tabs_;
  // Declaration order matters from here: jobs_ is built on tabs_, and services_ is filled from
  // textures_, so the members they use must come first.
  testing::InlineTabJobs jobs_{tabs_};
  RecordedTextures textures_;
  PreviewTextures services_ = textures_.services();
  ViewDriver driver_;
};

TEST_F(PreviewViews, TheImageHeaderReadsPathSizeOpenReload) {
  const fs::path p = dir_.path() / "shot.png";
  const std::string png = png_of(40, 20);
  testing::write_file_contents(p, png);
  open(p);
  const std::string uri = image_preview_uri(p);
  // This frame asks for the preview; the pixels can be uploaded only in a frame drawn after the
  // drain.
  driver_.frame(tab_body());
  drain();  // the decode lands
  driver_.frames(2, tab_body());

  auto path = driver_.find("path:" + p.string());
  auto size = driver_.find(format_byte_size(png.size()));
  auto open_button = driver_.find("Open");
  auto reload = driver_.find("Reload");
  ASSERT_TRUE(path && size && open_button && reload);
  EXPECT_LT(path->rect.x0, size->rect.x0);
  EXPECT_LT(size->rect.x1, open_button->rect.x0);
  EXPECT_LT(open_button->rect.x1, reload->rect.x0);
  // The window is 900 wide and the toolbar ends at its content edge, one window padding further
  // in.
  EXPECT_NEAR(reload->rect.x1, 900 - ImGui::GetStyle().WindowPadding.x, 2.0f) << "Reload at the right edge";

  ASSERT_EQ(textures_.uploads, std::vector<std::string>{uri});
  auto image = driver_.find("image:" + uri);
  ASSERT_TRUE(image);
  // The source is 40 by 20, so the drawn rectangle must keep a ratio of 2 whatever size it was
  // fitted to.
  EXPECT_NEAR((image->rect.x1 - image->rect.x0) / (image->rect.y1 - image->rect.y0), 2.0f, 0.02f)
      << "the aspect ratio is kept";
  EXPECT_GT(image->rect.x1 - image->rect.x0, 40.0f) << "fitted to the area";

  // Reload forgets the texture; the file is read and uploaded again.
  ASSERT_TRUE(driver_.click("Reload", tab_body()));
  // The release happens within the click itself, while the second upload needs another request,
  // drain and draw.
  EXPECT_EQ(textures_.releases, std::vector<std::string>{uri});
  driver_.frame(tab_body());
  drain();
  driver_.frames(2, tab_body());
  EXPECT_EQ(textures_.uploads.size(), 2u);
  EXPECT_TRUE(driver_.find("image:" + uri));
}

TEST_F(PreviewViews, AnImageOverTheLimitShowsTheNoticeAndIsNeverRead) {
  const fs::path p = dir_.path() / "huge.png";
  testing::write_file_contents(p, png_of(2, 2));
  // One byte over the limit is the smallest size that must be refused; stretching a tiny image
  // avoids encoding a huge one.
  fs::resize_file(p, kImagePreviewLimit + 1);
  open(p);
  driver_.frames(2, tab_body());
  drain();
  EXPECT_TRUE(driver_.find("This image is " + format_byte_size(kImagePreviewLimit + 1) +
                           " \xE2\x80\x94 too large to preview."));
  EXPECT_TRUE(driver_.find("Open it in an external viewer instead."));
  // Drawing the image body would have added a record here, so an empty map shows that it was never
  // reached.
  EXPECT_TRUE(tabs_.previews.images.empty());
  EXPECT_TRUE(textures_.uploads.empty());
}

TEST_F(PreviewViews, TheNoPreviewPageNamesTheFileOrThisFile) {
  const struct {
    std::string name;
    // The bytes FF and FE cannot occur in UTF-8, so the second name takes the fallback. The file
    // system must accept such bytes in a name.
    std::string shown;
  } rows[] = {{"report.pdf", "report.pdf"}, {std::string("bad\xFF\xFE.pdf"), "This file"}};
  for (const auto& row : rows) {
    const fs::path p = dir_.path() / row.name;
    testing::write_file_contents(p, "%PDF-1.4");
    EditorTab& tab = open(p);
    ASSERT_EQ(tab.kind, TabKind::Other) << row.shown;
    driver_.frames(2, tab_body());
    EXPECT_TRUE(driver_.find(row.shown)) << row.shown;
    EXPECT_TRUE(driver_.find("Mossvane doesn't preview this file type."));
    EXPECT_TRUE(driver_.find("Open in default app"));
  }

  // The opener's error is the tab's message; a success clears it.
  tabs_.open_with_system = [](const fs::path&) -> Status { return fail_text("no handler"); };
  ASSERT_TRUE(driver_.click("Open in default app", tab_body()));
  drain();
  // The message is drawn above the button, so it takes one more frame after the click to appear.
  driver_.frame(tab_body());
  ASSERT_TRUE(tabs_.active_tab()->message);
  // Checks the opener's reason after a colon and leaves the wording before it open.
  EXPECT_NE(tabs_.active_tab()->message->find(": no handler"), std::string::npos);
  EXPECT_TRUE(driver_.find("message:" + *tabs_.active_tab()->message));
  tabs_.open_with_system = [](const fs::path&) -> Status { return ok(); };
  ASSERT_TRUE(driver_.click("Open in default app", tab_body()));
  drain();
  EXPECT_FALSE(tabs_.active_tab()->message);
}

// Draws the watermark in a small and a large area and checks that the mark's size follows the area
// while its pixels are made at the source's own side.
TEST_F(PreviewViews, TheWatermarkSizesItsMarkAndShowsTheShortcuts) {
  int drawn_side = 0;
  WatermarkSource source;
  // Records the side asked for, so the test can tell the pixel size from the size on screen.
  source.pixels = [&](int side) {
    drawn_side = side;
    return std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, 200);
  };
  source.side = 8;
  for (const auto& [area, side] :
       {std::pair{ImVec2(300, 260), 140.0f}, std::pair{ImVec2(1190, 900), 340.0f}}) {
    const ImVec2 a = area;
    driver_.frames(2, host([&] { show_editor_watermark(services_, source); }, a));
    auto mark = driver_.find("watermark");
    ASSERT_TRUE(mark);
    EXPECT_FLOAT_EQ(mark->rect.x1 - mark->rect.x0, side);
    EXPECT_FLOAT_EQ(mark->rect.y1 - mark->rect.y0, side);
    // The window starts at x 0, so its centre is half its width: 150 for the small area and 595
    // for the large one.
    EXPECT_NEAR((mark->rect.x0 + mark->rect.x1) * 0.5f, a.x * 0.5f, 1.0f) << "centred";
  }
  EXPECT_EQ(drawn_side, 8);
  // Four frames in two sizes were drawn, yet one upload is expected: the texture is reused and
  // stretched when the area changes.
  EXPECT_EQ(textures_.uploads, std::vector<std::string>{kWatermarkTexture}) << "uploaded once";
  for (const WatermarkShortcut& row : watermark_shortcuts()) {
    auto label = driver_.find("shortcut:" + std::string(row.label));
    ASSERT_TRUE(label) << row.label;
    for (std::string_view key : row.keys) {
      auto chip = driver_.find("key:" + std::string(key));
      ASSERT_TRUE(chip) << key;
      // The keys of a row must start at least 144 to the right of its label's left edge, so they
      // form a column however short the label is.
      EXPECT_GE(chip->rect.x0, label->rect.x0 + 128.0f + 16.0f) << "keys sit in the second column";
    }
  }
  auto first = driver_.find("shortcut:Toggle Terminal"), second = driver_.find("shortcut:Show All Commands");
  ASSERT_TRUE(first && second);
  // The first row must end above the start of the second, which proves both their order and that
  // they do not overlap.
  EXPECT_LT(first->rect.y1, second->rect.y0);
}

}  // namespace
}  // namespace mossvane
