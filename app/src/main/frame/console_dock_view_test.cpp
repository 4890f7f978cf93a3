// The tools around the agent seam in the real drawing pass, driven as an
// operator would: the console's floating button dragged onto the seam and
// away from it, its docked panel closing on a click elsewhere, the Learning
// Center's header buttons and tour cards, and the Dockables settings
// popper's switches. The animations run on a clock the test steps.
#include "main/frame/console_dock_view.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "base/perf.hpp"
#include "dockable_overlay/dockable_frame.hpp"
#include "main/frame/frame_view.hpp"
#include "main/hosts/perf_panel_host.hpp"
#include "main/frame/pump.hpp"
#include "temp_dir.hpp"
#include "theme/apply_theme.hpp"
#include "tools/shell/background_jobs.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::RecordingWindowShell;
using testing::TempDir;
using testing::ViewDriver;

// Time for the dockables' animations that moves only when a test steps it. advance() loads and
// then stores as two separate operations, so a single thread must do the stepping.
class SteppedClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return now_.load(); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }

 private:
  std::atomic<double> now_{50.0};
};

// Runs the real frame, app_ui, against an App built by hand and a ViewDriver that plays the
// operator. Each drawn frame steps the clock by 1/60 second, so the frequent frames(30, draw_)
// gives the animations half a second to finish, while frames(2, draw_) only lets new state reach
// the drawing.
class ConsoleDockView : public ::testing::Test {
 protected:
  ConsoleDockView() {
    Settings settings;
    settings.tab = SidebarTab::Files;
    settings.learning_dockable_enabled = true;
    // The store's callback does nothing, so changes stay in memory and the snapshot is where the
    // tests read them back.
    app_.settings = std::make_shared<SettingsStore>(settings, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    app_.workspace_view.workspace_path = dir_.path();
    app_.learning_center = build_learning_dock(settings);
    install_console_dock_view(app_);
    app_.draw_hooks.toggle_console_dock = [](App& a) { toggle_console_shortcut(a); };
    // Must follow install_console_dock_view, which sets the frame's own clock and waker. In the
    // other order the animations would run on that clock and not on the stepped one.
    set_dockable_services(&clock_, nullptr);
    ctx_.fonts = &driver_.fonts();
    ctx_.shell = &shell_;
    // Captures this, so the closure is good only inside the fixture object that holds it.
    draw_ = [this] {
      clock_.advance(1.0 / 60.0);
      // The context's time comes from ImGui while the animations read clock_; the two run side by
      // side and need not agree.
      ctx_.now = ImGui::GetTime();
      app_ui(app_, ctx_);
    };
  }
  // Takes the pointer to clock_ back. A destructor's body runs before the members are destroyed,
  // so the dockables are not left with the address of a dead clock.
  ~ConsoleDockView() override { set_dockable_services(nullptr, nullptr); }

  // Takes a new snapshot at each call, so an expectation placed after apply_dock_requests sees
  // what that call wrote.
  std::shared_ptr<const Settings> settings() { return app_.settings->snapshot(); }

  // Drags start here, so the pointer holds an item by its middle. The corner then lies half the
  // item's size from the drop point: 24 points for the 48 point console button.
  static ImVec2 centre(const ProbedItem& item) {
    return ImVec2((item.rect.x0 + item.rect.x1) * 0.5f, (item.rect.y0 + item.rect.y1) * 0.5f);
  }

  void drag(ImVec2 from, ImVec2 to, const std::function<void()>& while_held = {}) {
    driver_.drag(from, to, draw_, while_held);
  }

  // The agent column's rectangle, where the tools hang.
  Rect seam() {
    // The left side comes from the drawn edge and the right side is the window's width of 1200. If
    // the edge is not found, the expectation fails and an empty rectangle is returned, so the
    // empty optional is not dereferenced.
    const auto edge = driver_.find("Agent column edge");
    EXPECT_TRUE(edge);
    return edge ? Rect{edge->rect.x0, edge->rect.y0, 1200, edge->rect.y1} : Rect{};
  }

  TempDir dir_;
  // Declared before app_, hence built before it and destroyed after it.
  ViewDriver driver_;
  App app_;
  RecordingWindowShell shell_;
  // Holds plain pointers to the driver's fonts and to shell_, both declared above it so that they
  // outlive it.
  FrameContext ctx_;
  SteppedClock clock_;
  ViewDriver::Draw draw_;
};

// Follows one layout all the way: the drop changes app_.terminal and leaves pending_dock_geometry,
// and apply_dock_requests moves that into the settings. The drop is 40 points from the seam; the
// next test drops at 80 and must not dock, so the docking distance lies between the two.
TEST_F(ConsoleDockView, TheFabDroppedNearTheSeamDocksThereWithOneLayoutToSave) {
  app_.terminal.attached = false;
  driver_.frames(2, draw_);
  const auto fab = driver_.find("terminal_console_fab_v1");
  ASSERT_TRUE(fab) << "no console button";
  // First start: 48 points, 16 from the right and 34 from the bottom.
  EXPECT_FLOAT_EQ(fab->rect.x0, 1200 - 48 - 16);
  // In numbers, the button's corner is at x 1136 and y 718 in the 1200 by 800 window.
  EXPECT_FLOAT_EQ(fab->rect.y0, 800 - 48 - 34);
  const Rect s = seam();
  // On a seam 700 points high, 10 points down is a fraction of about 0.014, which is raised to the
  // lower limit of 0.05 expected below.
  const ImVec2 drop(s.x0 - 40, s.y0 + 10);  // near the top: the fraction is clamped
  drag(centre(*fab), drop, [&] {
    EXPECT_FALSE(app_.terminal.attached);
    EXPECT_FALSE(app_.terminal.pending_dock_geometry) << "a drag writes nothing while it moves";
  });
  EXPECT_TRUE(app_.terminal.attached);
  EXPECT_TRUE(app_.terminal.console_open);
  EXPECT_FLOAT_EQ(app_.terminal.dock_anchor_y, 0.05f);
  ASSERT_TRUE(app_.terminal.pending_dock_geometry);
  EXPECT_TRUE(app_.terminal.pending_dock_geometry->attached);
  // The pump writes it in the next frame, once.
  apply_dock_requests(app_);
  // Emptied by the call above, so a later call finds no layout left to write.
  EXPECT_FALSE(app_.terminal.pending_dock_geometry);
  EXPECT_TRUE(settings()->terminal_attached);
  EXPECT_FLOAT_EQ(settings()->terminal_dock_anchor_y, 0.05f);
  // Docked now: the handle on the seam, the panel beside it.
  driver_.frames(30, draw_);
  EXPECT_TRUE(driver_.find("terminal_agent_dock_handle"));
  EXPECT_FALSE(driver_.find("terminal_console_fab_v1"));
  EXPECT_TRUE(driver_.find("TERMINAL"));
}

TEST_F(ConsoleDockView, TheFabDroppedEightyPointsAwayKeepsItsNewPlace) {
  app_.terminal.attached = false;
  driver_.frames(2, draw_);
  const auto fab = driver_.find("terminal_console_fab_v1");
  ASSERT_TRUE(fab);
  const Rect s = seam();
  drag(centre(*fab), ImVec2(s.x0 - 80, 300));
  EXPECT_FALSE(app_.terminal.attached);
  ASSERT_TRUE(app_.terminal.fab_pos);
  // fab_pos is the button's top left corner while the drop point is its middle, hence the further
  // 24 points, half of 48.
  EXPECT_FLOAT_EQ((*app_.terminal.fab_pos)[0], s.x0 - 80 - 24);
  apply_dock_requests(app_);
  ASSERT_TRUE(settings()->terminal_fab_pos);
  // Half the button again, so 276: both coordinates went through the pending layout into the
  // settings.
  EXPECT_FLOAT_EQ((*settings()->terminal_fab_pos)[1], 300 - 24);
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("terminal_console_fab_v1"));
  EXPECT_FALSE(driver_.find("terminal_agent_dock_handle"));
}

