/*
 * Checks the palette by playing frames without a window: a test toggles the palette open, sets the
 * query or key counts in its state, calls begin_palette_frame, and passes the result to
 * finish_palette_frame where closing or choosing matters. State carries over from one frame to the
 * next within a test, so the order of the steps is part of what is checked. A last test covers the
 * texts of single actions, with no palette state at all.
 */
#include "command_palette/palette.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

using Kind = PaletteAction::Kind;

// The tests below rely on this order: entry 0 is ProjectsHome, 1 is OpenFolder and 3 is
// ToggleAgentPanel. Inserting a command before those changes what Enter and clicks are expected to
// choose.
std::vector<PaletteAction> some_commands() {
  std::vector<PaletteAction> c;
  for (Kind k : {Kind::ProjectsHome, Kind::OpenFolder, Kind::NewSeason, Kind::ToggleAgentPanel,
                 Kind::OpenRunLog, Kind::InitializeProject, Kind::ToggleConsole})
    c.push_back(palette_action(k));
  // The category stays empty, so the entry is listed under "Extension". The title holds "agent" in
  // the middle of a word, which shows that matching is by substring and not by word.
  PaletteAction ext = palette_action(Kind::ExtensionCommand);
  ext.title = "Reagents";
  c.push_back(ext);
  return c;
}

// Dereferences the step's list, which is null by default, so pass only a step that built one. The
// labels are copied and stay valid whatever later frames do to the list.
std::vector<std::string> labels(const PaletteStep& step) {
  std::vector<std::string> out;
  for (const PaletteEntry& e : *step.visible) out.push_back(e.label);
  return out;
}

TEST(Palette, AgentListsEveryCommandWhoseCategoryAndLabelHoldIt) {
  PaletteState s;
  toggle_command_palette(s);
  // Upper case on purpose: query and text are both lower-cased before they are compared.
  s.query = "AGENT";
  const PaletteStep step = begin_palette_frame(s, some_commands());
  // "New Season" matches through its category, "Reagents" through its label. "Memory: Initialize
  // Project" holds the word in neither and drops out.
  EXPECT_EQ(labels(step), (std::vector<std::string>{"New Season", "Agent: Toggle Panel",
                                                    "Agent: Open Run Log", "Reagents"}));
  EXPECT_EQ((*step.visible)[1].category, "Agent");
  EXPECT_EQ((*step.visible)[3].category, "Extension");
  // A trailing space only matches texts holding that space.
  s.query = "agent ";
  // Category and label are joined by a space, so "agent new season" holds "agent ". In "extension
  // reagents" an "s" follows the word, so that entry is lost.
  EXPECT_EQ(labels(begin_palette_frame(s, some_commands())),
            (std::vector<std::string>{"New Season", "Agent: Toggle Panel", "Agent: Open Run Log"}));
  s.query = "console";
  const PaletteStep console = begin_palette_frame(s, some_commands());
  ASSERT_EQ(console.visible->size(), 1u);
  EXPECT_EQ((*console.visible)[0].shortcut, "Ctrl+`");
}

TEST(Palette, TheHighlightWrapsAndSeveralPressesInAFrameMoveOnce) {
  PaletteState s;
  toggle_command_palette(s);
  const auto commands = some_commands();
  const std::size_t n = commands.size();
  // Goes through the shell's entry point, so the count reaches three before any frame runs; later
  // steps write the counts directly.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(take_palette_key(s, InputKey::Down, {}));
  begin_palette_frame(s, commands);
  EXPECT_EQ(s.selected, 1u) << "three Downs in one frame are one step";
  // Two Ups are again one step, bringing the highlight from 1 back to 0. The single Up in the next
  // frame then has to wrap.
  s.keys.up = 2;
  begin_palette_frame(s, commands);
  s.keys.up = 1;
  begin_palette_frame(s, commands);
  EXPECT_EQ(s.selected, n - 1) << "Up on the first wraps to the last";
  s.keys.down = 1;
  begin_palette_frame(s, commands);
  EXPECT_EQ(s.selected, 0u) << "Down on the last wraps to the first";
  // Both keys arrive in one frame. The highlight moves from 0 to 1 before Enter is taken, so the
  // choice is OpenFolder; the other order would give ProjectsHome.
  s.keys.down = 1;
  s.keys.enter = 1;
  const PaletteStep step = begin_palette_frame(s, commands);
  ASSERT_TRUE(step.chosen);
  EXPECT_EQ(step.chosen->kind, Kind::OpenFolder);
  EXPECT_EQ(finish_palette_frame(s, step.chosen, std::nullopt, false), step.chosen);
  EXPECT_FALSE(s.open);
  // Keys reach the palette only while it is open, and only without
  // modifiers.
  EXPECT_FALSE(take_palette_key(s, InputKey::Enter, {}));
  // Opened again so that the two refusals below come from the modifier and from the key itself,
  // not from a closed palette.
  toggle_command_palette(s);
  EXPECT_FALSE(take_palette_key(s, InputKey::Down, InputMods{false, true, false, false}));
  EXPECT_FALSE(take_palette_key(s, InputKey::A, {}));
}

