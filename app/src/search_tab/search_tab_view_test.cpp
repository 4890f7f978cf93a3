// The Search tab in headless frames beside a text box standing in for the
// composer: the tab's field takes the keys in the frame the tab opens, so
// the first typing (once the tab has been drawn) searches, and only then: a
// click back in the other box keeps the keys there while the tab stays open.
#include "search_tab/search_tab_view.hpp"

#include <gtest/gtest.h>

#include <string>

#include "file_contents.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// The frame around the tab: the theme, the jobs' results applied, and a
// sidebar-sized window the tab is drawn in (ended by the caller).
void begin_search_window(const ViewDriver& driver, testing::PanelTestJobs<SearchTabState>& jobs,
                         SearchTabState& state) {
  set_widget_theme(chrome_colours(builtin_themes().front()),
                   WidgetFonts{driver.fonts().text, driver.fonts().mono});
  jobs.drain(state);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 600));
  ImGui::Begin("##search_test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
}

TEST(SearchTabView, TheFieldTakesTheKeysAsTheTabOpensAndOnlyThen) {
  testing::TempDir dir;
  testing::write_file_contents(dir.path() / "calc.py",
                               "def add(a, b):\n    total = a + b\n    return total\n");
  const std::optional<std::filesystem::path> root = dir.path();
  testing::PanelTestJobs<SearchTabState> jobs;
  SearchTabState state;
  std::string composer(64, '\0');
  bool tab_open = false;
  ViewDriver driver;
  const auto draw = [&] {
    begin_search_window(driver, jobs, state);
    ImGui::InputText("##composer", composer.data(), composer.size());
    probe_last_item("composer");
    if (tab_open) (void)show_search_tab(state, root, jobs.jobs());
    ImGui::End();
  };
  driver.frames(2, draw);
  ASSERT_TRUE(driver.click("composer", draw));
  driver.type("hi", draw);
  EXPECT_EQ(std::string(composer.c_str()), "hi");

  // Opened by a click, the window draws its settling frames before anyone
  // types; the field is active by the second.
  tab_open = true;
  driver.frames(2, draw);
  driver.type("total", draw);
  EXPECT_EQ(state.query, "total") << "the first typing after the tab opened";
  EXPECT_EQ(std::string(composer.c_str()), "hi");
  // A chord's character is the chord's, never the field's; the key alone
  // and AltGr's characters still type.
  driver.chord(InputKey::R, InputMods{.alt = true}, "r", draw);
  driver.chord(InputKey::Period, InputMods{.ctrl = true}, ".", draw);
  driver.chord(InputKey::F, InputMods{.shift = true, .alt = true}, "F", draw);
  EXPECT_EQ(state.query, "total");
  driver.chord(InputKey::R, InputMods{}, "r", draw);
  driver.chord(InputKey::Q, InputMods{.alt = true, .alt_gr = true}, "@", draw);
  EXPECT_EQ(state.query, "totalr@");

  // Back in the other box, the open tab leaves the keys there.
  ASSERT_TRUE(driver.click("composer", draw));
  driver.type("!", draw);
  driver.frames(2, draw);
  EXPECT_NE(std::string(composer.c_str()).find('!'), std::string::npos) << composer.c_str();
  EXPECT_EQ(state.query, "totalr@");
}

// The header's "Search again" walks the workspace anew for the query shown
// (a file added since is found); the Replace box and the two tools that do
// nothing yet say why on hover.
TEST(SearchTabView, SearchAgainFindsWhatChangedAndTheIdleToolsSayWhy) {
  testing::TempDir dir;
  testing::write_file_contents(dir.path() / "a.txt", "needle one\n");
  const std::optional<std::filesystem::path> root = dir.path();
  testing::PanelTestJobs<SearchTabState> jobs;
  SearchTabState state;
  ViewDriver driver;
  const auto draw = [&] {
    begin_search_window(driver, jobs, state);
    (void)show_search_tab(state, root, jobs.jobs());
    ImGui::End();
  };
  driver.frames(2, draw);
  driver.type("needle", draw);
  ASSERT_TRUE(driver.frames_until([&] { return !state.searching && !state.hits.empty(); }, draw));
  const std::size_t before = state.hits.size();
  testing::write_file_contents(dir.path() / "b.txt", "needle two\n");
  ASSERT_TRUE(driver.click("Search again", draw));
  ASSERT_TRUE(driver.frames_until([&] { return !state.searching && state.hits.size() > before; }, draw))
      << "the search ran again and found b.txt";

  struct Row {
    const char* item;
    const char* tooltip;
  };
  // Whether a hover text that begins with `words` is drawn.
  const auto hover_shows = [&](std::string_view words) {
    for (const ProbedItem& item : driver.items())
      if (item.text && item.layer.rfind("##Tooltip", 0) == 0 && item.label.rfind(words, 0) == 0) return true;
    return false;
  };
  driver.list_texts(true);
  for (const Row& row : {Row{"Search replace", "Replacing across the workspace is not available here"},
                         Row{"Collapse results", "Collapse results (not available yet)"},
                         Row{"Open search editor", "Open search editor (not available yet)"}}) {
    const auto item = driver.find(row.item);
    ASSERT_TRUE(item) << row.item;
    driver.move_to(ImVec2((item->rect.x0 + item->rect.x1) / 2, (item->rect.y0 + item->rect.y1) / 2));
    driver.frames(2, draw);
    EXPECT_TRUE(hover_shows(row.tooltip)) << row.item;
  }
}

}  // namespace
}  // namespace mossvane
