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
    set_widget_theme(chrome_colours(builtin_themes().front()),
                     WidgetFonts{driver.fonts().text, driver.fonts().mono});
    jobs.drain(state);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 600));
    ImGui::Begin("##search_test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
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

  // Back in the other box, the open tab leaves the keys there.
  ASSERT_TRUE(driver.click("composer", draw));
  driver.type("!", draw);
  driver.frames(2, draw);
  EXPECT_NE(std::string(composer.c_str()).find('!'), std::string::npos) << composer.c_str();
  EXPECT_EQ(state.query, "total");
}

}  // namespace
}  // namespace mossvane
