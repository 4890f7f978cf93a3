// What a frame repaints, judged on real frames of a headless toolkit
// context: a frame like the last repaints nothing, a caret's blink or one
// changed line only around it, and whatever geometry cannot vouch for
// (an upload, a callback, another clear colour or size) all of it. And
// the clip rectangles a partial paint narrows give the backend exactly the
// pixels it would paint there in a whole frame.
#include "main/frame/frame_damage.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>

namespace mossvane {
namespace {

// The picture the test draws: a few lines of text, a caret that can be
// shown, an image, and what a row adds.
struct Scene {
  bool caret = true;
  std::string third_line = "    return a + b";
  bool image = false;
  bool callback = false;
  float shift = 0;  // moves the whole window
};

class FrameDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
  }
  void TearDown() override { ImGui::DestroyContext(); }

  const ImDrawData& draw(const Scene& scene) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(scene.shift, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 480));
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("def add(a, b):");
    ImGui::TextUnformatted(scene.third_line.c_str());
    ImGui::TextUnformatted("# the end");
    if (scene.caret) ImGui::GetWindowDrawList()->AddRectFilled(kCaret.Min, kCaret.Max, IM_COL32_WHITE);
    if (scene.image) {
      ImGui::SetCursorPos(ImVec2(300, 300));
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(7)), ImVec2(32, 32));
    }
    if (scene.callback)
      ImGui::GetWindowDrawList()->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
    ImGui::End();
    ImGui::Render();
    return *ImGui::GetDrawData();
  }

  const ImRect kCaret{ImVec2(200, 100), ImVec2(202, 117)};
  FrameDamage damage_;
};

bool inside(const DamageRect& r, const ImRect& outer) {
  return r.x0 >= outer.Min.x && r.y0 >= outer.Min.y && r.x1 <= outer.Max.x && r.y1 <= outer.Max.y;
}
bool covers(const DamageRect& r, const ImRect& what) {
  return r.x0 <= what.Min.x && r.y0 <= what.Min.y && r.x1 >= what.Max.x && r.y1 >= what.Max.y;
}

TEST_F(FrameDamageTest, AFrameRepaintsOnlyWhereItDiffersFromTheOneBefore) {
  const ImVec4 clear(0.1f, 0.1f, 0.1f, 1.0f);
  const Scene at_rest;
  Scene blinked = at_rest;
  blinked.caret = false;
  Scene typed = at_rest;
  typed.third_line = "    return a - b";
  Scene with_image = at_rest;
  with_image.image = true;
  struct Row {
    const char* what;
    Scene before;
    Scene after;
    // Where the repaint must stay, and what it must hold (none: nothing).
    ImRect within;
    std::optional<ImRect> holds;
  };
  const float margin = FrameDamage::kMarginPixels + 1;
  const ImRect caret_band(ImVec2(kCaret.Min.x - margin, kCaret.Min.y - margin),
                          ImVec2(kCaret.Max.x + margin, kCaret.Max.y + margin));
  // The second line's band, below the padding and the first line, and
  // where its "+" stands.
  draw(at_rest);
  const float padding = ImGui::GetStyle().WindowPadding.y;
  const float top = padding + ImGui::GetTextLineHeightWithSpacing();
  const float bottom = top + ImGui::GetTextLineHeight();
  const float plus = padding + ImGui::CalcTextSize("    return a ").x;
  const float middle = (top + bottom) / 2;
  const Row rows[] = {
      {"the same frame again", at_rest, at_rest, ImRect(), std::nullopt},
      {"the caret blinked off", at_rest, blinked, caret_band, kCaret},
      {"the caret blinked on", blinked, at_rest, caret_band, kCaret},
      {"one line typed", at_rest, typed,
       ImRect(ImVec2(plus - margin, top - margin), ImVec2(plus + 7 + margin, bottom + margin)),
       ImRect(ImVec2(plus + 2, middle - 0.5f), ImVec2(plus + 4, middle + 0.5f))},
      {"an image that was already there", with_image, with_image, ImRect(), std::nullopt},
  };
  for (const Row& row : rows) {
    damage_.invalidate();
    ASSERT_TRUE(damage_.compare(draw(row.before), clear, 0).full)
        << row.what << ": the first frame paints whole";
    const FrameDamageResult got = damage_.compare(draw(row.after), clear, 0);
    ASSERT_FALSE(got.full) << row.what;
    if (!row.holds) {
      EXPECT_TRUE(got.rects.empty()) << row.what;
      continue;
    }
    ASSERT_FALSE(got.rects.empty()) << row.what;
    bool held = false;
    for (const DamageRect& r : got.rects) {
      EXPECT_TRUE(inside(r, row.within))
          << row.what << ": " << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
      held = held || covers(r, *row.holds);
    }
    EXPECT_TRUE(held) << row.what;
  }
}

TEST_F(FrameDamageTest, ARunOfFramesIsJudgedEachAgainstTheOneJustBefore) {
  // The caret blinks on and off with a line typed between: each frame is
  // matched against the last one, not against an older copy kept.
  const ImVec4 clear(0.1f, 0.1f, 0.1f, 1.0f);
  Scene on;
  Scene off = on;
  off.caret = false;
  Scene typed_off = off;
  typed_off.third_line = "    return a - b";
  const struct {
    const Scene* scene;
    bool caret;  // whether the caret's place is repainted
    bool something;
  } run[] = {{&off, true, true},       {&off, false, false},       {&on, true, true},
             {&typed_off, true, true}, {&typed_off, false, false}, {&off, false, true}};
  damage_.compare(draw(on), clear, 0);
  int n = 0;
  for (const auto& step : run) {
    ++n;
    const FrameDamageResult got = damage_.compare(draw(*step.scene), clear, 0);
    ASSERT_FALSE(got.full) << "frame " << n;
    EXPECT_EQ(!got.rects.empty(), step.something) << "frame " << n;
    bool caret = false;
    for (const DamageRect& r : got.rects) caret = caret || covers(r, kCaret);
    EXPECT_EQ(caret, step.caret) << "frame " << n;
  }
}

