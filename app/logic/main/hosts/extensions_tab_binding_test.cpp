// The Extensions tab's host half on a real application record: the jobs'
// answers reach the window through the frame queue without the tab being
// drawn (the list reloads, the status line shows the install), toggles go
// through the settings store, and view rows select the sidebar's view or
// open a dockable through the seam.
#include "main/hosts/extensions_tab_binding.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "extensions/share_pack.hpp"
#include "hub/extensions_tab_test_support.hpp"
#include "main/start/services_test_support.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Runs the host half on a plain `App` with a real settings store and temporary folders. The
// chooser program is a fake, so an install gets its file without a dialog.
class ExtensionsTabBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings =
        std::make_shared<SettingsStore>(default_settings(), [this](const Settings&) { ++saves_; });
    app_.extension_list.global_dir = dir_ / "data/extensions";
    fs::create_directories(dir_ / "ws");
    app_.workspace_view.workspace_path = dir_ / "ws";
    app_.extensions_tab.chooser = chooser_.program().string();
  }
  // Runs before the members are destroyed, so no job is left using the folders or the application.
  void TearDown() override { testing::stop_jobs(app_); }

  // The pointer goes into the live extension list and a reload may invalidate it, so look the id
  // up again after each request. Null when no loaded extension has the id.
  const LoadedExtension* find(const std::string& id) const {
    for (const LoadedExtension& e : app_.extension_list.extensions) {
      if (e.manifest.id == id) return &e;
    }
    return nullptr;
  }

  testing::TempDir dir_;
  testing::FakeChooser chooser_{dir_ / "bin"};
  App app_;
  int saves_ = 0;
};

TEST_F(ExtensionsTabBinding, AnswersReachTheWindowWithoutTheTabAndRowsActOnIt) {
  ExtensionManagerRequests samples;
  samples.samples = true;
  carry_out_extensions_tab(app_, samples);
  // Waits on the extension list, not on the tab's state: it passes only once the answer has also
  // led to a reload.
  ASSERT_TRUE(testing::drain_until(app_, [&] { return find("dev.mossvane.pulse") != nullptr; }));
  EXPECT_EQ(find("dev.mossvane.pulse")->scope, ExtensionScope::Project);

  const fs::path kit = dir_ / "kit";
  fs::create_directories(kit);
  // The temporary stream closes at the end of this statement, so the manifest is on disk before
  // the folder is packed.
  std::ofstream(kit / "extension.json") << R"({"id": "dev.example.kit", "name": "Kit"})";
  ASSERT_TRUE(export_share_pack(kit, dir_ / "kit.zip"));
  chooser_.answer(dir_ / "kit.zip");
  ExtensionManagerRequests install;
  install.install_zip = true;
  carry_out_extensions_tab(app_, install);
  // Relies on the samples step having left no status message; an earlier one would end this wait
  // at once and fail the comparison below.
  ASSERT_TRUE(testing::drain_until(app_, [&] { return app_.hub.status_message.has_value(); }));
  EXPECT_EQ(app_.hub.status_message,
            "Installed extension to " + (project_extensions_dir(dir_ / "ws") / "kit").string() + ".");
  EXPECT_NE(find("dev.example.kit"), nullptr);

  ExtensionManagerRequests off;
  // The pair is an id and whether it should be enabled, so false puts the id on the disabled list.
  // That happens within the call, hence no draining here.
  off.toggles = {{"dev.mossvane.pulse", false}};
  carry_out_extensions_tab(app_, off);
  EXPECT_EQ(app_.settings->snapshot()->disabled_extensions, (std::vector<std::string>{"dev.mossvane.pulse"}));

  ExtensionManagerRequests open;
  open.open_view = std::make_pair("dev.mossvane.hello", "hello");
  // Lowered first, so the check below proves that opening the view raised it.
  app_.frame.strip.sidebar_visible = false;
  carry_out_extensions_tab(app_, open);
  EXPECT_EQ(app_.frame.strip.selected_view, (ExtensionViewId{"dev.mossvane.hello", "hello"}));
  EXPECT_TRUE(app_.frame.strip.sidebar_visible);
}

TEST_F(ExtensionsTabBinding, ADockableViewGoesToTheDockablesSeam) {
  ExtensionManagerRequests make;
  make.new_extension = true;
  carry_out_extensions_tab(app_, make);
  ASSERT_TRUE(testing::drain_until(app_, [&] { return find("dev.local.untitled") != nullptr; }));
  // Holds copies of the ids, so it stays valid when the extension list is reloaded.
  const ExtensionViewId first{"dev.local.untitled", find("dev.local.untitled")->manifest.views.front().id};
  EXPECT_EQ(app_.frame.strip.selected_view, first) << "the new extension's first view opens";

  std::vector<std::pair<std::string, std::string>> opened;
  // The host looks at this hook each time a view is opened, so setting it after earlier requests
  // still takes effect.
  app_.sidebar_hooks.open_extension_dockable = [&](App&, const std::string& e, const std::string& v) {
    opened.emplace_back(e, v);
  };
  std::string dockable;
  for (const ViewContribution& v : find("dev.local.untitled")->manifest.views) {
    if (v.placement == ViewPlacement::Dockable) dockable = v.id;
  }
  ASSERT_FALSE(dockable.empty());
  ExtensionManagerRequests open;
  open.open_view = std::make_pair("dev.local.untitled", dockable);
  carry_out_extensions_tab(app_, open);
  EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::string>>{{"dev.local.untitled", dockable}}));
  // The sidebar keeps the earlier view: a dockable goes to the hook in place of the selection, not
  // in addition to it.
  EXPECT_EQ(app_.frame.strip.selected_view, first);
}

}  // namespace
}  // namespace mossvane