// Uses real background jobs, as the button's size, the chip and its count all follow the running
// tasks.
TEST_F(ConsoleDockView, RunningTasksGrowTheFabAndShowTheChipWhileTheAgentPanelIsHidden) {
  std::vector<std::uint64_t> jobs;
  for (int i = 0; i < 3; ++i) {
    // The id is what kill_background_job needs at the end, so each one is kept.
    auto id = spawn_background_job(dir_.path(), dir_.path(), "run", "sleep 100", std::nullopt);
    ASSERT_TRUE(id);
    jobs.push_back(*id);
  }
  app_.terminal.attached = false;
  driver_.frames(2, draw_);
  const auto fab = driver_.find("terminal_console_fab_v1");
  ASSERT_TRUE(fab);
  // The button grows from 48 to 56 points but keeps its 16 point gap on the right, so its left
  // edge moves to 1128.
  EXPECT_FLOAT_EQ(fab->rect.width(), 56.0f);
  EXPECT_FLOAT_EQ(fab->rect.x0, 1200 - 56 - 16);

  // Docked, with the agent panel hidden: no handle, the amber chip.
  app_.terminal.attached = true;
  // Changes the stored settings and not the view's state; the next frames pick it up from there.
  app_.settings->update([](Settings& s) { s.agent_panel_visible = false; });
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("terminal_agent_dock_handle"));
  ASSERT_TRUE(driver_.find("terminal_tasks_chip"));
  EXPECT_TRUE(driver_.find("3 task(s)"));
  // The chip selects the Tasks tab as well as opening the console.
  ASSERT_TRUE(driver_.click("terminal_tasks_chip", draw_));
  EXPECT_TRUE(app_.terminal.console_open);
  EXPECT_TRUE(app_.terminal.tasks_tab_selected);
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("terminal_tasks_chip")) << "an open console shows no chip";
  // These are real processes that would otherwise sleep on after the test. The result is dropped
  // because the test has nothing more to check.
  for (std::uint64_t id : jobs) (void)kill_background_job(id);
}

