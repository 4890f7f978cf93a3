// The Extensions tab's frame through the view driver, on real extension
// folders: the empty state, a card per extension with its scope and enable
// box, and a card's toggle and uninstall clicks carried out by the tab's
// logic as the host does after each frame.
#include "hub/extensions_tab_view.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "extensions/share_pack.hpp"
#include "hub/extensions_tab_test_support.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class ExtensionsTabView : public ::testing::Test {
 protected:
  testing::ViewDriver::Draw body() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(340, 700));
      ImGui::Begin("Sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
      ExtensionManagerRequests requests =
          show_extensions_tab(world_.list.extensions, world_.list.errors, world_.disabled);
      ImGui::End();
      if (!requests.empty()) {
        asked_.push_back(requests);
        world_.frame(std::move(requests));
      }
    };
  }

  void manifest(const fs::path& dir, const std::string& id, const std::string& name) {
    fs::create_directories(dir);
    std::ofstream(dir / "extension.json")
        << R"({"id": ")" << id << R"(", "name": ")" << name
        << R"(", "version": "1.2.0", "views": [{"id": "main", "title": "Main"}]})";
  }

  testing::ViewDriver driver_{ImVec2(800, 800)};
  testing::ExtensionsTabWorld world_{true};
  std::vector<ExtensionManagerRequests> asked_;
};

TEST_F(ExtensionsTabView, WithoutExtensionsTheEmptyStateAndTheHeaderStripShow) {
  world_.reload();
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("No extensions installed"));
  EXPECT_TRUE(
      driver_.find("New scaffolds a starter, Samples installs Hello and Pulse, Install zip opens a "
                   "share-pack, or drop a folder with extension.json and Reload."));
  for (const char* button : {"Reload", "Folder", "New", "Samples", "Install zip"}) {
    EXPECT_TRUE(driver_.find(button)) << button;
  }
  EXPECT_FALSE(driver_.find("Extension card dev.example.one"));

  // Samples from the strip fill the list, and the empty state goes.
  ASSERT_TRUE(driver_.click("Samples", body()));
  world_.settle();
  driver_.frame(body());
  EXPECT_FALSE(driver_.find("No extensions installed"));
  EXPECT_TRUE(driver_.find("Extension card dev.mossvane.hello"));
  EXPECT_TRUE(driver_.find("Open dev.mossvane.pulse/pulse"));
}

TEST_F(ExtensionsTabView, ACardsToggleAndUninstallAreCarriedOut) {
  manifest(*world_.list.global_dir / "one", "dev.example.one", "One");
  manifest(project_extensions_dir(*world_.workspace) / "two", "dev.example.two", "Two");
  fs::create_directories(*world_.list.global_dir / "broken");
  std::ofstream(*world_.list.global_dir / "broken" / "extension.json") << "{";
  world_.reload();
  ASSERT_EQ(world_.list.extensions.size(), 2u);
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Extension card dev.example.one"));
  EXPECT_TRUE(driver_.find("Extension card dev.example.two"));
  EXPECT_TRUE(driver_.find("Extension error broken")) << "the load error is listed";

  ASSERT_TRUE(driver_.click("Enable dev.example.one", body()));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].toggles, (std::vector<std::pair<std::string, bool>>{{"dev.example.one", false}}));
  EXPECT_EQ(world_.disabled, (std::vector<std::string>{"dev.example.one"}));
  // Drawn from the new list, the box turns back on.
  ASSERT_TRUE(driver_.click("Enable dev.example.one", body()));
  EXPECT_EQ(asked_.back().toggles, (std::vector<std::pair<std::string, bool>>{{"dev.example.one", true}}));
  EXPECT_TRUE(world_.disabled.empty());

  ASSERT_TRUE(driver_.click("Uninstall dev.example.two", body()));
  world_.settle();
  EXPECT_FALSE(fs::exists(project_extensions_dir(*world_.workspace) / "two"));
  driver_.frame(body());
  EXPECT_FALSE(driver_.find("Extension card dev.example.two"));
  EXPECT_TRUE(driver_.find("Extension card dev.example.one"));

  // A view row opens that view in the sidebar.
  ASSERT_TRUE(driver_.click("Open dev.example.one/main", body()));
  EXPECT_EQ(world_.selected_view, (ExtensionView{"dev.example.one", "main"}));
}

}  // namespace
}  // namespace mossvane
