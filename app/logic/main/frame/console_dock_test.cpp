/*
 * Pins the console's sizes, places and clicks on plain TerminalPanel values, and the steps that
 * work on a whole App through a fixture whose settings stay in memory. The App tests play the
 * frame by hand: a dock's queued change is taken by apply_pending_attach_changes,
 * queue_dock_layouts hands the result over, and apply_dock_requests writes it, so those settings
 * are read only after the last call. The closing tests cover the Learning Center's search and its
 * category headings over the built-in tours.
 */
#include "main/frame/console_dock.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "dockable_overlay/dock_geometry.hpp"
#include "main/app.hpp"
#include "main/frame/pump.hpp"
#include "terminal_panel/terminal_dock.hpp"

namespace mossvane {
namespace {

const Rect kScreen{0, 0, 1920, 1080};
// The seam is 1000 points high from y 40, so an attach fraction f lies at 40 + 1000 f: 0.5 is 540
// and 0.9 is 940. Many expected values below lean on these round numbers.
const Rect kSeam{1400, 40, 1920, 1040};

// The default corner is x 1920 - 48 - 16 = 1856 and y 1080 - 48 - 34 = 998. It is worked out from
// the side passed in, so a button grown to 56 keeps the same margins.
TEST(ConsoleDockRules, TheFirstFabSitsInTheCornerAndGrowsWhileTasksRun) {
  TerminalPanel panel;
  EXPECT_EQ(console_fab_origin(panel, kScreen, console_fab_side(0)), (Point{1920 - 48 - 16, 1080 - 48 - 34}));
  EXPECT_FLOAT_EQ(console_fab_side(3), 56.0f);
  EXPECT_FLOAT_EQ(console_handle_height(0), 40.0f);
  EXPECT_FLOAT_EQ(console_handle_height(3), 64.0f);
  // A remembered place off screen is brought back in.
  panel.fab_pos = FabPos{5000, -20};
  // x 5000 is pulled back to 1868 and y -20 down to 4: a remembered place needs only a 4 point
  // margin, less than the 16 and 34 of the default corner.
  EXPECT_EQ(console_fab_origin(panel, kScreen, 48), (Point{1920 - 48 - 4, 4}));
}

TEST(ConsoleDockRules, ClicksOpenOnTheTasksTabWhileTasksRunElseOnTheTerminal) {
  TerminalPanel panel;
  console_handle_clicked(panel, 3);
  EXPECT_TRUE(panel.console_open);
  EXPECT_TRUE(panel.tasks_tab_selected);
  // Opening on the Tasks tab asks for no keyboard focus; opening on the terminal does, as the
  // floating case below shows.
  EXPECT_FALSE(panel.focus_request);
  console_handle_clicked(panel, 3);
  EXPECT_FALSE(panel.console_open);

  TerminalPanel floating;
  floating.attached = false;
  console_fab_clicked(floating, 0);
  EXPECT_TRUE(floating.console_open);
  EXPECT_TRUE(floating.floating_reveal);
  EXPECT_TRUE(floating.focus_request);
  EXPECT_FALSE(floating.tasks_tab_selected);
  // The tab is switched by hand because the closing click notes tasks_closed_by_operator when it
  // collapses the console from the Tasks tab.
  floating.tasks_tab_selected = true;
  console_fab_clicked(floating, 0);
  EXPECT_FALSE(floating.console_open);
  EXPECT_FALSE(floating.floating_reveal);
  EXPECT_TRUE(floating.tasks_closed_by_operator);

  // The amber chip of a hidden agent panel opens the Tasks tab.
  TerminalPanel chip;
  // Set beforehand so the check proves that the chip clears an earlier close on the Tasks tab, not
  // merely that the flag starts out false.
  chip.tasks_closed_by_operator = true;
  console_tasks_chip_clicked(chip);
  EXPECT_TRUE(chip.console_open);
  EXPECT_TRUE(chip.tasks_tab_selected);
  EXPECT_FALSE(chip.tasks_closed_by_operator);
}

TEST(ConsoleDockRules, ADropFortyPointsFromTheSeamDocksEightyPointsAwayKeepsThePlace) {
  // Builds a 48 point button around its centre. A centre 40 points from the seam leaves a gap of
  // 16 at the button's right edge; a centre 80 points away leaves 56.
  const auto fab_at = [](float centre_x, float centre_y) {
    return Rect{centre_x - 24, centre_y - 24, centre_x + 24, centre_y + 24};
  };
  TerminalPanel near;
  near.attached = false;
  const Rect close = fab_at(kSeam.x0 - 40, 540);
  ASSERT_TRUE(near_agent_seam(close, kSeam));
  // The drop takes the verdict as an argument instead of working it out, so the assertion above
  // ties this flag to what near_agent_seam says of the same rectangle.
  drop_console_fab(near, close, kSeam, true);
  EXPECT_TRUE(near.attached);
  EXPECT_TRUE(near.console_open);
  // The anchor comes from the button's centre: (540 - 40) / 1000 = 0.5 of the seam.
  EXPECT_FLOAT_EQ(near.dock_anchor_y, 0.5f);
  ASSERT_TRUE(near.pending_dock_geometry);
  EXPECT_TRUE(near.pending_dock_geometry->attached);
  EXPECT_FLOAT_EQ(near.pending_dock_geometry->anchor_y, 0.5f);

  TerminalPanel far;
  far.attached = false;
  const Rect away = fab_at(kSeam.x0 - 80, 540);
  ASSERT_FALSE(near_agent_seam(away, kSeam));
  // The drag comes before the release, as in use. The place then queued is the button's top left
  // corner, 1320 - 24 = 1296 by 540 - 24 = 516, not its centre.
  move_console_fab(far, kScreen, Point{away.x0, away.y0}, 48);
  drop_console_fab(far, away, kSeam, false);
  EXPECT_FALSE(far.attached);
  EXPECT_FALSE(far.pending_dock_geometry);
  ASSERT_TRUE(far.pending_fab_pos);
  EXPECT_EQ(*far.pending_fab_pos, (FabPos{away.x0, away.y0}));
}

TEST(ConsoleDockRules, TheDockedConsoleKeepsItsBounds) {
  // The left grip dragged to within 100 points of the seam: 280, not less.
  EXPECT_FLOAT_EQ(docked_console_width_at(1400, 1300), 280.0f);
  // 1400 - 100 - 10 = 1290 is cut to 900, while the next case gives 1400 - 800 - 10 = 590, which
  // lies within the bounds and passes unchanged.
  EXPECT_FLOAT_EQ(docked_console_width_at(1400, 100), 900.0f);
  EXPECT_FLOAT_EQ(docked_console_width_at(1400, 800), 590.0f);

  // A stored height of 5000 is used as 1200 (within the seam) and written
  // back as 1200; a negative one counts as automatic and is written as 0.
  TerminalPanel tall;
  tall.dock_height = 5000;
  // This seam is higher than the 1200 bound, so the bound decides the height; on kSeam the seam's
  // own 1000 decides instead.
  const Rect high_seam{1400, 0, 1920, 3000};
  EXPECT_FLOAT_EQ(docked_console_size(tall, Rect{0, 0, 1920, 3000}, high_seam).height, 1200.0f);
  EXPECT_FLOAT_EQ(docked_console_size(tall, kScreen, kSeam).height, 1000.0f) << "never taller than the seam";
  // The layout to be stored is worked out from the panel alone, without a seam. A small window
  // therefore limits the console to 1000 on screen but does not shrink the saved 1200.
  EXPECT_FLOAT_EQ(sync_dock_geometry(tall).height, 1200.0f);
  TerminalPanel negative;
  negative.dock_height = -5;
  EXPECT_FLOAT_EQ(docked_console_size(negative, kScreen, kSeam).height, 500.0f) << "automatic: half the seam";
  EXPECT_FLOAT_EQ(sync_dock_geometry(negative).height, 0.0f);

  // No room left of the seam: a sliver, never a failure.
  TerminalPanel squeezed;
  // The console ends 38 points left of the seam, more than the 20 this seam leaves, so the width
  // must come from a fallback between 1 and 48 and not from the room.
  EXPECT_GE(docked_console_size(squeezed, kScreen, Rect{20, 40, 1920, 1040}).width, 1.0f);
  EXPECT_LE(docked_console_size(squeezed, kScreen, Rect{20, 40, 1920, 1040}).width, 48.0f);

  // A resize by half a point or less is no change and saves nothing.
  TerminalPanel still;
  still.dock_width = 420;
  // 420.4 differs from 420 by 0.4, within the tolerance of 0.5, so a trembling grip queues no
  // write.
  resize_console(still, 420.4f, std::nullopt);
  EXPECT_FALSE(still.pending_dock_geometry);
  resize_console(still, 500.0f, std::nullopt);
  ASSERT_TRUE(still.pending_dock_geometry);
  EXPECT_FLOAT_EQ(still.pending_dock_geometry->width, 500.0f);
}

TEST(ConsoleDockRules, TheDockedConsoleOpensOutOfItsAttachPoint) {
  TerminalPanel panel;
  const DockedConsoleSize size = docked_console_size(panel, kScreen, kSeam);
  EXPECT_FLOAT_EQ(size.width, 420.0f);
  const Rect open = docked_console_rect(size, kScreen, kSeam, 0.5f, 1.0f);
  EXPECT_FLOAT_EQ(open.x1, kSeam.x0 - 38);
  EXPECT_FLOAT_EQ(open.width(), 420.0f);
  // The attach point lies 0.72 of the way down the console: one 500 high would reach from 540 -
  // 360 = 180 to 680.
  EXPECT_NEAR(open.y0 + 0.72f * open.height(), 540.0f, 0.01f);
  const Rect starting = docked_console_rect(size, kScreen, kSeam, 0.5f, 0.0f);
  // At progress 0 the console is not empty: it starts 48 points wide and at 0.55 of its full
  // height, and grows from there.
  EXPECT_FLOAT_EQ(starting.width(), 48.0f);
  EXPECT_FLOAT_EQ(starting.height(), size.height * 0.55f);
}

class ConsoleDockApp : public ::testing::Test {
 protected:
  ConsoleDockApp() {
    // The writer does nothing, so no test touches a settings file. Each call of settings() takes a
    // new snapshot, which is why the checks call it again after a change.
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
  }
  std::shared_ptr<const Settings> settings() { return app_.settings->snapshot(); }
  App app_;
};

// The console handle sits at its attach fraction on a tall seam, and on a
// short one (the smallest window) or when dragged to the bottom it stops
// above the Dockables settings handle instead of covering it.
TEST(ConsoleDockRules, TheConsoleHandleStaysAboveTheDockablesHandle) {
  // This seam is 478 high, so 0.9 asks for 36 + 430.2 = 466.2. The Dockables handle is centred at
  // 514 - 30 = 484 with its top at 464; less the gap of 4 and half a handle of 40, the console
  // handle must stop at 440, or at 428 when it is 64 high.
  const Rect short_seam{620, 36, 720, 514};
  const struct {
    Rect seam;
    float fraction;
    float height;
    float centre;
  } cases[] = {
      {kSeam, 0.9f, 40, 940},                                       // the default place
      {kSeam, 0.9f, 64, 940},                                       // taller while tasks run
      {kSeam, std::numeric_limits<float>::quiet_NaN(), 40, 940},    // unset: 0.9
      {kSeam, 1.0f, 40, 1010 - 20 - 4 - 20},                        // dragged to the bottom
      {kSeam, 0.5f, 40, 540},
      {short_seam, 0.9f, 40, 484 - 20 - 4 - 20},
      {short_seam, 0.9f, 64, 484 - 20 - 4 - 32},
  };
  for (const auto& c : cases) {
    // The fraction first becomes a centre, with 0.9 standing in for an unset one;
    // attach_handle_origin then returns the top left corner, so half the height is added back
    // before comparing centres.
    const Point o = attach_handle_origin(c.seam, seam_handle_centre_y(c.seam, c.fraction, 0.9f), kSeamHandleWidth,
                                         c.height);
    const float centre = o.y + c.height / 2;
    EXPECT_FLOAT_EQ(centre, c.centre) << c.seam.height() << " " << c.fraction << " " << c.height;
    EXPECT_LE(centre + c.height / 2, dockables_handle_centre_y(c.seam) - kSeamHandleHeight / 2 - 4);
  }
}

TEST_F(ConsoleDockApp, ClearingTheConsoleRowClosesTheConsoleAndSavesIt) {
  app_.terminal.console_open = true;
  // The first value is the row's position in the popper: 0 console, 1 performance, 3 learning, 4
  // compact tabs. Reordering the rows would change what these calls switch.
  apply_dockables_toggle(app_, DockableToggle{0, false});
  EXPECT_FALSE(settings()->console_dockable_enabled);
  EXPECT_FALSE(app_.terminal.console_open);
  app_.learning_center.open = true;
  apply_dockables_toggle(app_, DockableToggle{3, false});
  EXPECT_FALSE(settings()->learning_dockable_enabled);
  EXPECT_FALSE(app_.learning_center.open);
  apply_dockables_toggle(app_, DockableToggle{4, true});
  EXPECT_TRUE(settings()->dockable_tabs_compact);
  apply_dockables_toggle(app_, DockableToggle{1, true});
  EXPECT_TRUE(settings()->performance_dockable_enabled);
}

TEST_F(ConsoleDockApp, OpeningPerformanceClosesAnUnlockedConsole) {
  for (bool locked : {false, true}) {
    app_.terminal.console_open = true;
    app_.terminal.lock_open = locked;
    app_.perf_panel.open = false;
    // Must be noted before the panel opens: the arbitration compares the docks with this record to
    // find which one is new and which must give way. A locked console stays open beside it.
    const OpenDocksBefore before = note_open_docks(app_);
    app_.perf_panel.open = true;
    arbitrate_docks(app_, before);
    EXPECT_EQ(app_.terminal.console_open, locked);
    EXPECT_TRUE(app_.perf_panel.open);
  }
}

TEST_F(ConsoleDockApp, TheShortcutOpensTheConsoleAndTheLearningCenterGivesWay) {
  app_.learning_center.open = true;
  toggle_console_shortcut(app_);
  EXPECT_TRUE(app_.terminal.console_open);
  EXPECT_FALSE(app_.learning_center.open);
  toggle_console_shortcut(app_);
  EXPECT_FALSE(app_.terminal.console_open);
}

TEST_F(ConsoleDockApp, LayoutsAndATourAreHandedToThePumpWhichSavesAndStartsThem) {
  std::vector<std::string> started;
  // The hook stands in for the real tour start, so the test can count the starts and see which id
  // arrives.
  app_.pump_hooks.start_guided_tour = [&](App&, const std::string& id) { started.push_back(id); };
  LearningDock& l = app_.learning_center;
  l.fab_pos = Point{300, 400};
  l.attach_fraction = 0.6f;
  l.requested_attached = false;
  ASSERT_TRUE(apply_pending_attach_changes(app_));
  l.pending_tour = "memory-basics";
  app_.terminal.pending_fab_pos = FabPos{10, 20};
  EXPECT_TRUE(queue_dock_layouts(app_));
  // The first call takes the pending values out, so a second one in a later frame would not write
  // the layout or start the tour again.
  EXPECT_FALSE(queue_dock_layouts(app_)) << "each is handed once";
  // The values handed over reach the settings and the tour hook here, so the checks follow this
  // call.
  apply_dock_requests(app_);
  EXPECT_FALSE(settings()->learning_attached);
  EXPECT_FLOAT_EQ(settings()->learning_dock_anchor_y, 0.6f);
  EXPECT_EQ(settings()->learning_fab_pos, (FabPos{300, 400}));
  EXPECT_EQ(settings()->terminal_fab_pos, (FabPos{10, 20}));
  EXPECT_EQ(started, std::vector<std::string>{"memory-basics"});
}

// The debug panel's layout is read from the settings, and a presentation
// its Dock button asks for is applied once, opens it and reaches the
// settings through the pump; its button's place only when it now floats.
TEST_F(ConsoleDockApp, TheDebugPanelsPresentationChangeIsAppliedOnceAndWrittenBack) {
  Settings stored;
  stored.debug_attached = true;
  stored.debug_dock_anchor_y = std::numeric_limits<float>::quiet_NaN();
  // One coordinate that is not finite drops the whole place, though the 5 beside it is usable. The
  // NaN anchor falls back to 0.55 instead, and 2.0 further down is cut to 0.95.
  stored.debug_fab_pos = FabPos{std::numeric_limits<float>::infinity(), 5};
  const DebugDock fresh = build_debug_dock(stored);
  EXPECT_TRUE(fresh.attached);
  EXPECT_FLOAT_EQ(fresh.attach_fraction, 0.55f);
  EXPECT_FALSE(fresh.fab_pos) << "a place that is not finite is dropped";
  stored.debug_dock_anchor_y = 2.0f;
  stored.debug_fab_pos = FabPos{640, 480};
  EXPECT_FLOAT_EQ(build_debug_dock(stored).attach_fraction, 0.95f);

  struct Case {
    bool attached;
    bool requested;
    bool applied;
  };
  for (const Case c : {Case{true, false, true}, Case{false, true, true}, Case{true, true, false}}) {
    // The stored anchor 0.55 differs from the dock's 0.3 and the stored place is empty, so the
    // checks can tell a layout that was written from one that was left alone.
    app_.settings->update([](Settings& s) {
      s.debug_attached = true;
      s.debug_dock_anchor_y = 0.55f;
      s.debug_fab_pos.reset();
    });
    // Built from `stored`, the dock knows the place 640, 480 while the settings do not; only a
    // change to floating may carry it over.
    app_.debug_dock = build_debug_dock(stored);
    app_.debug_dock.attached = c.attached;
    app_.debug_dock.attach_fraction = 0.3f;
    app_.debug_dock.requested_attached = c.requested;
    EXPECT_EQ(apply_pending_attach_changes(app_), c.applied);
    // A request for the presentation the panel already has is used up too, or it would be looked
    // at again in each later pass.
    EXPECT_FALSE(app_.debug_dock.requested_attached) << "taken either way";
    EXPECT_EQ(app_.debug_dock.attached, c.requested);
    EXPECT_EQ(app_.debug_dock.open, c.applied);
    EXPECT_EQ(queue_dock_layouts(app_), c.applied);
    apply_dock_requests(app_);
    EXPECT_EQ(settings()->debug_attached, c.applied ? c.requested : true);
    EXPECT_FLOAT_EQ(settings()->debug_dock_anchor_y, c.applied ? 0.3f : 0.55f);
    const bool floats = c.applied && !c.requested;
    EXPECT_EQ(settings()->debug_fab_pos, floats ? std::optional<FabPos>(FabPos{640, 480}) : std::nullopt);
  }
}

TEST_F(ConsoleDockApp, AnExtensionToolsQueuedPlacementIsAppliedAtTheStartOfTheNextPass) {
  ExtDockableState undock;
  undock.extension_id = "kit";
  undock.view_id = "radar";
  undock.pending_placement = ExtDockPlacement::Detached;
  ExtDockableState same = undock;
  same.view_id = "same";
  same.pending_placement = ExtDockPlacement::Attached;
  app_.extension_dockables = {undock, same};
  ASSERT_TRUE(apply_pending_attach_changes(app_));
  EXPECT_FALSE(app_.extension_dockables[0].attached);
  EXPECT_TRUE(app_.extension_dockables[0].open);
  EXPECT_FALSE(app_.extension_dockables[1].open) << "already attached: nothing changes";
  EXPECT_FALSE(app_.extension_dockables[1].pending_placement);
  EXPECT_FALSE(apply_pending_attach_changes(app_)) << "applied once";
  EXPECT_FALSE(queue_dock_layouts(app_)) << "an extension tool's layout is never written";
}

TEST_F(ConsoleDockApp, TheDockablesPopperSitsBesideItsHandleOnScreen) {
  const Rect handle{kSeam.x0 - 27, 1000 - 20, kSeam.x0 + 1, 1000 + 20};
  EXPECT_FLOAT_EQ(dockables_handle_centre_y(kSeam), 1010.0f);
  const Rect popper = dockables_popper_rect(kScreen, kSeam, handle);
  EXPECT_FLOAT_EQ(popper.width(), 260.0f);
  EXPECT_FLOAT_EQ(popper.x1, handle.x0 - 10);
  EXPECT_LE(popper.y1, kScreen.y1 - 8);
  // With the handle centred at 1000, a popper 320 high would start at 1000 - 230.4 = 769.6 and end
  // at 1089.6, past the limit of 1072, so it has to be moved up.
  const Rect taller = dockables_popper_rect(kScreen, kSeam, handle, 320);
  EXPECT_LE(taller.y1, kScreen.y1 - 8);
  const Rect mid{kSeam.x0 - 27, 500, kSeam.x0 + 1, 540};
  // The popper hangs on its handle at 0.72 of its height, like the docked console: 0.72 * 192 =
  // 138.24 above the handle's centre at 520.
  EXPECT_NEAR(dockables_popper_rect(kScreen, kSeam, mid).y0, 520 - 138.24f, 0.01f);
}

// The Learning Center's filter over the built-in tours.
std::vector<std::string> listed(const std::vector<LearningTourCard>& cards, std::string_view query) {
  std::vector<std::string> ids;
  for (const LearningTourCard* c : filter_learning_tours(cards, query)) ids.push_back(c->id);
  return ids;
}

TEST(LearningTours, TheSearchMatchesTitlesCategoriesAndBlurbsInTableOrder) {
  const std::vector<LearningTourCard> cards = learning_tour_cards();
  ASSERT_EQ(cards.size(), 3u);
  // Blanks around the query and its case are ignored.
  EXPECT_EQ(listed(cards, "  BRAIN "), std::vector<std::string>{"memory-basics"});
  EXPECT_EQ(listed(cards, "Setup"), std::vector<std::string>{"connect-model"});
  EXPECT_EQ(listed(cards, "agent"),
            (std::vector<std::string>{"connect-model", "find-your-way", "memory-basics"}));
  EXPECT_EQ(listed(cards, "find-your"), std::vector<std::string>{"find-your-way"});
  EXPECT_TRUE(listed(cards, "zzz").empty());
  EXPECT_EQ(listed(cards, "").size(), 3u);
}

TEST(LearningTours, EachRunOfACategoryGetsOneHeading) {
  const std::vector<LearningTourCard> cards = learning_tour_cards();
  // The filter's list of pointers is gone after this statement, but the rows still point at the
  // tours, so `cards` must outlive them.
  const std::vector<LearningListRow> rows = learning_list_rows(filter_learning_tours(cards, ""));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].heading, "SETUP");
  EXPECT_EQ(rows[0].card->title, "Connect a model");
  EXPECT_EQ(rows[1].heading, "BASICS");
  // The second tour in a run of BASICS carries no heading, so the list does not repeat it.
  EXPECT_FALSE(rows[2].heading);
  EXPECT_EQ(cards[0].steps, 4u);
  EXPECT_EQ(cards[1].steps, 5u);
}

}  // namespace
}  // namespace mossvane
