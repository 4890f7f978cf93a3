// The window's host of the dockable tools over a real application record:
// extension loads from real folders keep the dockable list and the
// sidebar's view in step, and the floating tools run in their order
// through recording seams.
#include "main/frame/dock_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/perf.hpp"
#include "main/app.hpp"
#include "main/hosts/extension_host.hpp"
#include "main/start/services_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Each test gets its own App with the real dock hooks installed over two temporary folders, one
// standing for the home and one for the workspace. Tests about order or drawing then call
// record_seams, which swaps the drawing hooks for ones that only append a label to calls_.
class DockFrame : public ::testing::Test {
 protected:
  DockFrame() {
    // The save callback does nothing, so settings edits stay in memory.
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    // The global extension folder lies inside the test's own home, so the dockables counted below
    // come from manifests the test wrote.
    app_.extension_list.global_dir = home_ / "extensions";
    app_.workspace_view.workspace_path = work_.path();
    // The real hooks go in first; record_seams and the catch-up test later overwrite just the ones
    // they watch.
    install_dock_hooks(app_);
  }
  // The perf switch is reached without an App, so it outlives the fixture; turning it off keeps
  // one test's tracing out of the next.
  ~DockFrame() override { set_perf_panel_enabled(false); }

  void set(const std::function<void(Settings&)>& edit) { app_.settings->update(edit); }

  // Every seam of the floating layer notes its call.
  void record_seams() {
    DockHooks& h = app_.dock_hooks;
    // The flag tells the two extension passes apart, which lets a test see that one runs before
    // the other tools and one after.
    h.show_extension_dockable = [this](App&, const Rect&, ExtDockPlacement placement, bool second, bool) {
      EXPECT_EQ(placement, ExtDockPlacement::Detached) << "the floating layer draws the floating ones";
      calls_.push_back(second ? "extensions 2" : "extensions 1");
    };
    h.show_performance_panel = [this](App&, const std::optional<Rect>& dock) {
      calls_.push_back(dock ? "performance docked" : "performance floating");
    };
    h.show_performance_dock_handle = [this](App&, const Rect&, bool) {
      calls_.push_back("performance handle");
    };
    // The label carries the number of finished tours and the running tour's id, if there is one:
    // two finished with "setup" running reads "learning 2 setup".
    h.show_learning_center_panel = [this](App& a, const Rect&, const std::vector<std::string>& done,
                                          const std::optional<std::string>& running) {
      calls_.push_back("learning " + std::to_string(done.size()) + (running ? " " + *running : ""));
      // Opening the center from inside its own draw call makes it change state midway through the
      // floating layer, after the open docks were noted.
      if (open_learning_in_panel_) a.learning_center.open = true;
    };
    h.show_learning_dock_handle = [this](App&, const Rect&, bool) { calls_.push_back("learning handle"); };
  }

  testing::TempDir home_;
  testing::TempDir work_;
  // Declared after the folders, so it is destroyed before they are.
  App app_;
  std::vector<std::string> calls_;
  bool open_learning_in_panel_ = false;
  const Rect seam_{800, 40, 1200, 760};
};

