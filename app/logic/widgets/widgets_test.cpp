// The shared widgets' pure rules: premultiplied colour maths, text folding
// and clipping, timestamps, external file types, entry folders, word
// counts, campaign card actions, menu widths and meters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "fonts/codepoint_runs.hpp"
#include "theme/colour.hpp"
#include "widgets/text_rules.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace {

TEST(WidgetColours, QuarterFadeScalesAllFourChannels) {
  EXPECT_EQ(fade_color_quarter(Rgba{255, 255, 255, 255}), (Rgba{64, 64, 64, 64}));
  EXPECT_EQ(fade_color_quarter(Rgba{}), Rgba{});
  EXPECT_EQ(scale_color(Rgba{10, 20, 30, 40}, 0.55f), (Rgba{6, 11, 17, 22}));
  EXPECT_EQ(scale_color(Rgba{200, 200, 200, 200}, 2.0f), (Rgba{255, 255, 255, 255}));
}

TEST(WidgetColours, LerpClampsAndPremultiplies) {
  const Rgba a{10, 20, 30, 255};
  const Rgba b{200, 100, 0, 255};
  EXPECT_EQ(lerp_color(a, b, -3.0f), a);
  EXPECT_EQ(lerp_color(a, b, 7.0f), b);
  EXPECT_EQ(lerp_color(a, b, 0.5f), (Rgba{105, 60, 15, 255}));
  EXPECT_EQ(lerp_color(Rgba{50, 0, 0, 0}, Rgba{0, 50, 0, 0}, 0.5f), Rgba{});
  // Half-transparent mix: channels read as straight values, premultiplied.
  EXPECT_EQ(lerp_color(Rgba{200, 200, 200, 128}, Rgba{200, 200, 200, 128}, 0.3f), (Rgba{100, 100, 100, 128}));
  EXPECT_EQ(mix_rgb_opaque(Rgba{0, 0, 0, 0}, Rgba{100, 200, 50, 0}, 1.5f), (Rgba{150, 255, 75, 255}));
  EXPECT_EQ(to_straight(Rgba{100, 100, 100, 128}), (Rgba{199, 199, 199, 128}));
}

TEST(WidgetColours, ThemeColourTextsFallBackToMagenta) {
  EXPECT_EQ(hex_or_bad_theme_colour("#0b2832"), rgb(0x0b, 0x28, 0x32));
  EXPECT_EQ(hex_or_bad_theme_colour(""), kBadThemeColour);
  EXPECT_EQ(hex_or_bad_theme_colour("#12345"), kBadThemeColour);
  EXPECT_GT(luminance(rgb(255, 255, 255)), 145.0f);
}

TEST(WidgetText, FoldsTextForTheInterfaceFont) {
  EXPECT_EQ(fold_text_for_ui_font(
                "a \xE2\x80\x93 b \xE2\x80\xA6 \xE2\x9C\x85 \xE2\x9D\x8C \xE2\x94\x94\xE2\x94\x80"),
            "a - b ... [x] x ||");
  EXPECT_EQ(fold_text_for_ui_font("zero\xE2\x80\x8Bwidth\xC2\xAD!"), "zerowidth!");
  EXPECT_EQ(fold_text_for_ui_font("caf\xC3\xA9 \xEE\x80\x80"), "caf\xC3\xA9 \xEE\x80\x80");
  // Without the window's fonts known, an emoji is none the tables name: one
  // mark stands for it, as for a byte that is no character.
  EXPECT_EQ(fold_text_for_ui_font("emoji \xF0\x9F\x98\x80 gone\x01"), "emoji \xEF\xBF\xBD gone");
  EXPECT_EQ(fold_text_for_ui_font("bad \xFF byte\ttab\r\n"), "bad \xEF\xBF\xBD byte\ttab\r\n");
  EXPECT_EQ(fold_text_for_ui_font("\xE2\x86\xB3 \xE2\x80\xAF"), "->  ");
}

