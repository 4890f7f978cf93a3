// The splash drawn in a headless ImGui frame: no window, no GL, real fonts.
#include "main/start/splash.hpp"

#include <gtest/gtest.h>

#include <set>

#include "fonts/ui_fonts.hpp"

namespace mossvane {
namespace {

// Owns the ImGui context for one test: the constructor creates it and the destructor destroys it,
// so the draw data must not be used after the frame object is gone.
struct HeadlessFrame {
  UiFonts fonts;

  HeadlessFrame() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing a settings file during the test.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    io.DeltaTime = 1.0f / 60.0f;
    fonts = load_ui_fonts(*io.Fonts);
    io.FontDefault = fonts.text;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Asking for the pixels builds the font atlas, which has to exist before NewFrame. The pixels
    // themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~HeadlessFrame() { ImGui::DestroyContext(); }

  // Runs one complete frame and returns the context's own draw data. The next call overwrites it,
  // so look at one result before drawing again.
  const ImDrawData& draw(double seconds) {
    ImGui::NewFrame();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The background list belongs to the viewport, so no ImGui window has to be opened.
    draw_splash(*ImGui::GetBackgroundDrawList(), vp->Pos, vp->Size, seconds, fonts);
    ImGui::Render();
    return *ImGui::GetDrawData();
  }
};

// The colour of every vertex of the frame.
std::vector<ImU32> colours_of(const ImDrawData& data) {
  std::vector<ImU32> out;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) out.push_back(v.col);
  }
  return out;
}

// Counts vertices, not shapes. A filled square-cornered rectangle or a glyph has four, hence the
// factor of 4 in the expectations.
int count_draw_colour(const ImDrawData& data, ImU32 colour) {
  int n = 0;
  for (ImU32 c : colours_of(data)) n += c == colour ? 1 : 0;
  return n;
}

TEST(SplashText, DotsStepEveryThirdOfASecondUpToThree) {
  // The times sit just past each step: 0.34 gives floor(1.02) = 1 dot and 1.34 gives floor(4.02) =
  // 4, which wraps to none. The negative row checks the clamp to zero.
  const struct {
    double t;
    const char* text;
  } rows[] = {
      {0.0, "Starting"},    {0.2, "Starting"},  {0.34, "Starting."}, {0.67, "Starting.."},
      {1.0, "Starting..."}, {1.34, "Starting"}, {1.7, "Starting."},  {-5.0, "Starting"},
  };
  for (const auto& row : rows) EXPECT_EQ(starting_text(row.t), row.text) << "t=" << row.t;
}

TEST(SplashSpinner, SegmentsFadeFromTransparentToMostOpaque) {
  // The expected values are rounded down: 200 / 18 is 11.1 and becomes 11, and 3400 / 18 is 188.9
  // and becomes 188.
  EXPECT_EQ(spinner_segment_alpha(0), 0);
  EXPECT_EQ(spinner_segment_alpha(1), 11);
  EXPECT_EQ(spinner_segment_alpha(2), 22);
  EXPECT_EQ(spinner_segment_alpha(9), 100);
  EXPECT_EQ(spinner_segment_alpha(17), 188);
}

TEST(SplashView, HeadlessFrameDrawsBackgroundTextAndSpinner) {
  HeadlessFrame frame;
  // 3 × 0.4 = 1.2 gives one dot, so the status text has 8 letters and 1 dot, the 9 glyphs expected
  // below.
  const ImDrawData& data = frame.draw(0.4);  // "Starting."
  ASSERT_TRUE(data.Valid);
  ASSERT_GT(data.TotalVtxCount, 0);
  ASSERT_GT(data.CmdListsCount, 0);
  EXPECT_GT(data.CmdLists[0]->CmdBuffer.Size, 0);

  // The background rectangle.
  EXPECT_EQ(count_draw_colour(data, IM_COL32(30, 30, 30, 255)), 4);
  // Every visible glyph of "Starting." is one quad in the status grey.
  EXPECT_EQ(count_draw_colour(data, IM_COL32(154, 154, 154, 255)), 9 * 4);
  // "Mossvane" in the name colour.
  EXPECT_EQ(count_draw_colour(data, IM_COL32(230, 230, 230, 255)), 8 * 4);

  // Spinner segments 1..17 each show up at their own opacity; segment 0 is
  // invisible. Alpha 255 is the logo square, alpha 0 anti-aliasing fringes.
  std::set<int> seen;
  for (ImU32 c : colours_of(data)) {
    const int alpha = static_cast<int>(c >> IM_COL32_A_SHIFT);
    // The colour is compared without its alpha, since the segments share one green and differ only
    // in opacity.
    if ((c & ~IM_COL32_A_MASK) == (IM_COL32(63, 174, 90, 0)) && alpha != 0 && alpha != 255)
      seen.insert(alpha);
  }
  std::set<int> expected;
  // Starts at 1 because segment 0 has alpha 0, which the filter above drops.
  for (int i = 1; i < kSpinnerSegments; ++i) expected.insert(spinner_segment_alpha(i));
  EXPECT_EQ(seen, expected);
}

TEST(SplashView, StatusTextFollowsTheClock) {
  HeadlessFrame frame;
  // Eight letters plus the dots: 0.7 s gives 2 and so 10 glyphs, 1.1 s gives 3 and so 11, and 1.4
  // s wraps back to 8.
  const struct {
    double t;
    int glyphs;
  } rows[] = {{0.0, 8}, {0.7, 10}, {1.1, 11}, {1.4, 8}};
  for (const auto& row : rows) {
    const ImDrawData& data = frame.draw(row.t);
    EXPECT_EQ(count_draw_colour(data, IM_COL32(154, 154, 154, 255)), row.glyphs * 4) << "t=" << row.t;
  }
}

TEST(SplashView, DrawsWithTheBuiltInFontToo) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(720, 540);
  // The path does not exist, which forces the loader onto its fallback font.
  const UiFonts fonts = load_ui_fonts(*io.Fonts, "/nonexistent/font.ttf");
  EXPECT_FALSE(fonts.from_file);
  ImGui::NewFrame();
  // An empty UiFonts is passed on purpose, so the text goes through the fallback to ImGui's
  // current font. At 0 s that is "Starting" alone, 8 glyphs.
  draw_splash(*ImGui::GetBackgroundDrawList(), ImVec2(0, 0), io.DisplaySize, 0.0, UiFonts{});
  ImGui::Render();
  EXPECT_EQ(count_draw_colour(*ImGui::GetDrawData(), IM_COL32(154, 154, 154, 255)), 8 * 4);
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace mossvane
