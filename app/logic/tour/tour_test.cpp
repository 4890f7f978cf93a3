// The tour state: agents' words for controls and advance modes, the
// catalogue, and how starting, advancing and ending leave the record the
// window reads at the end of the frame.
#include "tour/tour.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossvane {
namespace {

// The rows cover aliases, mixed case, underscores, surrounding spaces and the dropped prefix. A
// bare "tour-target-" leaves nothing to match, so it gives `None`, just as unknown, empty and
// absent text do.
TEST(TourTarget, AgentsWordsNameTheControls) {
  const std::vector<std::pair<std::optional<std::string>, TourTarget>> rows = {
      {"avatar", TourTarget::ProfileButton},
      {"Profile_Button", TourTarget::ProfileButton},
      {"account-manager-row", TourTarget::ProfileAccountManager},
      {"account-manager", TourTarget::AccountManagerModal},
      {"settings-gear", TourTarget::SettingsButton},
      {"files", TourTarget::SidebarFiles},
      {"memory", TourTarget::SidebarMemory},
      {"Sidebar_Missions", TourTarget::SidebarMissions},
      {"board", TourTarget::SidebarMissions},
      {"scm", TourTarget::SidebarSourceControl},
      {"chat-input", TourTarget::AgentComposer},
      {"tour-target-chat", TourTarget::AgentPanel},
      {"TOUR_TARGET_agent-panel", TourTarget::AgentPanel},
      {" learning ", TourTarget::LearningCenter},
      {"tours", TourTarget::LearningCenter},
      {"tour-target-", TourTarget::None},
      {"sidebar-search", TourTarget::None},
      {"", TourTarget::None},
      {std::nullopt, TourTarget::None},
  };
  for (const auto& [text, target] : rows) {
    // The conversion is spelled out so that an absent word stays absent instead of becoming an
    // empty one. The view borrows the row's string, which outlives the call.
    EXPECT_EQ(parse_tour_target(text ? std::optional<std::string_view>(*text) : std::nullopt), target)
        << text.value_or("(absent)");
  }
  // Values 0 to 10 are all the targets except `None`, so each canonical key must parse back to its
  // own target. A target added after 10 is checked only if this bound is raised too.
  for (std::uint8_t v = 0; v <= 10; ++v) {
    const auto target = static_cast<TourTarget>(v);
    EXPECT_EQ(parse_tour_target(tour_target_key(target)), target) << int(v);
  }
}

// An unrecognised word such as "whenever" falls back to `Next`, which leaves the step passable by
// the card's button.
TEST(TourAdvance, AgentsWordsNameTheModes) {
  const std::vector<std::pair<std::optional<std::string>, TourAdvance>> rows = {
      {"click", TourAdvance::Click},
      {"Target", TourAdvance::Click},
      {"target-click", TourAdvance::Click},
      {"either", TourAdvance::Either},
      {"target-or-next", TourAdvance::Either},
      {"TARGET-OR-NEXT", TourAdvance::Either},
      {"next", TourAdvance::Next},
      {"whenever", TourAdvance::Next},
      {std::nullopt, TourAdvance::Next},
  };
  for (const auto& [word, advance] : rows) {
    EXPECT_EQ(parse_tour_advance(word ? std::optional<std::string_view>(*word) : std::nullopt), advance)
        << word.value_or("(absent)");
  }
}

TEST(GuidedTours, TheCatalogueHoldsThreeToursInOrder) {
  const std::vector<GuidedTour>& tours = guided_tours();
  // Fatal on failure, because the lines below index into the three entries.
  ASSERT_EQ(tours.size(), 3u);
  EXPECT_EQ(tours[0].id, "connect-model");
  EXPECT_EQ(tours[0].steps.size(), 4u);
  EXPECT_EQ(tours[1].title, "Find your way around");
  EXPECT_EQ(tours[1].steps.size(), 5u);
  // The dash is written as its UTF-8 bytes. The space after the last escape matters, since a hex
  // escape would swallow any hex digit following it directly.
  EXPECT_EQ(
      tours[1].steps[4].body,
      "Type here and send. Try: \"What can you help me with in this project?\" \xE2\x80\x94 or open the "
      "Learning Center (L tab) for more tours.");
  EXPECT_EQ(tours[2].steps[1].target, TourTarget::None);
  EXPECT_EQ(tours[0].steps[2].open_view, std::optional<std::string>("account-manager"));
  // Compares addresses: the lookup must return the catalogue's own entry, not a copy, and it
  // matches case exactly.
  EXPECT_EQ(find_guided_tour("memory-basics"), &tours[2]);
  EXPECT_EQ(find_guided_tour("Memory-Basics"), nullptr);
}

TEST(TourState, StartingQueuesTheFirstViewAndClearsTheLastWalkthrough) {
  TourState state;
  // Leftovers of an earlier walkthrough are planted first, so the checks after a successful start
  // prove that they were cleared and not merely never set.
  state.ended = EndedTour{"old", true, true};
  state.target_rects[TourTarget::AgentPanel] = Rect{0, 0, 5, 5};
  state.guide_steps = std::vector<TourStep>{TourStep{}};
  // A refused start must leave a running guide alone, so the id has to be looked up before
  // anything is reset.
  EXPECT_FALSE(start_guided_tour(state, "no-such-tour"));
  EXPECT_TRUE(state.guide_steps);

  ASSERT_TRUE(start_guided_tour(state, "find-your-way"));
  EXPECT_EQ(state.current, std::optional<std::string>("find-your-way"));
  EXPECT_EQ(state.title, "Find your way around");
  EXPECT_FALSE(state.guide_steps);
  EXPECT_FALSE(state.ended);
  EXPECT_TRUE(state.target_rects.empty());
  EXPECT_EQ(state.queued_views, std::vector<std::string>{"files"});
  EXPECT_EQ(current_step_target(state), TourTarget::SidebarFiles);
  EXPECT_EQ(current_step_advance(state), TourAdvance::Next);
  // Nothing has emptied the queue since the start, yet only "missions" is in it: advancing
  // replaces views still waiting instead of adding to them.
  advance_tour(state);
  EXPECT_EQ(state.queued_views, std::vector<std::string>{"missions"});
  advance_tour(state);
  advance_tour(state);
  EXPECT_TRUE(state.queued_views.empty());  // the agent step opens nothing
  // Index 4 is the last of this tour's five steps, so the walkthrough is still running here and
  // only the following advance finishes it.
  advance_tour(state);
  EXPECT_EQ(state.step_index, 4u);
  advance_tour(state);
  EXPECT_FALSE(state.current);
  EXPECT_EQ(state.ended, (EndedTour{"find-your-way", true, true}));
  // With no current step the accessors return their defaults, so callers need not check first
  // whether a walkthrough runs.
  EXPECT_EQ(current_step_target(state), TourTarget::None);
  EXPECT_EQ(current_step_advance(state), TourAdvance::Next);
}

// The two flags of the record vary independently: a skipped catalogue tour leaves completed false
// and catalogue true, a finished guide the reverse. Only a catalogue tour run to its end sets
// both.
TEST(TourState, SkippingAndGuidesLeaveRecordsThatAreNotCatalogueFinishes) {
  TourState state;
  ASSERT_TRUE(start_guided_tour(state, "memory-basics"));
  end_tour(state);
  EXPECT_EQ(state.ended, (EndedTour{"memory-basics", false, true}));
  EXPECT_TRUE(state.title.empty());

  // A guide without steps is refused before the state is touched, so the record of the skipped
  // tour survives.
  EXPECT_FALSE(start_agent_guide(state, "Nothing", {}));
  EXPECT_TRUE(state.ended);  // untouched
  TourStep only;
  only.title = "Look";
  only.open_view = "memory";
  ASSERT_TRUE(start_agent_guide(state, "Tip", {only}));
  EXPECT_EQ(current_step_count(state), 1u);
  // A walkthrough is running, but its steps are in `guide_steps`, so the catalogue accessor finds
  // nothing. Code that must serve both kinds has to use `current_tour_step`.
  EXPECT_EQ(current_builtin_step(state), nullptr);
  EXPECT_EQ(current_tour_step(state)->title, "Look");
  EXPECT_EQ(state.queued_views, std::vector<std::string>{"memory"});
  // The guide has one step, so the first advance already finishes it and drops its steps.
  advance_tour(state);
  EXPECT_EQ(state.ended, (EndedTour{"agent-guide", true, false}));
  EXPECT_FALSE(state.guide_steps);
}

TEST(TourState, TargetsAreRecordedOnlyWhileATourRunsAndOnlyWithArea) {
  TourState state;
  // Dropped, because no walkthrough is running yet; the rectangle must not turn up later as a
  // stale position.
  note_tour_target_rect(state, TourTarget::AgentPanel, Rect{0, 0, 10, 10});
  EXPECT_FALSE(tour_target_rect(state, TourTarget::AgentPanel));
  ASSERT_TRUE(start_guided_tour(state, "connect-model"));
  // Neither of these has an area: the first is 0 high, the second runs from x 5 back to 4 and is
  // -1 wide.
  note_tour_target_rect(state, TourTarget::AgentPanel, Rect{0, 0, 10, 0});
  note_tour_target_rect(state, TourTarget::AgentPanel, Rect{5, 5, 4, 9});
  EXPECT_FALSE(tour_target_rect(state, TourTarget::AgentPanel));
  note_tour_target_rect(state, TourTarget::AgentPanel, Rect{0, 0, 10, 10});
  // A later rectangle replaces the earlier one instead of being merged with it, so the spotlight
  // can follow a control that moves.
  note_tour_target_rect(state, TourTarget::AgentPanel, Rect{1, 1, 10, 10});
  EXPECT_EQ(tour_target_rect(state, TourTarget::AgentPanel), (Rect{1, 1, 10, 10}));
}

// Unlike the agents' words for controls, view names get no case folding and no swapping of "_" for
// "-", so "Files" and "source_control" are both refused.
TEST(NamedViews, ExactLowerCaseNamesOnly) {
  EXPECT_EQ(parse_view_name("source-control"), NamedView::SourceControl);
  EXPECT_EQ(parse_view_name("learning-center"), NamedView::LearningCenter);
  EXPECT_EQ(parse_view_name("account-manager"), NamedView::AccountManager);
  EXPECT_EQ(parse_view_name("Files"), std::nullopt);
  EXPECT_EQ(parse_view_name("source_control"), std::nullopt);
  EXPECT_EQ(parse_view_name("terminal"), std::nullopt);
}

}  // namespace
}  // namespace mossvane
