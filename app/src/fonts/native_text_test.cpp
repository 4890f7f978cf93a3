// Small text in the draw lists: every way text reaches the toolkit (its
// widgets at a scaled face, a view's own AddText, the default-font form,
// a single character) draws the glyphs of the copy rasterised near the
// asked size on whole pixels, while the text keeps the width and the line
// breaks the scaled face measures. Sizes without a copy draw the atlas
// face's own glyphs, as before.
#include "fonts/native_text.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "fonts/glyph_growth.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

struct NativeTextQuad {
  ImVec2 min, max, uv_min, uv_max;
};

// The glyph quads written to `dl` since vertex `from` (text is four
// vertices a glyph, in order).
std::vector<NativeTextQuad> native_text_quads(const ImDrawList& dl, int from) {
  std::vector<NativeTextQuad> quads;
  for (int i = from; i + 3 < dl.VtxBuffer.Size; i += 4) {
    const ImDrawVert& a = dl.VtxBuffer[i];
    const ImDrawVert& c = dl.VtxBuffer[i + 2];
    quads.push_back(NativeTextQuad{a.pos, c.pos, a.uv, c.uv});
  }
  return quads;
}

bool same_uv(const NativeTextQuad& q, const ImFontGlyph& g) {
  return std::fabs(q.uv_min.x - g.U0) < 1e-6f && std::fabs(q.uv_min.y - g.V0) < 1e-6f &&
         std::fabs(q.uv_max.x - g.U1) < 1e-6f && std::fabs(q.uv_max.y - g.V1) < 1e-6f;
}

bool whole(float v) { return std::fabs(v - std::round(v)) < 1e-4f; }

enum class Face { Sans, Italic, Mono };

struct SizeCase {
  Face face;
  float size;
  float copy;  // the copy's size expected to draw it, 0 for none
};

TEST(SmallText, EachSizeDrawsFromItsCopyOnWholePixelsWithinTheMeasuredWidth) {
  testing::ViewDriver driver;
  const SizeCase cases[] = {
      {Face::Sans, 8, 8},     {Face::Sans, 10, 10}, {Face::Sans, 11.5f, 11}, {Face::Sans, 12.5f, 12},
      {Face::Sans, 13, 13},   {Face::Sans, 14, 0},  {Face::Sans, 16, 0},     {Face::Sans, 6, 0},
      {Face::Italic, 12, 12}, {Face::Mono, 11, 11}, {Face::Mono, 12, 12},    {Face::Mono, 13, 0},
  };
  const std::string line = "rm -rf ./build_tmp \u2212 5 \u2014 0123456789 \u2192";
  for (const SizeCase& c : cases) {
    const ImFont* base = c.face == Face::Sans     ? driver.fonts().text
                         : c.face == Face::Italic ? driver.fonts().italic
                                                  : driver.fonts().mono;
    ASSERT_NE(base, nullptr);
    const ImFont* copy = native_face_for(base, c.size);
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.face) << " at " << c.size);
    if (c.copy == 0) {
      EXPECT_EQ(copy, nullptr);
    } else {
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->FontSize, c.copy);
    }
    const ImFont* drawn_from = copy ? copy : base;
    std::vector<NativeTextQuad> quads;
    const ImVec2 at(10.3f, 20.6f);
    driver.frame([&] {
      ImDrawList* dl = ImGui::GetForegroundDrawList();
      const int from = dl->VtxBuffer.Size;
      dl->AddText(base, c.size, at, IM_COL32_WHITE, line.c_str());
      quads = native_text_quads(*dl, from);
    });
    const ImVec2 measured = base->CalcTextSizeA(c.size, 1e6f, 0.0f, line.c_str());
    ASSERT_FALSE(quads.empty());
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < line.size();) {
      unsigned int ch = 0;
      pos += static_cast<std::size_t>(ImTextCharFromUtf8(&ch, line.c_str() + pos, line.c_str() + line.size()));
      const ImFontGlyph* glyph = drawn_from->FindGlyphNoFallback(static_cast<ImWchar>(ch));
      ASSERT_NE(glyph, nullptr) << "U+" << std::hex << ch;
      if (!glyph->Visible) continue;
      ASSERT_LT(next, quads.size());
      const NativeTextQuad& q = quads[next++];
      EXPECT_TRUE(same_uv(q, *glyph)) << "U+" << std::hex << ch << " is not the expected face's glyph";
      if (copy != nullptr) {
        EXPECT_TRUE(whole(q.min.x) && whole(q.min.y) && whole(q.max.x) && whole(q.max.y))
            << "U+" << std::hex << ch << " is not on whole pixels: " << q.min.x << "," << q.min.y;
        // The bitmap's own size, unscaled.
        EXPECT_FLOAT_EQ(q.max.x - q.min.x, glyph->X1 - glyph->X0);
      }
      // Inside the line the scaled face measured, give or take the pixel
      // a glyph may move to stand on whole pixels (and the half texel the
      // scaled face's quads reach into their padding).
      EXPECT_GE(q.min.x, std::floor(at.x) - 1.0f);
      EXPECT_LE(q.max.x, std::floor(at.x) + measured.x + 1.5f);
      EXPECT_GE(q.min.y, std::floor(at.y) - 1.0f);
      EXPECT_LE(q.max.y, std::floor(at.y) + measured.y + 2.0f);
    }
    EXPECT_EQ(next, quads.size());
  }
}