TEST_F(DockFrame, DisablingTheSelectedViewsExtensionClearsTheSelectionAtTheNextLoad) {
  work_.write(".mossvane/extensions/weather/extension.json",
              R"({"id": "weather", "name": "Weather", "views": [
                   {"id": "forecast", "title": "Forecast", "placement": "panel"},
                   {"id": "radar", "title": "Radar", "placement": "dockable"}]})");
  load_extensions(app_);
  // Of the manifest's two views only the "dockable" one is listed; "forecast" has the "panel"
  // placement and belongs to the sidebar.
  ASSERT_EQ(app_.extension_dockables.size(), 1u);
  EXPECT_EQ(app_.extension_dockables[0].view_title, "Radar");
  app_.frame.strip.selected_view = ExtensionViewId{"weather", "forecast"};

  // A load with nothing changed comes first, so the clearing further down can only come from the
  // disabled extension and not from loading as such.
  load_extensions(app_);
  EXPECT_TRUE(app_.frame.strip.selected_view) << "still enabled, still selected";

  set([](Settings& s) { s.disabled_extensions = {"weather"}; });
  load_extensions(app_);
  EXPECT_FALSE(app_.frame.strip.selected_view);
  EXPECT_TRUE(app_.extension_dockables.empty());

  set([](Settings& s) { s.disabled_extensions.clear(); });
  load_extensions(app_);
  ASSERT_EQ(app_.extension_dockables.size(), 1u);
  // The selection was cleared above and does not return with the extension, so it is set again
  // before the folder is removed.
  app_.frame.strip.selected_view = ExtensionViewId{"weather", "forecast"};
  fs::remove_all(work_ / ".mossvane" / "extensions" / "weather");
  load_extensions(app_);
  EXPECT_FALSE(app_.frame.strip.selected_view) << "a removed extension's view goes too";
  EXPECT_TRUE(app_.extension_dockables.empty());
}

TEST_F(DockFrame, ADockableViewIsNeverTheSidebarsSelection) {
  work_.write(".mossvane/extensions/weather/extension.json",
              R"({"id": "weather", "name": "Weather", "views": [
                   {"id": "radar", "title": "Radar", "placement": "dockable"}]})");
  // The id names a view that exists in an enabled extension, which leaves its placement as the
  // reason the load clears it.
  app_.frame.strip.selected_view = ExtensionViewId{"weather", "radar"};
  load_extensions(app_);
  EXPECT_FALSE(app_.frame.strip.selected_view);
}

TEST_F(DockFrame, WithTheDockablesOffOnlyTheExtensionPassesRun) {
  record_seams();
  // Both tools are detached and the performance panel is open, so only the dockable settings, left
  // at their defaults, hold them back.
  app_.perf_panel.attached = false;
  app_.perf_panel.open = true;
  app_.learning_center.attached = false;
  show_floating_panels(app_, seam_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"extensions 1", "extensions 2"}));
}

TEST_F(DockFrame, FloatingToolsRunInTheirOrder) {
  record_seams();
  set([](Settings& s) {
    s.performance_dockable_enabled = true;
    s.learning_dockable_enabled = true;
    s.completed_tour_ids = {"basics", "brain"};
  });
  app_.perf_panel.attached = false;
  // Only the handle is marked shown; the test sets neither panel's open flag, and both panel seams
  // are still expected to run.
  app_.perf_panel.shown = true;
  app_.learning_center.attached = false;
  app_.tour.current = "setup";
  show_floating_panels(app_, seam_);
  // Panels come before handles, and the two extension passes enclose everything else.
  EXPECT_EQ(calls_, (std::vector<std::string>{"extensions 1", "performance floating", "learning 2 setup",
                                              "performance handle", "learning handle", "extensions 2"}));
  EXPECT_TRUE(perf_panel_enabled()) << "a shown handle keeps the trace on";
}

TEST_F(DockFrame, DockedToolsAreTheConsoleDocksNotTheFloatingLayers) {
  record_seams();
  set([](Settings& s) {
    s.performance_dockable_enabled = true;
    s.learning_dockable_enabled = true;
  });
  app_.learning_center.open = true;  // docked: the console dock draws it
  // Neither attached flag is touched here, unlike in the floating tests, so both tools count as
  // docked although they are open and enabled.
  app_.perf_panel.open = true;
  show_floating_panels(app_, seam_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"extensions 1", "extensions 2"}));
}

