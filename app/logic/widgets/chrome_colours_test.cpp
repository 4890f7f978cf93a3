// Readable colours: the contrast measure against known values, labels and
// surfaces moved just far enough to read, and every built-in theme's text
// pairs walked at 4.5:1.
#include "widgets/chrome_colours.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace mossvane {
namespace {

std::string hex(Rgba c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// The text-box selections stood at 1.1-1.2:1 before; the light text of the
// gruvbox theme lets its band go no further than 1.86:1 while it reads.
constexpr float kSelectionSeen = 1.8f;

TEST(ReadableColour, ContrastMatchesTheReadersMeasure) {
  struct Row {
    Rgba a;
    Rgba b;
    float want;
  };
  for (const Row& r : {
           Row{rgb(0, 0, 0), rgb(255, 255, 255), 21.0f},
           Row{rgb(255, 255, 255), rgb(0, 0, 0), 21.0f},  // either order
           Row{rgb(118, 118, 118), rgb(255, 255, 255), 4.54f},
           Row{rgb(57, 217, 138), rgb(192, 192, 192), 1.01f},  // the green pill on grey
           Row{rgb(0, 0, 0), rgb(0, 0, 128), 1.31f},
           Row{rgb(90, 90, 90), rgb(90, 90, 90), 1.0f},
       }) {
    EXPECT_NEAR(contrast_ratio(r.a, r.b), r.want, 0.01f) << hex(r.a) << " on " << hex(r.b);
  }
  // Half of white laid over black is a mid grey.
  EXPECT_EQ(composite_over(scale_color(rgb(255, 255, 255), 0.5f), rgb(0, 0, 0)), rgb(128, 128, 128));
}

TEST(ReadableColour, ALabelMovesOnlyAsFarAsItMustAndKeepsItsHue) {
  struct Row {
    Rgba text;
    Rgba surface;
  };
  for (const Row& r : {
           Row{kStatusGreen, rgb(192, 192, 192)},        // light grey: darker green
           Row{kNeedsInputAmber, rgb(255, 255, 255)},    // white
           Row{rgb(60, 60, 200), rgb(10, 10, 20)},       // dark: lighter blue
           Row{rgb(119, 119, 119), rgb(119, 119, 119)},  // mid grey on itself
       }) {
    const Rgba moved = readable_on(r.text, r.surface);
    EXPECT_GE(contrast_ratio(moved, r.surface), kReadableContrast) << hex(r.text) << " on " << hex(r.surface);
    // One step less would not read: it went no further than needed.
    const bool darker = moved.r + moved.g + moved.b < r.text.r + r.text.g + r.text.b;
    const Rgba back = mix_rgb_opaque(moved, r.text, 0.03f);
    if (moved != r.text) {
      EXPECT_LT(contrast_ratio(back, r.surface), kReadableContrast + 0.3f) << hex(moved);
    }
    if (r.text == kStatusGreen) {
      EXPECT_TRUE(darker);
      EXPECT_GT(moved.g, moved.r) << "still green: " << hex(moved);
    }
  }
  // Already readable: untouched.
  EXPECT_EQ(readable_on(rgb(0, 0, 0), rgb(192, 192, 192)), rgb(0, 0, 0));
  EXPECT_EQ(readable_on(kStatusGreen, rgb(20, 20, 20)), kStatusGreen);
  // A surface eases toward another until the text on it reads.
  const Rgba row = surface_for_text(rgb(0, 0, 128), rgb(0, 0, 0), rgb(192, 192, 192));
  EXPECT_GE(contrast_ratio(rgb(0, 0, 0), row), kReadableContrast) << hex(row);
  EXPECT_EQ(surface_for_text(rgb(0, 0, 128), rgb(255, 255, 255), rgb(192, 192, 192)), rgb(0, 0, 128));
}

TEST(ReadableColour, EveryBuiltInThemesTextReadsOnItsGround) {
  for (const ThemeSpec& theme : builtin_themes()) {
    const std::vector<ChromeTextPair> pairs = chrome_text_pairs(theme);
    ASSERT_GT(pairs.size(), 30u);
    for (const ChromeTextPair& p : pairs) {
      EXPECT_GE(contrast_ratio(p.text, p.background), kReadableContrast)
          << theme.label << ": " << p.name << " " << hex(p.text) << " on " << hex(p.background);
    }
  }
}

// Selected text must stand out from the text box, the window and the
// darkest background, and the text on it still read; a popup's outline must
// show against the fill it shares with the panels.
TEST(ReadableColour, EveryBuiltInThemesSelectionAndPopupEdgeAreSeen) {
  for (const ThemeSpec& theme : builtin_themes()) {
    const ThemeVisuals v = theme_visuals(theme);
    const ChromeColours c = chrome_colours(theme);
    const Rgba sel = c.text_selection;
    for (const auto& [what, ground] : {std::pair{"text box", v.inactive.bg_fill}, std::pair{"window", v.window_fill},
                                       std::pair{"darkest background", v.extreme_bg}}) {
      EXPECT_GE(contrast_ratio(sel, ground), kSelectionSeen)
          << theme.label << ": selected text " << hex(sel) << " on the " << what << " " << hex(ground);
    }
    EXPECT_GE(contrast_ratio(c.text, sel), kReadableContrast) << theme.label << ": text on " << hex(sel);
    EXPECT_GE(contrast_ratio(c.popup_outline, c.window_fill), kBoundaryContrast)
        << theme.label << ": popup outline " << hex(c.popup_outline) << " on " << hex(c.window_fill);
  }
}

TEST(ReadableColour, TheLightThemeKeepsItsLookWhereItAlreadyRead) {
  ThemeSpec win95;
  for (const ThemeSpec& t : builtin_themes())
    if (t.slug == "win95") win95 = t;
  ASSERT_EQ(win95.slug, "win95");
  const ChromeColours c = chrome_colours(win95);
  EXPECT_EQ(c.text, rgb(0, 0, 0));
  EXPECT_EQ(c.strong_text, rgb(0, 0, 0)) << "strong text on grey is black, not a paler grey";
  EXPECT_EQ(c.accent, rgb(0, 0, 128)) << "the white selection stroke gives way to navy on the panel";
  EXPECT_EQ(c.status_bar_text, rgb(255, 255, 255));
  const Rgba row = selected_row_fill(theme_visuals(win95));
  EXPECT_NE(row, rgb(0, 0, 128)) << "black text cannot sit on navy";
  EXPECT_GT(row.b, row.r) << "the selection stays blue: " << hex(row);
  // An unreadable theme colour stays loud.
  ThemeSpec bad = win95;
  bad.status_bar_text = "nope";
  EXPECT_EQ(chrome_colours(bad).status_bar_text, kBadThemeColour);
}

}  // namespace
}  // namespace mossvane
