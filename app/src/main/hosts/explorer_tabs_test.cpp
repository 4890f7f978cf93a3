// The Explorer and Search tabs through the sidebar host and the view
// driver, on a real temporary workspace: a folder click unfolds it, a file
// click files an open request, a right click shows the row's menu, a name
// typed with Enter creates the file, and a hit's click gives its line and
// the search text.
#include "main/hosts/explorer_tabs.hpp"

#include <gtest/gtest.h>

#include "main/hosts/sidebar.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class ExplorerTabs : public ::testing::Test {
 protected:
  // The files are written before the first frame, so the tree finds src/main.rs and README.md when
  // it first reads the folder. Installing the tabs is what puts their draw functions in the
  // sidebar's hooks.
  void SetUp() override {
    dir_.write("src/main.rs", "fn main() {}\n");
    dir_.write("README.md", "# hi\n");
    app_.workspace_view.workspace_path = dir_.path();
    install_explorer_tabs(app_);
  }

  // The returned closure holds the fixture and reads app_ on each run, so a test can change state
  // between frames and reuse draw(). The fixed 320 by 600 window keeps the layout the same from
  // test to test.
  testing::ViewDriver::Draw draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(320, 600));
      ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_left_sidebar(app_);
      ImGui::End();
    };
  }

  // Members are destroyed in reverse order: the application goes first, while the driver and the
  // temporary folder still exist.
  testing::TempDir dir_;
  testing::ViewDriver driver_;
  App app_;
};

TEST_F(ExplorerTabs, AFolderClickUnfoldsItAndAFileClickAsksToOpenIt) {
  app_.sidebar_tab = SidebarTab::Files;
  driver_.frame(draw());
  ASSERT_TRUE(driver_.find("Tree folder src"));
  // The folder starts folded, so its file has no row yet.
  EXPECT_FALSE(driver_.find("Tree file src/main.rs"));
  ASSERT_TRUE(driver_.click("Tree folder src", draw()));
  EXPECT_TRUE(app_.workspace_view.file_tree.expanded.count(dir_ / "src"));
  // The click changed the expanded set; another frame is drawn so that the file's row exists
  // before it is clicked.
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Tree file src/main.rs", draw()));
  const std::optional<SidebarFileOpen>& open = app_.hub.actions.sidebar_open_file;
  ASSERT_TRUE(open);
  EXPECT_EQ(open->path, dir_ / "src/main.rs");
  EXPECT_TRUE(open->from_file_tree);
  EXPECT_EQ(app_.workspace_view.file_tree.selected, dir_ / "src/main.rs");
}

TEST_F(ExplorerTabs, ARightClickShowsTheRowsMenuAndANameWithEnterCreatesTheFile) {
  app_.sidebar_tab = SidebarTab::Files;
  driver_.frame(draw());
  ASSERT_TRUE(driver_.right_click("Tree file README.md", draw()));
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Open preview"));
  EXPECT_TRUE(driver_.find("Reveal in File Explorer"));
  // The browser entry is absent from the menu of a markdown file.
  EXPECT_FALSE(driver_.find("Open in browser"));
  ASSERT_TRUE(driver_.click("New File", draw()));
  FileTreeState& tree = app_.workspace_view.file_tree;
  ASSERT_TRUE(tree.pending);
  // README.md lies at the top level, so the new entry is placed in the workspace folder itself.
  EXPECT_EQ(tree.pending->folder, dir_.path());
  // By the end of these two frames the menu has gone and the name field has taken its place.
  driver_.frames(2, draw());
  EXPECT_FALSE(driver_.find("Open preview"));  // the menu closed
  ASSERT_TRUE(driver_.find("New entry name"));
  driver_.type("notes.md", draw());
  driver_.press(ImGuiKey_Enter, draw());
  driver_.frame(draw());
  EXPECT_TRUE(fs::is_regular_file(dir_ / "notes.md"));
  EXPECT_FALSE(tree.pending);
  // Creating a file also asks to open it, without a click on its new row.
  ASSERT_TRUE(app_.hub.actions.sidebar_open_file);
  EXPECT_EQ(app_.hub.actions.sidebar_open_file->path, dir_ / "notes.md");
  EXPECT_TRUE(driver_.find("Tree file notes.md"));
}

