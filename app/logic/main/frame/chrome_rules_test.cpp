// The chrome's rules: window shortcuts, status inputs and status bar rows,
// the tab strip, and the modal pattern's placement and close rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "main/frame/shortcuts.hpp"
#include "main/frame/status_inputs.hpp"
#include "main/frame/tab_strip.hpp"
#include "widgets/modal_rules.hpp"

namespace mossvane {
namespace {

TEST(WindowShortcuts, ModifiersMustMatchExactly) {
  struct Row {
    ShortcutKey key;
    KeyMods mods;
    std::optional<WindowShortcut> expected;
  };
  const KeyMods ctrl{true, false, false, false};
  const KeyMods alt{false, false, true, false};
  const KeyMods ctrl_shift{true, true, false, false};
  const KeyMods ctrl_alt{true, false, true, false};
  const KeyMods none{};
  const Row rows[] = {
      {ShortcutKey::Grave, ctrl, WindowShortcut::ToggleConsole},
      {ShortcutKey::T, alt, WindowShortcut::ToggleConsole},
      {ShortcutKey::A, alt, WindowShortcut::ToggleAgent},
      {ShortcutKey::S, ctrl_shift, WindowShortcut::Screenshot},
      {ShortcutKey::P, ctrl_shift, WindowShortcut::PaletteCommands},
      {ShortcutKey::P, ctrl, WindowShortcut::PaletteFiles},
      {ShortcutKey::A, ctrl_alt, std::nullopt},
      {ShortcutKey::A, none, std::nullopt},
      {ShortcutKey::S, ctrl, std::nullopt},  // plain save belongs to the editor
      {ShortcutKey::Grave, none, std::nullopt},
      {ShortcutKey::Other, alt, std::nullopt},
      {ShortcutKey::A, KeyMods{false, false, true, true}, std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(window_shortcut(r.key, r.mods), r.expected) << static_cast<int>(r.key);
  }
}

TEST(StatusInputs, LanguageByExtension) {
  const std::pair<const char*, const char*> rows[] = {
      {"README", "Plain Text"}, {"Makefile", "Plain Text"}, {"notes.MD", "Markdown"},
      {"data.csv", "CSV"},      {"main.rs", "Rust"},        {"a.tsx", "TSX"},
      {"x.hpp", "C++"},         {"run.BASH", "Shell"},      {"c.yml", "YAML"},
      {"i.htm", "HTML"},        {"p.cjs", "JavaScript"},    {"dir.d/file", "Plain Text"},
  };
  for (const auto& [name, language] : rows) EXPECT_EQ(language_for_path(name), language) << name;
}

TEST(StatusInputs, CaretLineAndColumn) {
  EXPECT_EQ(caret_position("", 0).line, 1u);
  // After a final line feed the caret is on the empty last line, column 1.
  const CaretPosition end = caret_position("one\ntwo\n", 8);
  EXPECT_EQ(end.line, 3u);
  EXPECT_EQ(end.column, 1u);
  // Columns count characters, not bytes; a caret past the end is limited.
  const CaretPosition wide = caret_position("ab\ncafé x", 100);
  EXPECT_EQ(wide.line, 2u);
  EXPECT_EQ(wide.column, 7u);
  const CaretPosition mid = caret_position("ab\ncafé x", 7);
  EXPECT_EQ(mid.line, 2u);
  EXPECT_EQ(mid.column, 5u);
}

TEST(StatusBarRows, BranchChipAndAheadBehind) {
  EXPECT_EQ(branch_chip_text(std::nullopt), "No repo");
  ScmSummary s;
  EXPECT_EQ(branch_chip_text(s), "No repo");  // not a repository
  s.is_repo = true;
  EXPECT_EQ(branch_chip_text(s), "detached");
  s.branch = "main";
  EXPECT_EQ(branch_chip_text(s), "main");
  EXPECT_FALSE(ahead_behind_item(s));
  s.ahead = 2;
  const auto item = ahead_behind_item(s);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->behind, 0u);
  EXPECT_EQ(item->ahead, 2u);
  s.is_repo = false;
  EXPECT_FALSE(ahead_behind_item(s));
}

TEST(StatusBarRows, PhoneChipByHostTransportAndRelay) {
  const Rgba weak = rgb(100, 100, 100);
  struct Row {
    PhoneHostState host;
    PhoneTransport transport;
    RelayState relay;
    const char* url;
    const char* text;
    Rgba colour;
  };
  const Row rows[] = {
      {PhoneHostState::Off, PhoneTransport::CloudRelay, RelayState::Ready, "", "Phone off", weak},
      {PhoneHostState::Starting, PhoneTransport::Tailscale, RelayState::None, "", "Phone starting",
       kStatusAmber},
      {PhoneHostState::Stopping, PhoneTransport::Tailscale, RelayState::None, "", "Phone stopping",
       kStatusAmber},
      {PhoneHostState::Running, PhoneTransport::CloudRelay, RelayState::PhoneConnected, "", "Phone live",
       kStatusGreen},
      {PhoneHostState::Running, PhoneTransport::CloudRelay, RelayState::Connecting, "", "Relay connecting",
       kStatusAmber},
      {PhoneHostState::Running, PhoneTransport::CloudRelay, RelayState::Ready, "", "Relay ready",
       kStatusGreen},
      {PhoneHostState::Running, PhoneTransport::CloudRelay, RelayState::Offline, "", "Relay offline",
       kStatusRed},
      {PhoneHostState::Running, PhoneTransport::CloudRelay, RelayState::None, "https://x", "Relay setup",
       kStatusAmber},
      {PhoneHostState::Running, PhoneTransport::Tailscale, RelayState::Ready, "  \t", "Phone setup",
       kStatusAmber},
      {PhoneHostState::Running, PhoneTransport::Tailscale, RelayState::None, "https://box.ts.net",
       "Phone Tailscale", kStatusGreen},
  };
  for (const Row& r : rows) {
    const Chip chip = phone_chip(r.host, r.transport, r.relay, r.url, weak);
    EXPECT_EQ(chip.text, r.text);
    EXPECT_EQ(chip.colour, r.colour) << r.text;
    EXPECT_FALSE(chip.hover.empty());
  }
}

TEST(StatusBarRows, PerfChipTextAndColour) {
  const Rgba text = rgb(200, 200, 200);
  EXPECT_EQ(perf_chip(false, 0, std::nullopt, text).text, "perf");
  EXPECT_EQ(perf_chip(true, 59.6f, std::nullopt, text).text, "60 fps");
  const Chip red = perf_chip(true, 24, HottestSpan{"agent.drain", 40}, text);
  EXPECT_EQ(red.text, "24 fps  agent.drain 40ms");
  EXPECT_EQ(red.colour, kStatusRed);
  EXPECT_EQ(perf_chip(true, 50, HottestSpan{"app.ui", 20}, text).colour, kStatusAmber);
  const Chip small = perf_chip(true, 120, HottestSpan{"app.ui", 0.4}, text);
  EXPECT_EQ(small.text, "120 fps");
  EXPECT_EQ(small.colour, text);
}

TEST(StatusBarRows, ClockShowsLocalTimeAndTheNextMinute) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const ClockLabel label = clock_label(1714564805);  // 2024-05-01 12:00:05 UTC
  EXPECT_EQ(label.text, "\xEE\x86\x9A 12:00");
  EXPECT_EQ(label.hover, "Local time  \xC2\xB7  2024-05-01 12:00:05");
  EXPECT_EQ(label.seconds_to_next_minute, 55);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(TabStrip, TooltipsAndBadges) {
  TabCounts c;
  EXPECT_EQ(tab_tooltip(SidebarTab::SourceControl, c), "Source Control");
  c.changed_files = 3;  // counts without a loaded repository show nothing
  EXPECT_EQ(tab_tooltip(SidebarTab::SourceControl, c), "Source Control");
  EXPECT_EQ(tab_badge(SidebarTab::SourceControl, c), 0u);
  c.repo_loaded = true;
  c.changed_files = 1;
  EXPECT_EQ(tab_tooltip(SidebarTab::SourceControl, c), "Source Control (1 changed file)");
  EXPECT_EQ(tab_badge(SidebarTab::SourceControl, c), 1u);
  c.changed_files = 1500;
  EXPECT_EQ(tab_tooltip(SidebarTab::SourceControl, c), "Source Control (1500 changed files)");
  c.memory_to_tidy = 4;
  EXPECT_EQ(tab_tooltip(SidebarTab::Memory, c), "Memory (4 to tidy \xE2\x80\x94 open Review)");
  c.campaigns_ready = campaigns_ready_count(1, false);
  EXPECT_EQ(tab_tooltip(SidebarTab::Missions, c), "Missions (1 campaign ready for review)");
  c.campaigns_ready = campaigns_ready_count(2, false);
  EXPECT_EQ(tab_tooltip(SidebarTab::Missions, c), "Missions (2 campaigns ready for review)");
  EXPECT_EQ(campaigns_ready_count(5, true), 0u);
  EXPECT_EQ(tab_tooltip(SidebarTab::Files, c), "Explorer");
  EXPECT_EQ(tab_badge(SidebarTab::Files, c), 0u);
  EXPECT_EQ(rail_tabs().size(), 9u);
}

TEST(TabStrip, ClickingTheOpenTabCollapsesAndReopens) {
  TabStripState s;
  s.tab = SidebarTab::Search;
  EXPECT_TRUE(click_rail_tab(s, SidebarTab::Search).changed);
  EXPECT_FALSE(s.sidebar_visible);
  EXPECT_TRUE(click_rail_tab(s, SidebarTab::Search).changed);
  EXPECT_TRUE(s.sidebar_visible);
  EXPECT_EQ(s.tab, SidebarTab::Search);
  // A tour waiting for this very click keeps the sidebar open.
  EXPECT_FALSE(click_rail_tab(s, SidebarTab::Search, true).changed);
  EXPECT_TRUE(s.sidebar_visible);
  // Memory resets its count; Source Control clears the review selection.
  s.memory_to_tidy = 7;
  (void)click_rail_tab(s, SidebarTab::Memory);
  EXPECT_EQ(s.memory_to_tidy, 0u);
  EXPECT_TRUE(click_rail_tab(s, SidebarTab::SourceControl).clear_change_review);
}

TEST(TabStrip, BuiltInTabReplacesASelectedExtensionView) {
  TabStripState s;
  s.tab = SidebarTab::Files;
  const ExtensionViewId view{"ext", "main"};
  (void)click_extension_view(s, view);
  EXPECT_EQ(s.selected_view, view);
  // The same tab as before: selected again and shown, not collapsed.
  EXPECT_TRUE(click_rail_tab(s, SidebarTab::Files).changed);
  EXPECT_FALSE(s.selected_view);
  EXPECT_TRUE(s.sidebar_visible);
  (void)click_extension_view(s, view);
  (void)click_extension_view(s, view);
  EXPECT_FALSE(s.sidebar_visible);
}

TEST(ModalRules, OpensCentredAndClampsDrags) {
  const Rect screen{0, 0, 1200, 800};
  EXPECT_EQ(modal_initial_position(screen), (Point{390, 220}));
  EXPECT_EQ(modal_dragged_position({390, 220}, {0, 0}, screen), (Point{390, 220}));
  EXPECT_EQ(modal_dragged_position({390, 220}, {5000, 5000}, screen), (Point{1080, 740}));
  EXPECT_EQ(modal_dragged_position({390, 220}, {-5000, -5000}, screen), (Point{0, 0}));
  // A screen smaller than the margins pins the modal at its corner.
  EXPECT_EQ(modal_dragged_position({0, 0}, {50, 50}, Rect{0, 0, 100, 40}), (Point{0, 0}));
  EXPECT_FLOAT_EQ(settings_window_limits(300).max_height, 400);
  EXPECT_FLOAT_EQ(settings_window_limits(1000).max_height, 984);
}

// At the window's least size a modal wider or taller than the window is
// held to it less the margins, and one asked to stand where its right or
// bottom edge would leave the window is moved in; the settings window's
// own limits and the Account Manager's fixed width give way alike.
TEST(ModalRules, AModalFitsTheWindowAndStandsInsideIt) {
  const Rect least{0, 0, 720, 540};
  struct Case {
    const char* what;
    ModalSizeLimits asked;
    float max_w, max_h, min_w;
  };
  const Case cases[] = {
      {"the Account Manager (fixed 796 wide, 516 tall)", ModalSizeLimits{796, 796, 516, 796, 516, false}, 704,
       516, 704},
      {"the settings window", settings_window_limits(540), 704, 524, 640},
      {"no limits of its own", ModalSizeLimits{}, 704, 524, 0},
  };
  for (const Case& c : cases) {
    const ModalSizeLimits fit = modal_limits_on_screen(c.asked, least);
    EXPECT_FLOAT_EQ(fit.max_width, c.max_w) << c.what;
    EXPECT_FLOAT_EQ(fit.max_height, c.max_h) << c.what;
    EXPECT_FLOAT_EQ(fit.min_width, c.min_w) << c.what;
    EXPECT_LE(fit.default_width, fit.max_width) << c.what;
    EXPECT_LE(fit.default_height, fit.max_height) << c.what;
  }
  // Opened centred less (210, 180): a 704 x 516 modal moves to the left
  // margin and up until its bottom is inside; one that fits stays where it
  // was asked to stand.
  EXPECT_EQ(modal_position_on_screen(modal_initial_position(least), 704, 516, least), (Point{8, 16}));
  EXPECT_EQ(modal_position_on_screen({150, 90}, 400, 300, least), (Point{150, 90}));
  EXPECT_EQ(modal_position_on_screen({600, 400}, 400, 300, least), (Point{312, 232}));
  // Larger than the window (a size not yet held to it): the top-left
  // margin wins, so the title bar stays reachable.
  EXPECT_EQ(modal_position_on_screen({300, 300}, 2000, 2000, least), (Point{8, 8}));
}

TEST(ModalRules, CloseRule) {
  struct Row {
    ModalCloseInput in;
    bool close;
    bool consume;
  };
  const Row rows[] = {
      {{true, false, false, false, false}, true, false},   // its close button, even under another modal
      {{false, true, false, true, false}, true, false},    // backdrop click while topmost
      {{false, false, true, true, false}, true, true},     // Escape while topmost
      {{false, false, true, false, false}, false, false},  // Escape belongs to the modal above
      {{false, false, true, true, true}, false, false},    // an open popup takes Escape first
      {{false, true, false, true, true}, false, false},   {{false, false, false, true, false}, false, false},
  };
  for (const Row& r : rows) {
    const ModalCloseDecision d = modal_close_decision(r.in);
    EXPECT_EQ(d.close, r.close);
    EXPECT_EQ(d.consume_escape, r.consume);
  }
}

}  // namespace
}  // namespace mossvane