TEST(Palette, EnterOnAnEmptyListChoosesNothingAndEscapeCloses) {
  PaletteState s;
  toggle_command_palette(s);
  s.query = "no such command";
  // A highlight left over from a longer list. With nothing visible it has to fall back to 0, even
  // with Down pressed in the same frame.
  s.selected = 4;
  s.keys.enter = 1;
  s.keys.down = 1;
  const PaletteStep step = begin_palette_frame(s, some_commands());
  EXPECT_TRUE(step.visible->empty());
  EXPECT_FALSE(step.chosen);
  EXPECT_EQ(s.selected, 0u);
  // No choice, no click and no press outside: the palette stays open, so Enter on an empty list
  // does not dismiss it.
  EXPECT_FALSE(finish_palette_frame(s, std::nullopt, std::nullopt, false));
  EXPECT_TRUE(s.open);
  s.keys.escape = 1;
  // Escape closes within begin_palette_frame, so the state is already closed without a call to
  // finish_palette_frame.
  EXPECT_TRUE(begin_palette_frame(s, some_commands()).closed);
  EXPECT_FALSE(s.open);
}

TEST(Palette, AClickChoosesItsRowAndAPressOutsideClosesWithoutChoosing) {
  PaletteState s;
  toggle_command_palette(s);
  // Enter alone would choose entry 0, ProjectsHome. The click on entry 3 in the same frame has to
  // replace it.
  s.keys.enter = 1;
  PaletteStep step = begin_palette_frame(s, some_commands());
  const auto chosen = finish_palette_frame(s, step.chosen, 3, false);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->kind, Kind::ToggleAgentPanel) << "the clicked row wins over Enter's";
  toggle_command_palette(s);
  step = begin_palette_frame(s, some_commands());
  EXPECT_FALSE(finish_palette_frame(s, step.chosen, std::nullopt, true));
  EXPECT_TRUE(s.open) << "the press on the pill that opened it is outside too";
  // The second frame after opening no longer counts as the opening one, so the same outside press
  // now closes the palette.
  step = begin_palette_frame(s, some_commands());
  EXPECT_FALSE(finish_palette_frame(s, step.chosen, std::nullopt, true));
  EXPECT_FALSE(s.open);
}

TEST(Palette, TheShortcutsSwitchModesAndTheSameOneCloses) {
  PaletteState s;
  toggle_command_palette(s);
  // Query and highlight are set to non-default values so that the checks after the switch prove
  // they were reset.
  s.query = "abc";
  s.selected = 2;
  auto entries = make_file_index_list(std::vector<FileIndexEntry>{make_file_index_entry("a.txt", "/r")});
  toggle_file_finder(s, PaletteIndexCopy{entries, {}, 7, false, std::nullopt});
  EXPECT_TRUE(s.open);
  EXPECT_TRUE(s.file_mode);
  EXPECT_EQ(s.query, "");
  EXPECT_EQ(s.selected, 0u);
  EXPECT_EQ(s.files, entries) << "the index's list is shared, not copied";
  EXPECT_EQ(s.index_version, 7u);
  toggle_file_finder(s, PaletteIndexCopy{entries, {}, 7, false, std::nullopt});
  EXPECT_FALSE(s.open) << "Ctrl+P twice closes the finder";
  toggle_file_finder(s, PaletteIndexCopy{entries, {}, 7, false, std::nullopt});
  // The finder is open here, so the command shortcut switches mode and leaves the palette open;
  // only its second press closes it.
  toggle_command_palette(s);
  EXPECT_TRUE(s.open);
  EXPECT_FALSE(s.file_mode);
  toggle_command_palette(s);
  EXPECT_FALSE(s.open);
}

