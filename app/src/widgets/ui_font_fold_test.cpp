// The fold for the interface font held to the real atlas the window builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "base/utf8.hpp"
#include "fonts/app_fonts.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {
namespace {

// The fold for the interface font against the real atlas: every character
// the text face finds passes through unchanged unless the fold's table
// rewrites it or it draws nothing a reader sees, and every character it
// keeps is found by every family, so it is drawn at every size the window
// uses (the small faces' copies lack some and leave them to the scaled
// face).
TEST(UiFontFold, KeepsEveryCharacterTheTextFaceDraws) {
  AppFonts fonts = build_app_fonts();
  ASSERT_TRUE(fonts.atlas && fonts.atlas->IsBuilt());
  const std::map<std::string, ImFont*> families = {
      {"text", fonts.text}, {"mono", fonts.mono}, {"italic", fonts.italic}, {"display", fonts.display}};
  std::size_t found = 0;
  std::set<std::string> faults;
  const auto hex = [](char32_t c) {
    std::ostringstream s;
    s << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c);
    return s.str();
  };
  for (char32_t c = 0x20; c <= 0xFFFD; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string one;
    utf8_append(one, c);
    const std::string folded = fold_text_for_ui_font(one);
    const bool in_text_face = fonts.text->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
    if (folded == one) {
      // Kept: every family draws it (a kept character no face holds would be
      // the fallback glyph; the icons' area belongs to the icon font).
      for (const auto& [family, font] : families) {
        if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr && in_text_face)
          faults.insert(family + " lacks kept " + hex(c));
      }
      continue;
    }
    if (!in_text_face) continue;  // a character the face lacks may go
    ++found;
    // Changed though the face draws it: only the table's stand-ins and the
    // characters that draw nothing.
    const bool space = c == 0xA0 || (c >= 0x2002 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
    const bool dash = (c >= 0x2013 && c <= 0x2015) || c == 0x2212;
    const bool ellipsis = c == 0x2026 || c == 0x22EF;
    const bool bent_arrow = (c >= 0x21B0 && c <= 0x21B7) || (c >= 0x2934 && c <= 0x2937);
    const bool box = c >= 0x2500 && c <= 0x257F;
    const bool invisible = c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
                           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
    const char* expected = space         ? " "
                           : dash        ? "-"
                           : ellipsis    ? "..."
                           : c == 0x2705 ? "[x]"
                           : c == 0x274C ? "x"
                           : bent_arrow  ? "->"
                           : box         ? "|"
                           : invisible   ? ""
                                         : nullptr;
    if (expected == nullptr) {
      faults.insert(hex(c) + " is drawn by the text face but the fold turns it into \"" + folded + "\"");
    } else if (folded != expected) {
      faults.insert(hex(c) + " folds to \"" + folded + "\", not \"" + expected + "\"");
    }
  }
  // The table's own stand-ins are drawn by the face, so the loop met them.
  EXPECT_GT(found, 100u);
  std::string report;
  for (const std::string& line : faults) report += line + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << report;
}

}  // namespace
}  // namespace mossvane