// With the agent panel hidden a docked console has no seam: the chip (or
// the shortcut) opens it as a popper beside the chip's corner, on the
// screen, and a click away puts the chip back.
TEST_F(ConsoleDockView, TheTasksChipOpensTheConsoleBesideItWhileTheAgentPanelIsHidden) {
  auto job = spawn_background_job(dir_.path(), dir_.path(), "run", "sleep 100", std::nullopt);
  ASSERT_TRUE(job);
  // The test never sets attached: the console starts docked, and the check further down shows that
  // opening it by the chip leaves it so.
  app_.settings->update([](Settings& s) { s.agent_panel_visible = false; });
  driver_.frames(2, draw_);
  // Kept from before the click, because an open console draws no chip and the popper's place is
  // measured against this rectangle.
  const auto chip = driver_.find("terminal_tasks_chip");
  ASSERT_TRUE(chip);
  ASSERT_TRUE(driver_.click("terminal_tasks_chip", draw_));
  driver_.frames(30, draw_);
  EXPECT_TRUE(app_.terminal.attached) << "it stays docked for when the agent panel returns";
  const auto tasks = driver_.find("TASKS");
  ASSERT_TRUE(tasks) << "the opened console shows";
  EXPECT_GE(tasks->rect.x0, 0.0f);
  // The popper's content may reach neither right of the chip nor below it; with the check against
  // 0 this holds it on the screen.
  EXPECT_LE(tasks->rect.x1, chip->rect.x1);
  EXPECT_LE(tasks->rect.y1, chip->rect.y1);
  EXPECT_TRUE(driver_.find("$ sleep 100")) << "on the Tasks tab, with the running job";

  // A point near the window's top left, far from the popper beside the chip.
  driver_.click_at(ImVec2(40, 60), draw_);
  EXPECT_FALSE(app_.terminal.console_open);
  driver_.frames(30, draw_);
  EXPECT_FALSE(driver_.find("TASKS"));
  EXPECT_TRUE(driver_.find("terminal_tasks_chip"));

  app_.frame.pending_shortcuts = {WindowShortcut::ToggleConsole};
  // Thirty is an even number, so a shortcut applied again in each frame would end with the console
  // closed. Finding it open shows that the request was taken once.
  driver_.frames(30, draw_);
  EXPECT_TRUE(app_.terminal.console_open);
  EXPECT_TRUE(driver_.find("TERMINAL")) << "the shortcut shows it too";
  (void)kill_background_job(*job);
}