// Every ASCII byte, alone, in a long run of its own and between characters
// the fold rewrites: the printable ones, tabs and line ends stay, the other
// controls go.
TEST(WidgetText, FoldKeepsPrintableAsciiAndDropsTheOtherControls) {
  for (int b = 0; b < 0x80; ++b) {
    const char byte = static_cast<char>(b);
    const bool kept = (b >= 0x20 && b <= 0x7E) || byte == '\t' || byte == '\n' || byte == '\r';
    const std::string one(1, byte);
    const std::string want = kept ? one : std::string();
    EXPECT_EQ(fold_text_for_ui_font(one), want) << b;
    EXPECT_EQ(fold_text_for_ui_font(std::string(300, byte)), kept ? std::string(300, byte) : std::string())
        << b;
    EXPECT_EQ(fold_text_for_ui_font("\u2013" + one + "caf\u00E9" + one + "\u2026"),
              "-" + want + "caf\u00E9" + want + "...")
        << b;
  }
}

// What the fold rewrites, what it drops, and that what an agent writes to
// mean something (quotes, comparisons, arrows, a command's hyphens) passes
// through untouched.
TEST(WidgetText, FoldsOnlyItsTableAndDropsOnlyWhatDrawsNothing) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // Replaced.
      {"a\u00A0b\u2002c\u200Ad\u202Fe\u205Ff\u3000g", "a b c d e f g"},
      {"\u2013 \u2014 \u2015 \u2212", "- - - -"},
      {"\u2026\u22EF", "......"},
      {"\u2705 \u274C", "[x] x"},
      {"\u21B0\u21B7\u2934\u2937", "->->->->"},
      {"\u2500\u252C\u257F", "|||"},
      // Dropped: soft hyphen, zero-width and joiners, direction marks and
      // overrides, separators, word joiner, byte-order mark, controls,
      // variation selectors.
      {"a\u00ADb\u200Bc\u200Dd\u200Ee\u202Ef\u2028g\u2060h\uFEFFi\x01j\x7Fk\uFE0Fl", "abcdefghijkl"},
      // Marked: what no font is known to draw (here, headless, the emoji).
      {"go \U0001F680 now \U0001F600", "go \uFFFD now \uFFFD"},
      // Kept as written.
      {"Quotes: \u201cbuild it\u201d and \u2018run\u2019.",
       "Quotes: \u201cbuild it\u201d and \u2018run\u2019."},
      {"a \u2264 b, c \u2265 d, e \u2260 f, so p \u21D2 q",
       "a \u2264 b, c \u2265 d, e \u2260 f, so p \u21D2 q"},
      {"ls --color -la; a---b; --", "ls --color -la; a---b; --"},
      {"\u201e\u201a\u00ab\u00bb\u2039\u203a \u2032\u2033 \u2030 \u2020\u2021 \u2010\u2011",
       "\u201e\u201a\u00ab\u00bb\u2039\u203a \u2032\u2033 \u2030 \u2020\u2021 \u2010\u2011"},
      {"\u03b1\u03a9 \u0436\u042f \u20ac\u20b9 \u2116\u2122\u2103 \u00bd \u2070\u00b2\u2082",
       "\u03b1\u03a9 \u0436\u042f \u20ac\u20b9 \u2116\u2122\u2103 \u00bd \u2070\u00b2\u2082"},
      {"\u2200\u2203\u2208\u2211\u221a\u221e\u2227\u2248\u2261\u22a2 \u21d0\u21d4\u27f6",
       "\u2200\u2203\u2208\u2211\u221a\u221e\u2227\u2248\u2261\u22a2 \u21d0\u21d4\u27f6"},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_text_for_ui_font(c.in), c.out) << c.in;
}

// Once the window's fonts are known, the fold keeps every character they
// reach and marks the rest; its stand-ins and the characters that draw
// nothing are as before.
TEST(WidgetText, FoldKeepsWhatTheLoadedFontsDraw) {
  const std::shared_ptr<const CodepointRuns> before = ui_font_coverage();
  set_ui_font_coverage(
      {{0x20, 0x7E}, {0x2013, 0x2026}, {0x3040, 0x30FF}, {0x4E00, 0x9FFF}, {0x1F600, 0x1F64F}});
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"日本語です", "日本語です"},  // Japanese, read as written
      {"ok 😀!", "ok 😀!"},            // an emoji the fonts hold
      {"🚀 가", "� �"},               // ones they lack: one mark each
      {"– … ✅", "- ... [x]"},        // the stand-ins hold
      {"a‍b️c­", "abc"},        // what draws nothing goes
      {"café ", "café "},          // Latin and the icons stay
      {"\xF0\x9F", "\uFFFD"},        // a cut-off sequence
  };
  for (const Case& c : cases) EXPECT_EQ(fold_text_for_ui_font(c.in), c.out) << c.in;
  set_ui_font_coverage(before);
}

