// The window's extension list over real folders, reloaded by the logic pass
// frame by frame: manifest edits and folder changes reload, other files of
// an extension do not, and the global folder's flag is taken once.
#include "main/hosts/extension_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "main/app.hpp"
#include "main/frame/frame_logic.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class ExtensionRescan : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    app_.extension_list.global_dir = home_ / "extensions";
    app_.workspace_view.workspace_path = work_.path();
    app_.logic_hooks.load_extensions = [this](App& app) {
      ++loads_;
      if (during_load_) during_load_();
      load_extensions(app);
    };
    app_.logic_hooks.clear_stale_extension_view = [this](App&) { ++view_checks_; };
  }

  void pass() { app_logic(app_, now_ += 1.0, hooks_); }

  // Writes a project manifest and moves its time on, so the stamp differs
  // from the last one whatever the file system's time granularity.
  void write_project(const std::string& folder, const std::string& name) {
    const std::string relative = ".mossvane/extensions/" + folder + "/extension.json";
    work_.write(relative, R"({"id": ")" + folder + R"(", "name": ")" + name + R"("})");
    bump(work_ / relative);
  }

  void bump(const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(++bumps_));
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const LoadedExtension& e : app_.extension_list.extensions) out.push_back(e.manifest.name);
    return out;
  }

  testing::TempDir home_;
  testing::TempDir work_;
  App app_;
  FrameLogicHooks hooks_;
  double now_ = 0;
  int loads_ = 0;
  int view_checks_ = 0;
  int bumps_ = 0;
  std::function<void()> during_load_;
};

TEST_F(ExtensionRescan, FirstPassLoadsAgainThenOnlyOnChange) {
  write_project("hello", "Hello");
  app_.logic_hooks.load_extensions(app_);  // what start-up does
  EXPECT_EQ(names(), std::vector<std::string>{"Hello"});
  pass();
  EXPECT_EQ(loads_, 2);  // the stored stamp starts as none
  pass();
  EXPECT_EQ(loads_, 2);
  EXPECT_EQ(view_checks_, 2);
}

TEST_F(ExtensionRescan, ManifestEditReloadsAFixtureEditDoesNot) {
  write_project("hello", "Hello");
  pass();
  ASSERT_EQ(loads_, 1);
  work_.write(".mossvane/extensions/hello/fixture.json", "{}");
  bump(work_ / ".mossvane/extensions/hello/fixture.json");
  pass();
  EXPECT_EQ(loads_, 1);
  write_project("hello", "Hello Again");
  pass();
  EXPECT_EQ(loads_, 2);
  EXPECT_EQ(names(), std::vector<std::string>{"Hello Again"});
}

TEST_F(ExtensionRescan, DeletedFolderReloadsWithoutProjectExtensions) {
  write_project("hello", "Hello");
  home_.write("extensions/g/extension.json", R"({"id": "g", "name": "Global"})");
  pass();
  EXPECT_EQ(names(), (std::vector<std::string>{"Global", "Hello"}));
  fs::remove_all(work_ / ".mossvane" / "extensions");
  pass();
  EXPECT_EQ(loads_, 2);
  EXPECT_EQ(names(), std::vector<std::string>{"Global"});
  EXPECT_FALSE(app_.frame.extension_stamp);
}

TEST_F(ExtensionRescan, BrokenManifestShowsItsErrorInTheNextPass) {
  pass();
  work_.write(".mossvane/extensions/bad/extension.json", R"({"id": "b", "name": "B", "views": null})");
  bump(work_ / ".mossvane/extensions/bad/extension.json");
  pass();
  ASSERT_EQ(app_.extension_list.errors.size(), 1u);
  EXPECT_EQ(app_.extension_list.errors[0].label, "bad");
  EXPECT_EQ(app_.extension_list.errors[0].message,
            "invalid extension.json: invalid type: null, expected a sequence at line 1 column 35");
}

TEST_F(ExtensionRescan, FlagRaisedDuringALoadGivesOneMore) {
  app_.extensions_changed->store(true);
  during_load_ = [this] {
    app_.extensions_changed->store(true);  // the watcher fires while the load runs
    during_load_ = nullptr;
  };
  pass();
  EXPECT_EQ(loads_, 1);
  pass();
  EXPECT_EQ(loads_, 2);
  pass();
  EXPECT_EQ(loads_, 2);
}

}  // namespace
}  // namespace mossvane