// No project open: the pass draws the welcome screen alone, without the
// seam's tools, which come back once a project is open.
TEST_F(ConsoleDockView, WithNoProjectTheWelcomeScreenStandsAlone) {
  // Kept so that the same folder can be opened again; the path is the one thing this test changes
  // between the two halves.
  const auto root = app_.workspace_view.workspace_path;
  app_.workspace_view.workspace_path.reset();
  driver_.frames(3, draw_);
  EXPECT_TRUE(driver_.find("Welcome to Mossvane"));
  for (const char* tool : {"terminal_agent_dock_handle", "dockables_settings_handle_v1",
                           "learning_agent_dock_handle_v1"}) {
    // Streams the name, since a failure inside the loop would not tell which tool was drawn.
    EXPECT_FALSE(driver_.find(tool)) << tool;
  }
  app_.workspace_view.workspace_path = root;
  // Nothing is installed or switched on again here: the tools return because the pass looks at the
  // workspace in each frame.
  driver_.frames(3, draw_);
  EXPECT_FALSE(driver_.find("Welcome to Mossvane"));
  EXPECT_TRUE(driver_.find("terminal_agent_dock_handle"));
  EXPECT_TRUE(driver_.find("dockables_settings_handle_v1"));
}

// The debug panel's Dock request is applied at the start of the next pass,
// opens it, and its layout is handed on for the settings.
TEST_F(ConsoleDockView, TheDebugPanelsDockRequestIsAppliedByTheNextPass) {
  driver_.frames(2, draw_);
  app_.debug_dock.fab_pos = FabPos{300, 200};
  app_.debug_dock.requested_attached = false;
  // One frame does all of it: the request is applied, the panel opens, and pending_layout is
  // already empty when the frame ends.
  driver_.frame(draw_);
  EXPECT_FALSE(app_.debug_dock.attached);
  EXPECT_TRUE(app_.debug_dock.open);
  EXPECT_FALSE(app_.debug_dock.requested_attached);
  EXPECT_FALSE(app_.debug_dock.pending_layout) << "handed to the pump";
  // Until this call the settings still hold the old layout; the frame only handed the new one
  // over.
  apply_dock_requests(app_);
  EXPECT_FALSE(settings()->debug_attached);
  // The test sets no anchor. The layout is written as a whole, so the anchor already in place goes
  // along with the new position.
  EXPECT_FLOAT_EQ(settings()->debug_dock_anchor_y, 0.55f);
  EXPECT_EQ(settings()->debug_fab_pos, (FabPos{300, 200}));
}

// Checks both sides of the dismissal rule: a click just beside the panel is tolerated and one far
// away closes it.
TEST_F(ConsoleDockView, TheDockedConsoleOpensFromItsHandleAndClosesOnAClickAway) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("terminal_agent_dock_handle", draw_));
  EXPECT_TRUE(app_.terminal.console_open);
  driver_.frames(30, draw_);
  const auto tab = driver_.find("TERMINAL");
  ASSERT_TRUE(tab) << "no console";
  const Rect s = seam();
  EXPECT_LT(tab->rect.x1, s.x0) << "the console hangs left of the seam";
  // 20 points from its left edge keeps it; far off closes it.
  const auto panel_left = tab->rect.x0 - 10;
  // The tab starts about 10 points inside the panel, so this click is 20 points outside the
  // panel's left edge, within the margin that still counts as the panel.
  driver_.click_at(ImVec2(panel_left - 20, tab->rect.y0 + 20), draw_);
  EXPECT_TRUE(app_.terminal.console_open);
  driver_.click_at(ImVec2(60, 420), draw_);
  EXPECT_FALSE(app_.terminal.console_open);
}