// The toolkit's widgets, its default-font form and single characters take
// the same path as a view's own call: the linker reaches them all.
TEST(SmallText, TheToolkitsOwnTextPathsDrawFromTheCopy) {
  testing::ViewDriver driver;
  ImFont* sans = driver.fonts().text;
  ASSERT_NE(sans, nullptr);
  const ImFont* copy = native_face_for(sans, 10.0f);
  ASSERT_NE(copy, nullptr);
  const ImFontGlyph* minus = copy->FindGlyphNoFallback(0x2212);
  const ImFontGlyph* dots = copy->FindGlyphNoFallback(0x2026);
  ASSERT_NE(minus, nullptr);
  ASSERT_NE(dots, nullptr);

  std::vector<NativeTextQuad> widget, plain, single;
  driver.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("small", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PushFont(sans);
    ImGui::SetWindowFontScale(10.0f / sans->FontSize);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    int from = dl->VtxBuffer.Size;
    ImGui::TextUnformatted("\u2212");
    widget = native_text_quads(*dl, from);
    from = dl->VtxBuffer.Size;
    dl->AddText(ImVec2(40, 40), IM_COL32_WHITE, "\u2212");
    plain = native_text_quads(*dl, from);
    from = dl->VtxBuffer.Size;
    sans->RenderChar(dl, 10.0f, ImVec2(60, 60), IM_COL32_WHITE, 0x2026);
    single = native_text_quads(*dl, from);
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    ImGui::End();
  });
  ASSERT_EQ(widget.size(), 1u);
  EXPECT_TRUE(same_uv(widget[0], *minus));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_TRUE(same_uv(plain[0], *minus));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_TRUE(same_uv(single[0], *dots));
}

// Each copy's lookup tables stop at its last glyph below the replacement
// character, its fallback (they would otherwise run to U+FFFD, half a
// megabyte a copy). The replacement character is still the copy's own
// glyph in small text, with the copy's advance for every character it
// lacks, and drawing it asks the atlas for nothing.
TEST(SmallText, TheReplacementCharacterIsTheCopysOwnThoughItsTablesEndBelowIt) {
  testing::ViewDriver driver;
  for (const ImFont* base : {driver.fonts().text, driver.fonts().italic, driver.fonts().mono}) {
    ASSERT_NE(base, nullptr);
    const ImFont* copy = native_face_for(base, 10.0f);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->FallbackChar, static_cast<ImWchar>(0xFFFD));
    EXPECT_LT(copy->IndexLookup.Size, 0x2800);
    EXPECT_EQ(copy->IndexAdvanceX.Size, copy->IndexLookup.Size);
    const ImFontGlyph* replacement = held_glyph(copy, 0xFFFD);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->Codepoint, 0xFFFDu);
    EXPECT_EQ(copy->FindGlyph(0xFFFD), replacement);
    EXPECT_EQ(copy->GetCharAdvance(0x4E00), replacement->AdvanceX);
    EXPECT_EQ(held_glyph(copy, 0x4E00), nullptr);

    std::vector<NativeTextQuad> quads;
    driver.frame([&] {
      ImDrawList* dl = ImGui::GetForegroundDrawList();
      const int from = dl->VtxBuffer.Size;
      dl->AddText(base, 10.0f, ImVec2(5, 5), IM_COL32_WHITE, "a\uFFFDb");
      quads = native_text_quads(*dl, from);
    });
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_TRUE(same_uv(quads[1], *replacement));
    EXPECT_FALSE(glyph_growth_pending());
  }
}

// Wrapped text breaks where the scaled face measures its breaks: the same
// number of lines, each a line height under the last.
TEST(SmallText, WrappedTextBreaksWhereTheScaledFaceMeasures) {
  testing::ViewDriver driver;
  const ImFont* sans = driver.fonts().text;
  ASSERT_NE(sans, nullptr);
  const std::string text = "Waiting to change files: another chat is changing this project's files, "
                           "so this command runs after that run ends.";
  for (const float width : {60.0f, 120.0f, 233.0f}) {
    const ImVec2 measured = sans->CalcTextSizeA(10.0f, 1e6f, width, text.c_str());
    std::vector<NativeTextQuad> quads;
    driver.frame([&] {
      ImDrawList* dl = ImGui::GetForegroundDrawList();
      const int from = dl->VtxBuffer.Size;
      dl->AddText(sans, 10.0f, ImVec2(0, 0), IM_COL32_WHITE, text.c_str(), nullptr, width);
      quads = native_text_quads(*dl, from);
    });
    ASSERT_FALSE(quads.empty());
    float lowest = 0;
    for (const NativeTextQuad& q : quads) lowest = std::max(lowest, q.min.y);
    const int lines = static_cast<int>(std::lround(measured.y / 10.0f));
    SCOPED_TRACE(::testing::Message() << "width " << width);
    EXPECT_GE(lines, 2);
    // The last line's glyphs start within that line's box.
    EXPECT_GE(lowest, 10.0f * static_cast<float>(lines - 1) - 1.0f);
    EXPECT_LT(lowest, 10.0f * static_cast<float>(lines));
  }
}

}  // namespace
}  // namespace mossvane