TEST_F(FrameDamageTest, WithoutRectanglesAFrameIsEitherTheSameAsTheLastOrPaintedWhole) {
  FrameDamage whole_or_nothing(false);
  const ImVec4 clear(0.1f, 0.1f, 0.1f, 1.0f);
  const Scene at_rest;
  Scene blinked = at_rest;
  blinked.caret = false;
  Scene typed = at_rest;
  typed.third_line = "    return a - b";
  Scene with_callback;
  with_callback.callback = true;
  const struct {
    const char* what;
    Scene before;
    Scene after;
    bool same;
  } rows[] = {
      {"the same frame again", at_rest, at_rest, true},
      {"the caret blinked off", at_rest, blinked, false},
      {"one line typed", at_rest, typed, false},
      {"a draw callback, twice", with_callback, with_callback, false},
  };
  for (const auto& row : rows) {
    whole_or_nothing.invalidate();
    ASSERT_TRUE(whole_or_nothing.compare(draw(row.before), clear, 0).full) << row.what;
    const FrameDamageResult got = whole_or_nothing.compare(draw(row.after), clear, 0);
    EXPECT_EQ(got.full, !row.same) << row.what;
    EXPECT_TRUE(got.rects.empty()) << row.what;
  }
  // After a callback's frame, an ordinary one is whole too; then at rest.
  whole_or_nothing.compare(draw(with_callback), clear, 0);
  EXPECT_TRUE(whole_or_nothing.compare(draw(at_rest), clear, 0).full);
  EXPECT_FALSE(whole_or_nothing.compare(draw(at_rest), clear, 0).full);
}

TEST_F(FrameDamageTest, WhatGeometryCannotVouchForRepaintsTheWholeFrame) {
  const ImVec4 clear(0.1f, 0.1f, 0.1f, 1.0f);
  Scene with_image;
  with_image.image = true;
  Scene with_callback;
  with_callback.callback = true;
  Scene moved;
  moved.shift = 40;
  struct Row {
    const char* what;
    Scene after;
    ImVec4 clear;
    std::uint64_t textures;
    ImVec2 display;
  };
  const Row rows[] = {
      {"a texture uploaded since (its name may be a freed one's)", with_image, clear, 1, ImVec2(640, 480)},
      {"a draw callback paints by itself", with_callback, clear, 0, ImVec2(640, 480)},
      {"another clear colour", Scene{}, ImVec4(0, 0, 0, 1), 0, ImVec2(640, 480)},
      {"another display size", Scene{}, clear, 0, ImVec2(800, 600)},
      {"most of the window moved", moved, clear, 0, ImVec2(640, 480)},
  };
  for (const Row& row : rows) {
    ImGui::GetIO().DisplaySize = ImVec2(640, 480);
    damage_.invalidate();
    damage_.compare(draw(with_image), clear, 0);
    ImGui::GetIO().DisplaySize = row.display;
    EXPECT_TRUE(damage_.compare(draw(row.after), row.clear, row.textures).full) << row.what;
  }
  // A callback in the frame before counts as well.
  ImGui::GetIO().DisplaySize = ImVec2(640, 480);
  damage_.compare(draw(with_callback), clear, 0);
  EXPECT_TRUE(damage_.compare(draw(Scene{}), clear, 0).full) << "the callback's frame before";
}

TEST(FrameDamageClip, ANarrowedClipGivesTheBackendExactlyThePixelsOfTheWholeFrameInsideTheArea) {
  // Fractional clip rectangles at whole and fractional scales: the box the
  // backend sets for the narrowed clip is its own box cut to the area, so
  // a pixel the area clears is painted again by every command that paints
  // it in a whole frame.
  for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
    ImDrawData data;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(1200, 800);
    data.FramebufferScale = ImVec2(scale, scale);
    const ScissorBox area = backend_scissor(ImVec4(300, 120, 420, 180), data);
    for (const ImVec4 clip : {ImVec4(10.6f, 40.3f, 360.2f, 150.7f), ImVec4(0, 0, 1200, 800),
                              ImVec4(305.33f, 121.1f, 400.9f, 179.6f), ImVec4(-3.5f, -2.25f, 1300, 900),
                              ImVec4(419.9f, 100, 500, 130), ImVec4(600, 600, 700, 700)}) {
      const ScissorBox own = backend_scissor(clip, data);
      const ScissorBox want{std::max(own.x0, area.x0), std::max(own.y0, area.y0), std::min(own.x1, area.x1),
                            std::min(own.y1, area.y1)};
      const ScissorBox got = backend_scissor(clip_within(clip, area, data), data);
      if (want.empty()) {
        EXPECT_TRUE(got.empty()) << "scale " << scale << " clip " << clip.x;
      } else {
        EXPECT_EQ(got, want) << "scale " << scale << " clip " << clip.x << "," << clip.y;
      }
    }
  }
}

}  // namespace
}  // namespace mossvane