// Goes through the header's buttons in one run, each step starting from the state the step before
// left: docked and open, locked, unlocked, floating, closed.
TEST_F(ConsoleDockView, LearningsDockLockAndCloseButtonsDoWhatTheySay) {
  driver_.frames(2, draw_);
  const auto handle = driver_.find("learning_agent_dock_handle_v1");
  ASSERT_TRUE(handle) << "no L handle";
  const Rect s = seam();
  // With nothing moved yet, the handle's middle sits at 0.4 of the seam's height.
  EXPECT_NEAR((handle->rect.y0 + handle->rect.y1) * 0.5f, s.y0 + 0.4f * s.height(), 0.5f);
  ASSERT_TRUE(driver_.click("learning_agent_dock_handle_v1", draw_));
  driver_.frames(30, draw_);
  ASSERT_TRUE(driver_.find("LEARNING"));

  // The label holds an em dash as its three UTF-8 bytes. A hex escape runs on over following hex
  // digits, so the space after \x94 is what ends it.
  ASSERT_TRUE(driver_.click("Lock open \xE2\x80\x94 keep Learning expanded when clicking away", draw_));
  EXPECT_TRUE(app_.learning_center.locked_open);
  // The same kind of click closes an unlocked panel; here the lock must hold it open.
  driver_.click_at(ImVec2(60, 420), draw_);
  EXPECT_TRUE(app_.learning_center.open) << "a locked panel stays open";
  ASSERT_TRUE(driver_.click("Unlock \xE2\x80\x94 click outside Learning to dismiss", draw_));
  EXPECT_FALSE(app_.learning_center.locked_open);

  // Taken while the panel is docked, as the floating button's height is worked out from the place
  // where the handle was.
  const float anchor = s.y0 + 0.4f * s.height();
  ASSERT_TRUE(driver_.click("Undock Learning into a movable FAB", draw_));
  driver_.frames(30, draw_);
  EXPECT_FALSE(app_.learning_center.attached);
  EXPECT_TRUE(app_.learning_center.open);
  ASSERT_TRUE(app_.learning_center.fab_pos);
  // The button appears 94 points left of the seam: with the seam at 900 its corner is at 806. Its
  // top lies 15 points above the old anchor.
  EXPECT_FLOAT_EQ(app_.learning_center.fab_pos->x, s.x0 - 94);
  EXPECT_NEAR(app_.learning_center.fab_pos->y, anchor - 15, 0.5f);
  EXPECT_TRUE(driver_.find("learning_dockable_fab"));
  EXPECT_FALSE(driver_.find("learning_agent_dock_handle_v1"));
  EXPECT_TRUE(driver_.find("LEARNING")) << "the popper shows once detached";
  // The Learning Center's layout waits in the hub's requests, unlike the console's, which waits in
  // app_.terminal until the pump takes it.
  ASSERT_TRUE(app_.hub.dock_requests.learning_dock);
  EXPECT_FALSE(app_.hub.dock_requests.learning_dock->attached);
  apply_dock_requests(app_);
  EXPECT_FALSE(settings()->learning_attached);
  ASSERT_TRUE(settings()->learning_fab_pos);

  // Closing hides the panel only; the layout stays floating, so the button must remain to open it
  // again.
  ASSERT_TRUE(driver_.click("Close Learning", draw_));
  EXPECT_FALSE(app_.learning_center.open);
  driver_.frames(30, draw_);
  EXPECT_FALSE(driver_.find("LEARNING"));
  EXPECT_TRUE(driver_.find("learning_dockable_fab")) << "the button stays";
}

TEST_F(ConsoleDockView, TheLearningButtonDraggedOntoTheSeamDocksAtTheDropHeight) {
  app_.learning_center.attached = false;
  app_.learning_center.open = true;  // its popper out beside it
  driver_.frames(30, draw_);
  ASSERT_TRUE(driver_.find("LEARNING"));
  const auto fab = driver_.find("learning_dockable_fab");
  ASSERT_TRUE(fab) << "no LRN button";
  // Never moved: 72 points from the right, 144 from the bottom.
  EXPECT_FLOAT_EQ(fab->rect.x0, 1200 - 72);
  // That puts the corner at (1128, 656), the starting point the title row test below also relies
  // on.
  EXPECT_FLOAT_EQ(fab->rect.y0, 800 - 144);
  const Rect s = seam();
  const float drop_y = s.y0 + 0.7f * s.height();
  // The pointer is close to the seam while the button is still held, yet docking has to wait for
  // the release.
  drag(centre(*fab), ImVec2(s.x0 - 20, drop_y), [&] { EXPECT_FALSE(app_.learning_center.attached); });
  driver_.frames(2, draw_);
  EXPECT_TRUE(app_.learning_center.attached);
  EXPECT_TRUE(app_.learning_center.open);
  // The fraction is the drop's depth along the seam: 490 points down a seam of 700 gives 0.7. The
  // tolerance leaves room for rounding to whole points.
  EXPECT_NEAR(app_.learning_center.attach_fraction, 0.7f, 0.01f);
  const auto handle = driver_.find("learning_agent_dock_handle_v1");
  ASSERT_TRUE(handle);
  EXPECT_NEAR((handle->rect.y0 + handle->rect.y1) * 0.5f, drop_y, 1.0f);
  ASSERT_TRUE(app_.hub.dock_requests.learning_dock);
  EXPECT_TRUE(app_.hub.dock_requests.learning_dock->attached);
  EXPECT_NEAR(app_.hub.dock_requests.learning_dock->anchor_y, 0.7f, 0.01f);
}