TEST_F(ExplorerTabs, EscapeDropsATypedNameAndAClickAwayDropsAnEmptyOne) {
  app_.sidebar_tab = SidebarTab::Files;
  FileTreeState& tree = app_.workspace_view.file_tree;
  driver_.frame(draw());
  // Planted so the test can tell that neither starting nor abandoning an entry clears an older
  // error.
  tree.error = "an earlier refusal";
  ASSERT_TRUE(driver_.click("New folder", draw()));
  driver_.frames(2, draw());
  ASSERT_TRUE(tree.pending);
  EXPECT_EQ(tree.pending->kind, EntryKind::Folder);
  driver_.type("drafts", draw());
  driver_.press(ImGuiKey_Escape, draw());
  driver_.frame(draw());
  EXPECT_FALSE(tree.pending);
  // Escape discards the typed name before anything reaches the disk.
  EXPECT_FALSE(fs::exists(dir_ / "drafts"));
  EXPECT_EQ(tree.error, "an earlier refusal");
  EXPECT_FALSE(driver_.find("New entry name"));

  ASSERT_TRUE(driver_.click("New file", draw()));
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.find("New entry name"));
  // Nothing was typed this time, so a click on the free space under the rows is enough to end the
  // entry.
  ASSERT_TRUE(driver_.click("Tree space below", draw()));
  driver_.frame(draw());
  EXPECT_FALSE(tree.pending);
  EXPECT_FALSE(app_.hub.actions.sidebar_open_file);
}

TEST_F(ExplorerTabs, AHitsClickGivesItsLineAndTheSearchText) {
  app_.sidebar_tab = SidebarTab::Search;
  SearchTabState& search = app_.workspace_view.search;
  // The state of a finished search is filled in by hand, so the test does not depend on a search
  // job or its timing.
  search.query = "main";
  search.submitted = "main";
  search.highlight = search_expression("main");
  search.hits = {SearchHit{dir_ / "src/main.rs", "src/main.rs", "(file name match)", 0},
                 SearchHit{dir_ / "src/main.rs", "src/main.rs", "fn main() {}", 1}};
  driver_.frame(draw());
  ASSERT_TRUE(driver_.find("Search file src/main.rs"));
  EXPECT_TRUE(driver_.find("Search highlight main"));
  ASSERT_TRUE(driver_.click("Search hit src/main.rs:1", draw()));
  const std::optional<SidebarFileOpen>& open = app_.hub.actions.sidebar_open_file;
  ASSERT_TRUE(open);
  EXPECT_EQ(open->path, dir_ / "src/main.rs");
  EXPECT_EQ(open->line, 1u);
  EXPECT_EQ(open->highlight, "main");
  // The search tab leaves this flag alone; only the file tree's open sets it.
  EXPECT_FALSE(open->from_file_tree);
  EXPECT_EQ(search.selected, std::make_pair(dir_ / "src/main.rs", std::uint32_t{1}));
}

// The states are stacked on one another to show which wins: a running search hides the missing
// matches, and a missing workspace hides the running search.
TEST_F(ExplorerTabs, TheSearchTabsEmptyStates) {
  app_.sidebar_tab = SidebarTab::Search;
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Empty state Search your workspace"));
  // A submitted search with an empty hit list counts as finished without matches.
  app_.workspace_view.search.submitted = "zzz";
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Empty state No matches found"));
  app_.workspace_view.search.searching = true;
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Empty state Searching..."));
  // The searching flag is still set here, yet the missing workspace decides the message.
  app_.workspace_view.workspace_path.reset();
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Empty state No workspace open"));
  app_.sidebar_tab = SidebarTab::Files;
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("No folder open."));
  EXPECT_FALSE(driver_.find("Tree folder src"));
}

}  // namespace
}  // namespace mossvane