TEST(WidgetText, ClipsAndCollapses) {
  EXPECT_EQ(clip_with_ellipsis("abc def", 4), "abc..");
  EXPECT_EQ(clip_with_ellipsis("abcd", 4), "abcd");
  EXPECT_EQ(clip_with_ellipsis("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9..");
  EXPECT_EQ(collapse_whitespace("  hello \n  world "), "hello world");
  EXPECT_EQ(collapse_whitespace(" \t\n "), "(empty prompt)");
  const std::string long_word(61, 'x');
  EXPECT_EQ(collapse_whitespace(long_word), std::string(60, 'x') + "...");
  EXPECT_EQ(collapse_whitespace(std::string(60, 'y')), std::string(60, 'y'));
}

TEST(WidgetText, LocalTimestamps) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "EET-2", 1);  // two hours east of UTC, no daylight saving
  tzset();
  const auto shown = format_local_timestamp("  2024-05-01T12:00:00Z ");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->local, "2024-05-01 14:00");
  EXPECT_EQ(shown->trimmed, "2024-05-01T12:00:00Z");
  EXPECT_FALSE(format_local_timestamp("yesterday"));
  EXPECT_FALSE(format_local_timestamp("   "));
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(WidgetRules, ExternalFileTypes) {
  const std::pair<const char*, bool> rows[] = {
      {"Report.PDF", true}, {"font.WOFF2", true}, {"archive.tar.gz", true}, {"README", false},
      {"main.rs", false},   {".pdf", false},      {"x.sketch", true},       {"dir.zip/file", false},
      {"tool.EXE", false},  {"lib.so", false},    {"libfoo.so.6", false},   {"firmware.bin", false},
      {"x.dylib", false},   {"setup.dll", false},
  };
  for (const auto& [path, external] : rows) EXPECT_EQ(is_external_file_type(path), external) << path;
}

TEST(WidgetRules, EntryTargetFolderAndWordCounts) {
  EXPECT_EQ(entry_target_folder(std::nullopt, false, "/ws"), "/ws");
  EXPECT_EQ(entry_target_folder(std::filesystem::path("/ws/src"), true, "/ws"), "/ws/src");
  EXPECT_EQ(entry_target_folder(std::filesystem::path("/ws/src/a.cpp"), false, "/ws"), "/ws/src");
  EXPECT_EQ(entry_target_folder(std::filesystem::path("a.cpp"), false, "/ws"), "/ws");

  std::map<std::string, std::size_t> counts;
  for (const char* w : {"a", "9lives", "value", "value"}) {
    std::string word = w;
    count_word(counts, word);
    EXPECT_TRUE(word.empty());
  }
  EXPECT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts["value"], 2u);
}

TEST(WidgetRules, CampaignCardActions) {
  using A = CampaignCardAction;
  using S = prompt::CampaignState;
  const std::optional<std::string> report = "report.md";
  EXPECT_EQ(campaign_card_actions(report, S::Paused, false, true),
            (std::vector<A>{A::OpenReport, A::Abort, A::Resume, A::Delete}));
  EXPECT_EQ(campaign_card_actions(std::nullopt, S::Running, true, true), (std::vector<A>{A::Abort}));
  EXPECT_EQ(campaign_card_actions(report, S::Running, true, false),
            (std::vector<A>{A::OpenReport, A::Abort}));
  EXPECT_EQ(campaign_card_actions(std::nullopt, S::ReadyForReview, false, false),
            (std::vector<A>{A::LaunchToTest, A::Ship, A::Delete}));
  EXPECT_EQ(campaign_card_actions(report, S::Done, false, false), (std::vector<A>{A::OpenReport, A::Delete}));
  EXPECT_EQ(campaign_card_actions(std::nullopt, S::Aborted, false, true),
            (std::vector<A>{A::Start, A::Delete}));
  EXPECT_EQ(campaign_card_actions(std::nullopt, S::Promoting, true, true),
            (std::vector<A>{A::LaunchToTest, A::Ship, A::Delete}));
}