// The click does not start the tour itself. It leaves the tour's id in the hub's requests, and
// pending_tour is empty again by the end of the same frame.
TEST_F(ConsoleDockView, StartTourLeavesThePendingTourForThePump) {
  app_.learning_center.open = true;
  driver_.frames(30, draw_);
  ASSERT_TRUE(driver_.find("heading:SETUP"));
  ASSERT_TRUE(driver_.click("tour:find-your-way", draw_));
  ASSERT_TRUE(app_.hub.dock_requests.guided_tour);
  EXPECT_EQ(*app_.hub.dock_requests.guided_tour, "find-your-way");
  EXPECT_FALSE(app_.learning_center.pending_tour);
  // A search narrows the list.
  app_.learning_center.search = "  BRAIN ";
  driver_.frames(2, draw_);
  // The search has spaces around it and capitals, so it must be trimmed and compared without case.
  // The id holds no "brain", so the match comes from other text of the tour.
  EXPECT_TRUE(driver_.find("tour:memory-basics"));
  EXPECT_FALSE(driver_.find("tour:connect-model"));
  app_.learning_center.search = "nothing like it";
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("No tours match."));
}

// Puts three tours in three states at once, completed, running and untouched, because the button's
// label depends on the state and is part of the probed name.
TEST_F(ConsoleDockView, CardsShowCompletedAndRunningToursAndATourKeepsThePanelOpen) {
  app_.settings->update([](Settings& s) { s.completed_tour_ids = {"connect-model"}; });
  app_.tour.current = "find-your-way";
  app_.learning_center.open = true;
  driver_.frames(30, draw_);
  EXPECT_TRUE(driver_.find("completed:connect-model"));
  EXPECT_FALSE(driver_.find("completed:find-your-way"));
  EXPECT_TRUE(driver_.find("tour:connect-model:Replay"));
  EXPECT_TRUE(driver_.find("tour:find-your-way:In progress\xE2\x80\xA6"));
  EXPECT_TRUE(driver_.find("tour:memory-basics:Start tour"));
  // The running tour's button does nothing.
  ASSERT_TRUE(driver_.click("tour:find-your-way", draw_));
  EXPECT_FALSE(app_.hub.dock_requests.guided_tour);
  // A click away while a tour runs leaves the panel open.
  driver_.click_at(ImVec2(60, 420), draw_);
  EXPECT_TRUE(app_.learning_center.open);
  // The same click at the same point now closes the panel, so the running tour alone was holding
  // it open.
  app_.tour.current.reset();
  driver_.click_at(ImVec2(60, 420), draw_);
  EXPECT_FALSE(app_.learning_center.open);
}

// The switches act on the settings and the seam follows in the next frame, so a frame is drawn
// between a click and the search for a handle.
TEST_F(ConsoleDockView, ThePoppersSwitchesShowAndHideTheSeamTools) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("dockables_settings_handle_v1", draw_));
  EXPECT_TRUE(app_.dockables_settings.open);
  driver_.frames(2, draw_);
  ASSERT_TRUE(app_.dockables_settings.popper_rect);
  // 800 is the window's height; the popper has to be placed so that its lower edge does not pass
  // it.
  EXPECT_LE(app_.dockables_settings.popper_rect->y1, 800.0f) << "the popper stays on screen";
  ASSERT_TRUE(driver_.find("Console"));
  ASSERT_TRUE(driver_.find("Learning"));
  EXPECT_TRUE(driver_.find("learning_agent_dock_handle_v1"));

  ASSERT_TRUE(driver_.click("Learning", draw_));
  // Already in the snapshot without apply_dock_requests: a switch writes the settings directly,
  // unlike a changed layout.
  EXPECT_FALSE(settings()->learning_dockable_enabled);
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("learning_agent_dock_handle_v1"));

  // Opened first so that switching the console off has something to close.
  app_.terminal.console_open = true;
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.click("Console", draw_));
  EXPECT_FALSE(settings()->console_dockable_enabled);
  EXPECT_FALSE(app_.terminal.console_open) << "switching the console off closes it";
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("terminal_agent_dock_handle"));

  // Finding this switch after two others were clicked also shows that clicks inside the popper
  // leave it open.
  ASSERT_TRUE(driver_.click("Compact tabs", draw_));
  EXPECT_TRUE(settings()->dockable_tabs_compact);
  // A click away closes the popper.
  driver_.click_at(ImVec2(60, 420), draw_);
  EXPECT_FALSE(app_.dockables_settings.open);
}