TEST(Palette, FileModeStatusLinesAndSections) {
  PaletteState s;
  toggle_file_finder(s, PaletteIndexCopy{nullptr, {}, 0, true, std::nullopt});
  EXPECT_EQ(palette_status_line(s), "Indexing Git-tracked files\xE2\x80\xA6");
  // This toggle only closes the open finder. Without it the next call would close the palette
  // instead of opening it with the new copy.
  toggle_file_finder(s, {});
  toggle_file_finder(
      s, PaletteIndexCopy{nullptr, {}, 0, false, std::string("workspace is not a Git repository")});
  EXPECT_EQ(palette_status_line(s), "No Git file index: workspace is not a Git repository");
  toggle_file_finder(s, {});
  toggle_file_finder(s, PaletteIndexCopy{nullptr, {}, 0, false, std::nullopt});
  EXPECT_EQ(palette_status_line(s), "No Git-tracked files found.");
  toggle_command_palette(s);
  EXPECT_FALSE(palette_status_line(s));

  std::vector<PaletteEntry> visible(3);
  visible[0].category = "recently opened";
  visible[1].category = "file results";
  visible[2].category = "file results";
  const auto rows = palette_rows(visible, true);
  // Three entries and two titles: title, entry 0, title, entry 1, entry 2. The third entry shares
  // its category with the second and adds no title, so row 4 refers to entry 2.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].title, "recently opened");
  EXPECT_EQ(rows[2].title, "file results");
  EXPECT_EQ(rows[4].index, 2u);
  EXPECT_EQ(palette_rows(visible, false).size(), 3u) << "commands have no sections";
  // 600 entries without sections would make 600 rows; the list is cut at 500.
  EXPECT_EQ(palette_rows(std::vector<PaletteEntry>(600), false).size(), kPaletteMaxRows);
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// Runs a table of actions through the three text functions, then checks the console command on its
// own, because every row of the table is expected to have no shortcut.
TEST(PaletteActions, LabelsCategoriesAndShortcuts) {
  using Kind = PaletteAction::Kind;
  struct Row {
    PaletteAction action;
    const char* label;
    const char* category;
  };
  PaletteAction page = palette_action(Kind::OpenSettingsPage);
  page.title = "Account & Cloud";
  PaletteAction tour = palette_action(Kind::BeginTour);
  // The id differs from the title, so the expected label shows that only the title is displayed.
  tour.id = "connect-model";
  tour.title = "Connect a model";
  PaletteAction theme = palette_action(Kind::SelectTheme);
  theme.id = "vim";
  theme.title = "Vim (gruvbox)";
  PaletteAction view = palette_action(Kind::ShowView);
  view.tab = SidebarTab::SourceControl;
  PaletteAction recent = palette_action(Kind::OpenRecent);
  recent.path = "/home/me/app";
  PaletteAction root = palette_action(Kind::OpenRecent);
  // The root has no filename, which exercises the fallback to the whole path.
  root.path = "/";
  PaletteAction ext = palette_action(Kind::ExtensionCommand);
  ext.title = "Say hello";
  // Copied before the category is set, so the two actions differ only there: one takes the
  // fallback "Extension", the other keeps its own.
  PaletteAction ext_cat = ext;
  ext_cat.category = "Greetings";
  const std::vector<Row> rows = {
      {palette_action(Kind::OpenFolder), "Open Folder\xE2\x80\xA6", "File"},
      {page, "Settings: Account & Cloud", "Preferences"},
      {tour, "Tour: Connect a model", "Learning"},
      {theme, "Theme: Vim (gruvbox)", "Preferences"},
      {view, "View: Source Control", "View"},
      {recent, "Open Recent: app", "File"},
      {root, "Open Recent: /", "File"},
      {ext, "Say hello", "Extension"},
      {ext_cat, "Say hello", "Greetings"},
      {palette_action(Kind::InitializeProject), "Memory: Initialize Project", "Memory"},
      {palette_action(Kind::RevealWorkspace), "Reveal Workspace in File Manager", "File"},
      {palette_action(Kind::CopyDiagnostics), "Copy Diagnostics", "Application"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(palette_action_label(r.action), r.label);
    EXPECT_EQ(palette_action_category(r.action), r.category) << r.label;
    EXPECT_FALSE(palette_action_shortcut(r.action)) << r.label;
  }
  EXPECT_EQ(palette_action_shortcut(palette_action(Kind::ToggleConsole)), "Ctrl+`");
  EXPECT_EQ(palette_action_label(palette_action(Kind::ToggleConsole)), "Terminal: Toggle Console");
}

}  // namespace
}  // namespace mossvane
