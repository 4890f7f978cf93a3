// Image and other tabs on real files: the size limit read from the file's
// metadata (sparse files of exactly the limit and one byte more), images
// refused before decoding, an icon's largest entry, Reload reading the file
// again, and the opener's refusal as the tab's message.
#include "editor/file_previews.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <deque>
#include <fstream>

#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Encodes a w by h picture of one colour as PNG bytes, three channels and no alpha, so any alpha
// found after loading was added by the conversion to RGBA.
std::string png_of(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < px.size(); i += 3) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
  }
  std::string out;
  stbi_write_png_to_func(
      [](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); }, &out,
      w, h, 3, px.data(), w * 3);
  return out;
}

// Appends the low n bytes of v, least significant first, as the ICO fields need: le(out, 32, 2)
// appends 0x20 then 0x00.
void le(std::string& out, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Runs jobs at once on the calling thread but holds their results in a queue until drain. A test
// can thus look at the state between a finished read and its delivery, or change the file and the
// entry in that gap, without threads or waiting.
class FilePreviews : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    tabs_.workspace_root = root_;
    tabs_.jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    // The lambda holds its own shared pointer to the queue, so the queue lives as long as the post
    // function stored in tabs_, although results_ is declared after tabs_ and destroyed before it.
    tabs_.jobs.post = [results = results_](EditorTabJobs::Result r) { results->push_back(std::move(r)); };
  }
  void drain() {
    while (!results_->empty()) {
      // Taken out of the queue before it is called, so a result that posts another one appends to
      // a consistent queue and the loop delivers that one too.
      auto r = std::move(results_->front());
      results_->pop_front();
      r(tabs_);
    }
  }
  // Drains before returning, so the tab is seen with the results of its opening applied. This
  // delivers whatever else was waiting in the queue as well.
  EditorTab& open(const fs::path& p) {
    open_file_in_editor(tabs_, p);
    drain();
    return *tabs_.tabs[tabs_.active];
  }

  testing::TempDir dir_;
  fs::path root_;
  EditorTabs tabs_;
  std::shared_ptr<std::deque<EditorTabJobs::Result>> results_ =
      std::make_shared<std::deque<EditorTabJobs::Result>>();
};

TEST_F(FilePreviews, TheLimitIsReadFromTheFilesSizeAtOpen) {
  // Sparse files: a PNG's first bytes, then holes up to the size.
  const std::string head = png_of(2, 2, 1, 2, 3);
  const struct Row {
    std::string name;
    std::uint64_t size;
    bool too_large;
  } rows[] = {{"exact.png", kImagePreviewLimit, false}, {"over.png", kImagePreviewLimit + 1, true}};
  for (const Row& row : rows) {
    const fs::path p = root_ / row.name;
    testing::write_file_contents(p, head);
    // Grows the file without writing the added bytes, so the 64 MiB cases stay cheap; the PNG head
    // written before it remains at the start.
    fs::resize_file(p, row.size);
    EditorTab& tab = open(p);
    EXPECT_EQ(tab.kind, TabKind::Image) << row.name;
    ASSERT_TRUE(tab.file_size) << row.name;
    EXPECT_EQ(*tab.file_size, row.size);
    EXPECT_EQ(image_too_large(tab.file_size), row.too_large) << row.name;
  }
  EXPECT_FALSE(image_too_large(std::nullopt)) << "an unknown size is shown";
}

TEST_F(FilePreviews, AnImageIsDecodedOnAJobAndReloadReadsItAgain) {
  const fs::path p = root_ / "shot.png";
  testing::write_file_contents(p, png_of(3, 2, 200, 10, 10));
  const std::string uri = image_preview_uri(p);
  EXPECT_EQ(uri, "file://" + p.string());
  // The read has already run inside the request, but its result still waits in the queue, so the
  // stage stays Loading until drain.
  EXPECT_EQ(request_image_preview(tabs_, p, 4096).stage, ImagePreview::Stage::Loading);
  drain();
  ASSERT_EQ(tabs_.previews.images[uri].stage, ImagePreview::Stage::Decoded);
  auto pixels = take_image_upload(tabs_, uri);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width, 3);
  EXPECT_EQ(pixels->height, 2);
  // Four bytes a pixel after the conversion: 3 x 2 pixels make 24 bytes. Byte 0 is the first
  // pixel's red and byte 3 its alpha, opaque because the PNG carried none.
  ASSERT_EQ(pixels->rgba.size(), 3u * 2u * 4u);
  EXPECT_EQ(pixels->rgba[0], 200);
  EXPECT_EQ(pixels->rgba[3], 255);
  EXPECT_EQ(tabs_.previews.images[uri].stage, ImagePreview::Stage::Shown);
  EXPECT_FALSE(take_image_upload(tabs_, uri)) << "uploaded once";

  // A changed file shows only after Reload.
  testing::write_file_contents(p, png_of(5, 5, 0, 0, 250));
  // The entry is still there, so the request returns it without starting a job, and the 5 x 5
  // picture now on disk goes unnoticed.
  EXPECT_EQ(request_image_preview(tabs_, p, 4096).stage, ImagePreview::Stage::Shown);
  forget_image_preview(tabs_, uri);
  request_image_preview(tabs_, p, 4096);
  drain();
  pixels = take_image_upload(tabs_, uri);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width, 5);
  EXPECT_EQ(pixels->rgba[2], 250);
}