// Dragging the title row moves the floating button's position, and the panel follows because it is
// placed from that button.
TEST_F(ConsoleDockView, TheFloatingLearningPanelMovesByItsTitleRow) {
  app_.learning_center.attached = false;
  app_.learning_center.open = true;
  driver_.frames(30, draw_);
  const auto title = driver_.find("learning_title_drag");
  const auto heading = driver_.find("LEARNING");
  ASSERT_TRUE(title && heading) << "no title row on the floating panel";
  // The button has no position of its own yet, so its default is asked for: (1128, 656) in this
  // area, which makes the expected end (828, 456).
  const Point fab_before = learning_fab_origin(app_.learning_center, Rect{0, 0, 1200, 800});
  const ImVec2 from = centre(*title);
  drag(from, ImVec2(from.x - 300, from.y - 200),
       [&] { EXPECT_FALSE(app_.hub.dock_requests.learning_fab) << "nothing is written while it moves"; });
  driver_.frames(2, draw_);
  EXPECT_TRUE(app_.learning_center.open) << "a drag is no click away";
  EXPECT_FALSE(app_.learning_center.attached);
  ASSERT_TRUE(app_.learning_center.fab_pos);
  EXPECT_NEAR(app_.learning_center.fab_pos->x, fab_before.x - 300, 0.5f);
  EXPECT_NEAR(app_.learning_center.fab_pos->y, fab_before.y - 200, 0.5f);
  const auto moved = driver_.find("LEARNING");
  ASSERT_TRUE(moved);
  // Sideways the panel has room and follows the full 300 points.
  EXPECT_NEAR(moved->rect.x0, heading->rect.x0 - 300, 0.5f) << "the panel went with its button";
  // Upward it follows as far as the screen lets the taller panel go.
  EXPECT_LT(moved->rect.y0, heading->rect.y0 - 60);
  ASSERT_TRUE(app_.hub.dock_requests.learning_fab);
  apply_dock_requests(app_);
  ASSERT_TRUE(settings()->learning_fab_pos);
  EXPECT_NEAR((*settings()->learning_fab_pos)[0], fab_before.x - 300, 0.5f);

  // Docked, the title row is no handle: the panel hangs on the seam.
  app_.learning_center.attached = true;
  driver_.frames(30, draw_);
  EXPECT_TRUE(driver_.find("LEARNING"));
  EXPECT_FALSE(driver_.find("learning_title_drag"));
}

TEST_F(ConsoleDockView, SwitchingPerformanceOnPutsItsHandleOnTheSeam) {
  // The fixture does not install this panel's view, so the test does it before the first frame.
  install_performance_panel_view(app_);
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("performance_agent_dock_handle_v1")) << "off by default";
  ASSERT_TRUE(driver_.click("dockables_settings_handle_v1", draw_));
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Performance", draw_));
  EXPECT_TRUE(settings()->performance_dockable_enabled);
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.find("performance_agent_dock_handle_v1")) << "switched on, its handle is out";
  // The switch controls whether the handle is there; opening the panel takes a click on the
  // handle.
  EXPECT_FALSE(app_.perf_panel.open) << "switching on opens nothing";
  ASSERT_TRUE(driver_.click("performance_agent_dock_handle_v1", draw_));
  driver_.frames(30, draw_);
  EXPECT_TRUE(app_.perf_panel.open);
  EXPECT_TRUE(driver_.find("PERFORMANCE"));
  set_perf_panel_enabled(false);  // process-wide: leave it as other tests expect
}

// Opening one tool on the seam closes the other, also when it comes from the keyboard and not from
// a handle.
TEST_F(ConsoleDockView, OpeningTheConsoleByShortcutClosesTheLearningCenter) {
  app_.learning_center.open = true;
  driver_.frames(3, draw_);
  // The request is queued as the window would queue it and is taken by the next frame, so one
  // frame is enough.
  app_.frame.pending_shortcuts = {WindowShortcut::ToggleConsole};
  driver_.frame(draw_);
  EXPECT_TRUE(app_.terminal.console_open);
  // Checks the state and not the drawing, because the closing panel may still be sliding away
  // after a single frame.
  EXPECT_FALSE(app_.learning_center.open);
}

}  // namespace
}  // namespace mossvane