TEST(WidgetRules, MenusMetersBadgesAndGlyphs) {
  auto measure = [](std::string_view label) { return static_cast<float>(label.size()) * 10.0f; };
  EXPECT_FLOAT_EQ(menu_width_for_items(measure, {"abcd"}, kMenuMinWidth, kMenuMaxWidth), 96);
  EXPECT_FLOAT_EQ(menu_width_for_items(measure, {std::string(30, 'x')}, kMenuMinWidth, kMenuMaxWidth), 280);
  EXPECT_FLOAT_EQ(menu_width_for_items(measure, {std::string(15, 'x'), "a"}, 120, 200), 168);

  EXPECT_FLOAT_EQ(meter_fill_width(200, 6, 0), 0);
  EXPECT_FLOAT_EQ(meter_fill_width(200, 6, 0.01f), 6);
  EXPECT_FLOAT_EQ(meter_fill_width(200, 6, 1.5f), 200);
  EXPECT_FLOAT_EQ(meter_fill_width(200, 6, 0.5f), 100);
  EXPECT_FLOAT_EQ(meter_corner_radius(7), 4);

  EXPECT_EQ(badge_text(0), "0");
  EXPECT_EQ(badge_text(999), "999");
  EXPECT_EQ(badge_text(1000), "999+");
  EXPECT_EQ(achievement_icon_glyph("rocket"), 0xE3FEu);
  EXPECT_EQ(achievement_icon_glyph("unknown"), glyph::kTrophy);
  EXPECT_EQ(glyph_text(glyph::kRobot), "\xEE\x9D\xA2");
}

}  // namespace
}  // namespace mossvane

#include "widgets/project_entries.hpp"

namespace mossvane {
namespace {

TEST(ProjectEntries, OneEntryPerFolderNamedByItsLastComponent) {
  std::set<std::filesystem::path> seen;
  std::vector<OpenProjectEntry> entries;
  auto state = [](const std::filesystem::path& p) -> std::uint8_t {
    if (p == "/projects/busy") return 3;
    if (p == "/projects/idle") return 0;
    return 255;
  };
  add_project_entry(seen, state, entries, "/projects/busy", true);
  add_project_entry(seen, state, entries, "/projects/busy", false);
  add_project_entry(seen, state, entries, "/projects/idle", false);
  add_project_entry(seen, state, entries, "/", false);
  add_project_entry(seen, state, entries, "/projects/closed/", false);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "busy");
  EXPECT_TRUE(entries[0].is_current);
  EXPECT_EQ(entries[0].state, ProjectListState::Running);
  EXPECT_EQ(entries[1].state, ProjectListState::Idle);
  EXPECT_EQ(entries[2].name, "/");
  EXPECT_EQ(entries[2].state, ProjectListState::NotOpen);
  EXPECT_EQ(entries[3].name, "closed");
  EXPECT_EQ(entries[3].root, "/projects/closed/");
}

TEST(ProjectEntries, TheSwitcherReadsAgentStatesAsEveryListDoes) {
  // A question waiting on the operator (2) counts as running, like a run.
  const std::pair<std::uint8_t, ProjectListState> rows[] = {{0, ProjectListState::Idle},
                                                            {1, ProjectListState::Running},
                                                            {2, ProjectListState::Running},
                                                            {254, ProjectListState::Running},
                                                            {255, ProjectListState::NotOpen}};
  for (const auto& [raw, expected] : rows) {
    std::set<std::filesystem::path> seen;
    std::vector<OpenProjectEntry> entries;
    add_project_entry(
        seen, [raw = raw](const std::filesystem::path&) { return raw; }, entries, "/p", false);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].state, expected) << int(raw);
    EXPECT_EQ(entries[0].state, project_list_state(raw)) << int(raw);
  }
}

}  // namespace
}  // namespace mossvane