TEST_F(FilePreviews, AResultOfAReadStartedBeforeReloadIsDropped) {
  const fs::path p = root_ / "a.png";
  testing::write_file_contents(p, png_of(4, 4, 9, 9, 9));
  const std::string uri = image_preview_uri(p);
  request_image_preview(tabs_, p, 4096);  // result waits in the queue
  // Erasing the entry does not restart the load counter, so the second request gets a different
  // id. On drain the 4 x 4 result comes first, finds an entry under the same URI with another id
  // and returns; the 6 x 6 result then matches.
  forget_image_preview(tabs_, uri);
  testing::write_file_contents(p, png_of(6, 6, 9, 9, 9));
  request_image_preview(tabs_, p, 4096);
  drain();
  auto pixels = take_image_upload(tabs_, uri);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width, 6) << "the older read is stale";
}

TEST_F(FilePreviews, AHugeDeclaredSizeIsRefusedBeforeDecoding) {
  // A PNG whose header claims 30000 x 30000 pixels and holds no more.
  std::string png = png_of(1, 1, 0, 0, 0);
  // Overwrites four bytes most significant first, the order PNG uses. In a PNG the width is at
  // byte 16 and the height at byte 20, after the 8-byte signature and the first chunk's length and
  // type; 30000 becomes 00 00 75 30.
  auto put_be = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  put_be(16, 30000);
  put_be(20, 30000);
  const fs::path p = root_ / "bomb.png";
  testing::write_file_contents(p, png);
  // With 4096 the side check can refuse the picture. With 65536 both sides pass that check, as
  // 30000 is smaller, so the refusal has to come from decode_image, and its text must still name
  // the size.
  for (int max_side : {4096, 65536}) {
    auto image = load_preview_image(p, max_side);
    ASSERT_FALSE(image) << max_side;
    EXPECT_NE(image.error().text().find("30000"), std::string::npos) << image.error().text();
  }
  request_image_preview(tabs_, p, 4096);
  drain();
  EXPECT_EQ(tabs_.previews.images[image_preview_uri(p)].stage, ImagePreview::Stage::Failed);
  EXPECT_FALSE(tabs_.previews.images[image_preview_uri(p)].error.empty());

  // Within the cap but beyond the display's largest side.
  const fs::path wide = root_ / "wide.png";
  testing::write_file_contents(wide, png_of(300, 1, 5, 5, 5));
  // 300 is over 256 and refused, while a limit of exactly 300 accepts the same file: the limit is
  // inclusive.
  EXPECT_FALSE(load_preview_image(wide, 256));
  EXPECT_TRUE(load_preview_image(wide, 300));
}

TEST_F(FilePreviews, AnIcoWithThreeEntriesShowsTheLargest) {
  // The largest entry stands in the middle, so a loader that simply took the first or the last one
  // would fail. Each has its own colour to show which was decoded.
  const std::vector<std::pair<int, std::string>> entries{
      {32, png_of(32, 32, 255, 0, 0)}, {64, png_of(64, 64, 0, 200, 0)}, {16, png_of(16, 16, 0, 0, 255)}};
  std::string ico;
  le(ico, 0, 2);
  le(ico, 1, 2);
  le(ico, 3, 2);
  // Image data starts after the 6-byte header and three 16-byte directory entries, at byte 54;
  // each later entry's offset adds the sizes of the data before it. The data must therefore be
  // appended in the same order as the directory.
  std::uint32_t offset = 6 + 16 * 3;
  for (const auto& [side, data] : entries) {
    ico.push_back(static_cast<char>(side));
    ico.push_back(static_cast<char>(side));
    le(ico, 0, 2);
    le(ico, 1, 2);
    le(ico, 32, 2);
    le(ico, static_cast<std::uint32_t>(data.size()), 4);
    le(ico, offset, 4);
    offset += static_cast<std::uint32_t>(data.size());
  }
  for (const auto& e : entries) ico += e.second;
  const fs::path p = root_ / "favicon.ico";
  testing::write_file_contents(p, ico);
  EXPECT_EQ(open(p).kind, TabKind::Image);
  auto image = load_preview_image(p, 4096);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->width, 64);
  // Byte 1 is the first pixel's green: 200 in the 64-pixel entry, 0 in the other two.
  EXPECT_EQ(image->pixels[1], 200);
}

TEST_F(FilePreviews, TheOpenerRefusingAProgramIsTheTabsMessage) {
  // An executable file of a type the editor does not preview.
  const fs::path tool = root_ / "tool.pdf";
  testing::write_file_contents(tool,
                               "\x7f"
                               "ELF");
  fs::permissions(tool, fs::perms::owner_all);
  EditorTab& tab = open(tool);
  EXPECT_EQ(tab.kind, TabKind::Other);
  open_tab_with_system_app(tabs_, tabs_.active);
  drain();
  ASSERT_TRUE(tab.message);
  // The path and the reason are looked for separately, which leaves the wording between them free.
  EXPECT_NE(tab.message->find("Could not open " + tool.string() + ": "), std::string::npos) << *tab.message;
  EXPECT_NE(tab.message->find("not opened"), std::string::npos) << *tab.message;

  // A file gone meanwhile.
  fs::remove(tool);
  open_tab_with_system_app(tabs_, tabs_.active);
  drain();
  ASSERT_TRUE(tab.message);
  EXPECT_EQ(*tab.message,
            "Could not open " + tool.string() + " \xE2\x80\x94 the file no longer exists on disk.");
}

}  // namespace
}  // namespace mossvane
