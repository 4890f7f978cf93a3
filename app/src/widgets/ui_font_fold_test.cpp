// The fold for the interface font held to the real fonts the window builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "base/utf8.hpp"
#include "fonts/app_fonts.hpp"
#include "fonts/atlas_plan.hpp"
#include "fonts/codepoint_runs.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {
namespace {

// The fold for the interface font against the real fonts: every character
// the interface fonts draw passes through unchanged unless the fold's table
// rewrites it or it draws nothing a reader sees, every character it keeps is
// one every family can draw (the atlas makes its glyph when it is first
// drawn), and every other character becomes the one mark.
TEST(UiFontFold, KeepsEveryCharacterTheInterfaceFontsDrawAndMarksTheRest) {
  AppFonts fonts = build_app_fonts();
  ASSERT_TRUE(fonts.plan);
  const AtlasPlan& plan = *fonts.plan;
  const std::shared_ptr<const CodepointRuns> before = ui_font_coverage();
  set_ui_font_coverage(plan.text_reach);
  const std::map<std::string, int> families = {
      {"text", plan.text}, {"mono", plan.mono}, {"italic", plan.italic}, {"display", plan.display}};
  std::size_t found = 0;
  std::size_t kept_beyond_bmp = 0;
  std::set<std::string> faults;
  const auto hex = [](char32_t c) {
    std::ostringstream s;
    s << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c);
    return s.str();
  };
  for (char32_t c = 0x20; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string one;
    utf8_append(one, c);
    const std::string folded = fold_text_for_ui_font(one);
    const bool reached = runs_hold(plan.text_reach, c);
    const bool icon_area = c >= 0xE000 && c <= 0xF8FF;
    if (folded == one) {
      if (c > 0xFFFF) ++kept_beyond_bmp;
      // Kept: every family draws it (the icons' area belongs to the icon
      // font, which the fold keeps whole).
      if (!reached && !icon_area) faults.insert("kept " + hex(c) + ", which no interface font draws");
      for (const auto& [family, index] : families) {
        if (reached && !plan.can_draw(index, c)) faults.insert(family + " cannot draw kept " + hex(c));
      }
      continue;
    }
    const bool invisible = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD ||
                           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
                           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F) ||
                           (c >= 0xE0000 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
    const bool space = c == 0xA0 || (c >= 0x2002 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
    const bool dash = (c >= 0x2013 && c <= 0x2015) || c == 0x2212;
    const bool ellipsis = c == 0x2026 || c == 0x22EF;
    const bool bent_arrow = (c >= 0x21B0 && c <= 0x21B7) || (c >= 0x2934 && c <= 0x2937);
    const bool box = c >= 0x2500 && c <= 0x257F;
    const char* expected = space         ? " "
                           : dash        ? "-"
                           : ellipsis    ? "..."
                           : c == 0x2705 ? "[x]"
                           : c == 0x274C ? "x"
                           : bent_arrow  ? "->"
                           : box         ? "|"
                           : invisible   ? ""
                           : reached     ? nullptr
                                         : "\uFFFD";
    if (reached) ++found;
    if (expected == nullptr) {
      faults.insert(hex(c) + " is drawn by the interface fonts but the fold turns it into \"" + folded +
                    "\"");
    } else if (folded != expected) {
      faults.insert(hex(c) + " folds to \"" + folded + "\", not \"" + expected + "\"");
    }
  }
  set_ui_font_coverage(before);
  // The table's own stand-ins are drawn by the faces, so the loop met them;
  // emoji beyond the 16-bit range are kept.
  EXPECT_GT(found, 100u);
  EXPECT_GT(kept_beyond_bmp, 500u);
  std::string report;
  std::size_t shown = 0;
  for (const std::string& line : faults) {
    if (++shown > 60) break;
    report += line + "\n";
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << report;
}

// What a reply brings, folded with the real fonts' reach: each script reads
// as written, the stand-ins still stand in, and what no face holds is one
// mark.
TEST(UiFontFold, RepliesInEveryScriptTheFontsDrawReadAsWritten) {
  AppFonts fonts = build_app_fonts();
  ASSERT_TRUE(fonts.plan);
  const std::shared_ptr<const CodepointRuns> before = ui_font_coverage();
  set_ui_font_coverage(fonts.plan->text_reach);
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"\u3053\u3093\u306b\u3061\u306f\u3001\u4e16\u754c\u3002",
       "\u3053\u3093\u306b\u3061\u306f\u3001\u4e16\u754c\u3002"},
      {"\u4f60\u597d\uff0c\u4e16\u754c", "\u4f60\u597d\uff0c\u4e16\u754c"},
      {"\uc548\ub155\ud558\uc138\uc694", "\uc548\ub155\ud558\uc138\uc694"},
      {"\U0001F680 \U0001F600 \u2764\uFE0F \u26A0", "\U0001F680 \U0001F600 \u2764 \u26A0"},
      {"\u201cq\u201d \u2018s\u2019 \u2264 \u2265 \u2260 \u221e \u2211",
       "\u201cq\u201d \u2018s\u2019 \u2264 \u2265 \u2260 \u221e \u2211"},
      {"a \u2013 b \u2026 \u2705 \u274C \u2514\u2500", "a - b ... [x] x ||"},
      {"gone\u200b? no: \U0010FFFD", "gone? no: \uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_text_for_ui_font(c.in), c.out) << c.in;
  set_ui_font_coverage(before);
}

}  // namespace
}  // namespace mossvane