TEST_F(DockFrame, OpeningTheLearningCenterClosesThePerformancePanelUnlessKept) {
  record_seams();
  set([](Settings& s) {
    s.performance_dockable_enabled = true;
    s.learning_dockable_enabled = true;
  });
  app_.learning_center.attached = false;
  app_.perf_panel.attached = false;
  app_.perf_panel.open = true;
  // Before the pass only the performance panel is open; the learning seam then opens the center,
  // so the center is the newcomer and the older panel gives way.
  open_learning_in_panel_ = true;
  show_floating_panels(app_, seam_);
  EXPECT_TRUE(app_.learning_center.open);
  EXPECT_FALSE(app_.perf_panel.open);

  // The center must be closed again so that the second pass sees it open anew; otherwise the
  // locked panel would not be put to the test.
  app_.learning_center.open = false;
  app_.perf_panel.open = true;
  app_.perf_panel.locked_open = true;
  show_floating_panels(app_, seam_);
  EXPECT_TRUE(app_.learning_center.open);
  EXPECT_TRUE(app_.perf_panel.open) << "kept open";
}

TEST_F(DockFrame, AClosedConsoleDropsItsFocusWhenFloating) {
  app_.terminal.console_open = true;
  app_.terminal.attached = false;
  app_.terminal.focus_request = true;
  app_.terminal.floating_reveal = true;
  // The open docks are noted before the change and compared after it. Here the console is already
  // open in the note and the performance panel opens later, so the console is the one closed.
  const OpenDocksBefore before = note_open_docks(app_);
  app_.perf_panel.open = true;
  arbitrate_docks(app_, before);
  EXPECT_TRUE(app_.perf_panel.open);
  EXPECT_FALSE(app_.terminal.console_open);
  EXPECT_FALSE(app_.terminal.focus_request);
  EXPECT_FALSE(app_.terminal.floating_reveal);
}

TEST_F(DockFrame, ADockedPerformancePanelWithoutASeamIsNotDrawnButStillTraces) {
  record_seams();
  app_.perf_panel.open = true;
  // An empty rectangle means there is no place to draw, yet the open panel still needs its trace
  // running.
  run_performance_host(app_, Rect{});
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(perf_panel_enabled());
  run_performance_host(app_, seam_);
  EXPECT_EQ(calls_, std::vector<std::string>{"performance docked"});
  app_.perf_panel.open = false;
  // Closing ends both effects: the trace goes off and the call count stays at the one earlier
  // draw.
  run_performance_host(app_, seam_);
  EXPECT_FALSE(perf_panel_enabled());
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(DockFrame, WorkspacePanelsCatchUpOnlyWithAWorkspace) {
  std::vector<std::string> seen;
  // Builds a hook that writes its label and the root it was given into the shared list, so one
  // comparison covers the order of the calls and their argument.
  auto note = [&seen](const char* what) {
    return [&seen, what](App&, const fs::path& root) {
      seen.push_back(std::string(what) + " " + root.string());
    };
  };
  app_.dock_hooks.refresh_board_if_stale = note("board");
  app_.dock_hooks.ensure_memories_loaded = note("memory");
  app_.dock_hooks.ensure_skills_loaded = note("skills");
  reload_workspace_panels(app_);
  const std::string root = work_.path().string();
  EXPECT_EQ(seen, (std::vector<std::string>{"board " + root, "memory " + root, "skills " + root}));
  seen.clear();
  // Without a workspace there is no root to hand over, so none of the three hooks may run.
  app_.workspace_view.workspace_path.reset();
  reload_workspace_panels(app_);
  EXPECT_TRUE(seen.empty());
}

TEST_F(DockFrame, TheInstalledCatchUpsLoadTheBoardMemoriesAndSkillsOfTheWorkspace) {
  reload_workspace_panels(app_);
  const fs::path root = work_.path();
  // The loads finish as jobs, so the test drains until all three panels name this workspace
  // instead of checking right after the call.
  EXPECT_TRUE(testing::drain_until(app_, [&] {
    return app_.board.loaded_workspace == root && app_.skills_tab.loaded_workspace == root &&
           app_.memory_tab.loaded_workspace == root;
  }));
  // Jobs are stopped while the App and the folders they read still exist.
  testing::stop_jobs(app_);
}

}  // namespace
}  // namespace mossvane
