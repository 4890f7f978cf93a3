/*
 * Tests the memory tab by drawing it frame by frame through a ViewDriver and then finding or
 * clicking the items it probed, by their labels. Results of background jobs reach the state only
 * when the runner is drained, so the tests mix frames and drains until a condition holds, and draw
 * once more before they look at the items. The MemoryUiView fixture works on a small stored
 * workspace, while the remaining tests build their own state for empty folders, narrow or shifted
 * windows, and single views. Where saving matters, the stored records are read back instead of
 * trusting the state.
 */
#include "memory/memory_ui.hpp"
#include "eventually.hpp"
#include "memory/memory_blocks.hpp"
#include "memory/memory_detail_view.hpp"
#include "memory/remember_form_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "brain/bundle.hpp"
#include "memory/store.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

// Text and summary are the same here, which the detail view test relies on to check that one text
// is not shown twice. The fixed dates keep the records equal from run to run.
MemoryRecord view_memory(std::string id, MemoryKind kind, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = m.summary = std::move(text);
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  m.recall_count = 1;  // not dormant
  return m;
}

// Two active memories and one archived, drawn in a window of fixed size. The members' order
// matters: they are destroyed from the last to the first, so the driver and the runner are gone
// before the temporary folder is.
class MemoryUiView : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_ = tmp_.path();
    std::vector<MemoryRecord> memories;
    memories.push_back(view_memory("lesson1", MemoryKind::Lesson, "Run the linter before committing"));
    // Holds "%s" and "%n" on purpose: any code that used a memory's text as a format string would
    // read arguments that are not there.
    memories.push_back(view_memory("warn1", MemoryKind::Warning, "Never commit %s %n format strings"));
    MemoryRecord archived = view_memory("old1", MemoryKind::Fact, "An archived fact");
    archived.status = MemoryStatus::Archived;
    memories.push_back(archived);
    // Stored before the first frame, so that the tab's first load already finds all three.
    ASSERT_TRUE(save_project_memories(workspace_, memories).has_value());
    draw_ = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // Cards outside the visible band are not built and so not probed; the window has to be tall
      // enough for the cards the tests look for.
      ImGui::SetNextWindowSize(ImVec2(420, 760));
      ImGui::Begin("##memory_tab_window");
      memory_ui(state_, runner_.jobs(), workspace_);
      ImGui::End();
    };
    settle();
  }
  // Frames and logic passes until the lists and the actions are in.
  void settle() {
    (void)driver_.frames_until(
        [&] {
          // Draining comes before the check, so a result that has just arrived counts at once.
          runner_.drain(state_);
          // The first load, a reload asked for by an action, and the action itself must all be
          // over; waiting for one of them alone could return between two steps.
          return state_.loaded_workspace && !state_.reload_pending && !state_.actions_running;
        },
        draw_);
    // The condition may have come true after the last drawing, so one more frame brings the probed
    // items up to date.
    driver_.frame(draw_);
    // The result of the wait is dropped above, so this is where a load that never came shows up. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(state_.loaded_workspace);
  }
  // Reads the store again instead of the tab's state, so it shows what was really saved. An
  // unknown id gives a default record, whose id is empty.
  MemoryRecord stored(const std::string& id) {
    for (MemoryRecord& m : load_project_memories_or_empty(workspace_)) {
      if (m.id == id) return m;
    }
    return {};
  }

  // Counts exact matches, so a text saved twice is told apart from one saved once.
  int stored_text_count(const std::string& text) {
    int n = 0;
    for (const MemoryRecord& m : load_project_memories_or_empty(workspace_)) n += m.text == text ? 1 : 0;
    return n;
  }

  testing::TempDir tmp_;
  // Gives the tab no root for personal memories, so the counts in these tests depend on nothing
  // outside the temporary folder.
  GlobalBrainRootOverride no_personal_{std::nullopt};
  fs::path workspace_;
  MemoryTabState state_;
  testing::PanelTestJobs<MemoryTabState> runner_;
  ViewDriver driver_;
  ViewDriver::Draw draw_;
};

TEST_F(MemoryUiView, NoFolderShowsOnlyTheNotice) {
  // A fresh state is needed because the fixture's own has already loaded a folder in SetUp.
  MemoryTabState empty;
  driver_.frame([&] {
    ImGui::Begin("##no_folder");
    memory_ui(empty, runner_.jobs(), std::nullopt);
    ImGui::End();
  });
  EXPECT_FALSE(driver_.find("memory search"));
  // The notice must also return before a load is started, not merely hide the list.
  EXPECT_FALSE(empty.loaded_workspace);
}

TEST_F(MemoryUiView, ChipsToolbarAndCardsOfTheActiveMemories) {
  // Three memories are stored, but the archived one is neither counted nor listed while history
  // and advanced are off.
  EXPECT_TRUE(driver_.find("2 memories"));
  EXPECT_TRUE(driver_.find("card lesson1"));
  EXPECT_TRUE(driver_.find("card warn1"));
  EXPECT_FALSE(driver_.find("card old1"));
  ASSERT_TRUE(driver_.click("\xee\x89\xa6 Filter", draw_));
  EXPECT_TRUE(state_.filter_panel_open);
  // A lit kind chip hides its kind when clicked. The rows were worked out before the click, so a
  // further frame is drawn before the card is looked for.
  ASSERT_TRUE(driver_.click("WARNING", draw_));
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("card warn1"));
  // One hidden kind counts as one active filter, and the number takes the place of the word on the
  // chip.
  EXPECT_TRUE(driver_.find("\xee\x89\xa6 1"));
  // Reset is drawn only while a filter is active, so finding it is part of the check.
  ASSERT_TRUE(driver_.click("Reset", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("card warn1"));
  // Advanced lists the archived memory with its Restore button.
  ASSERT_TRUE(driver_.click("Advanced", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("card old1"));
  EXPECT_TRUE(driver_.find("Restore old1"));
  EXPECT_TRUE(driver_.find("Archive lesson1"));
}

TEST_F(MemoryUiView, ACardClickSelectsAndAPinClickDoesNot) {
  // The click lands on the card's own area, not on one of the buttons over it.
  ASSERT_TRUE(driver_.click("card lesson1", draw_));
  EXPECT_EQ(state_.selected_memory_id, "lesson1");
  EXPECT_TRUE(state_.centre.selection_changed);
  EXPECT_TRUE(state_.centre.drawer_open);
  // The centre's drawer shows it: no floating detail window repeats it.
  EXPECT_FALSE(state_.detail_request);

  // The first click set both flags; they are cleared so that anything the pin click set would be
  // noticed.
  state_.centre.selection_changed = state_.centre.drawer_open = false;
  ASSERT_TRUE(driver_.click("Pin warn1", draw_));
  // The earlier selection must survive: a press on a button of another card neither moves nor
  // clears it.
  EXPECT_EQ(state_.selected_memory_id, "lesson1");
  EXPECT_FALSE(state_.centre.drawer_open);
  EXPECT_FALSE(state_.detail_request);
  settle();
  (void)testing::eventually([&] { return stored("warn1").salience != 0; }, [&] { runner_.drain(state_); });
  // Pinning stores a salience of 2. It is read from the store, so the queued action has run and
  // been saved.
  EXPECT_EQ(stored("warn1").salience, 2);
  settle();
  // The button is probed by what a click would do next, so its name changes once the pinned record
  // has been loaded again.
  EXPECT_TRUE(driver_.find("Unpin warn1"));
}

TEST_F(MemoryUiView, RememberSavedThenCancelled) {
  // The form is drawn alone in its own window, with the state and the jobs it shares with the tab.
  const ViewDriver::Draw form = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(460, 400));
    ImGui::Begin("##remember_window");
    draw_remember_form(state_, runner_.jobs(), workspace_);
    ImGui::End();
  };
  // One frame has to pass before the first click, because the driver can only find items that have
  // been drawn.
  driver_.frame(form);
  ASSERT_TRUE(driver_.click("remember text", form));
  driver_.type("Cache the toolchain", form);
  ASSERT_TRUE(driver_.click("Save", form));
  (void)testing::eventually([&] { return !state_.remember.saving && state_.remember.close_requested; },
                            [&] { runner_.drain(state_); });
  EXPECT_TRUE(state_.remember.close_requested);
  // Exactly one copy: the frames drawn while the save was running must not save it again.
  EXPECT_EQ(stored_text_count("Cache the toolchain"), 1);
  EXPECT_TRUE(state_.remember.text.empty());
  // The tab reloads and lists the new memory.
  settle();
  // The two active memories of the fixture and the new one.
  EXPECT_TRUE(driver_.find("3 memories"));

  // Saving left this flag set; without the reset the check after Cancel would pass even if Cancel
  // did nothing.
  state_.remember.close_requested = false;
  driver_.frame(form);
  ASSERT_TRUE(driver_.click("remember text", form));
  driver_.type("half a thought", form);
  ASSERT_TRUE(driver_.click("Cancel", form));
  EXPECT_TRUE(state_.remember.close_requested);
  // Cancel closes the form but keeps the draft, and nothing reaches the store.
  EXPECT_EQ(state_.remember.text, "half a thought");
  EXPECT_EQ(stored_text_count("half a thought"), 0);
}

// Counts the items whose label contains the part, for labels that are known only in part or occur
// several times.
std::size_t probed_containing(const ViewDriver& driver, std::string_view part) {
  std::size_t n = 0;
  for (const ProbedItem& item : driver.items()) n += item.label.find(part) != std::string::npos ? 1 : 0;
  return n;
}

TEST_F(MemoryUiView, AdvancedShowsBrainHealthTiersKnowledgeAndTheTeamRow) {
  // Looked for first in the plain view, so that finding them later is the work of the Advanced
  // button.
  EXPECT_FALSE(driver_.find("Consolidate"));
  EXPECT_FALSE(driver_.find("\xee\x9a\x8e Share to team"));
  // The scorecard is worked out by a job, so the health panel appears some frames after the click.
  ASSERT_TRUE(driver_.click("Advanced", draw_));
  (void)driver_.frames_until(
      [&] {
        runner_.drain(state_);
        return state_.scorecard.has_value();
      },
      draw_);
  ASSERT_TRUE(state_.scorecard);
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("\xee\x8a\xac  Brain health"));
  EXPECT_TRUE(driver_.find(std::to_string(state_.scorecard->counts.working_or_durable) + " working/durable"));
  EXPECT_TRUE(driver_.find("Consolidate"));
  EXPECT_TRUE(driver_.find("What Mossvane knows"));
  // The total takes in all three stored memories, the archived one included.
  EXPECT_TRUE(driver_.find("\u00b7 3 total"));
  EXPECT_TRUE(driver_.find("\xee\x9a\x8e Share to team"));
  EXPECT_TRUE(driver_.find("Preview pinned & outcome-proven"));

  // A health chip narrows the list and brings Clear filters, which clears both.
  const std::string unproven =
      "Unproven (" + std::to_string(state_.scorecard->frequently_recalled_unproven.size()) + ")";
  EXPECT_FALSE(driver_.find("Clear filters"));
  // The label was built from the scorecard's own count, so the test does not depend on how many
  // memories the scorecard puts in this group.
  ASSERT_TRUE(driver_.click(unproven, draw_));
  EXPECT_TRUE(state_.unproven_filter);
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.click("Clear filters", draw_));
  EXPECT_FALSE(state_.unproven_filter);
  EXPECT_FALSE(state_.never_recalled_filter);
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("Clear filters"));

  // The tidy: Consolidate runs it and its line shows under the rows.
  ASSERT_TRUE(driver_.click("Consolidate", draw_));
  // The running flag is up as soon as the click is handled; the result comes later through the
  // runner.
  EXPECT_TRUE(state_.tidy_running);
  (void)driver_.frames_until(
      [&] {
        runner_.drain(state_);
        return state_.last_tidy_result.has_value();
      },
      draw_);
  ASSERT_TRUE(state_.last_tidy_result);
  // The tidy may make the tab load again, so the line is looked for only after that has settled.
  settle();
  EXPECT_TRUE(driver_.find(*state_.last_tidy_result));
}

TEST_F(MemoryUiView, TheOutboxCountNamesTheShareButtonOutsideAdvanced) {
  // The count is set by hand and only frames follow, with no drain between, so no job's result
  // lands on top of it.
  state_.outbox_count = 3;
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("\xee\x9a\x8e Share 3 to team"));
  state_.outbox_count = 0;
  driver_.frame(draw_);
  // With an empty outbox and advanced off the whole row is gone, not just the number in its label.
  EXPECT_FALSE(driver_.find("\xee\x9a\x8e Share to team"));
}

TEST_F(MemoryUiView, APreviewListsEightSkippedPromotesTheEligibleAndCloses) {
  // The plan is put together by hand, so the preview is tested without running the job that makes
  // plans.
  TeamPromotionPlan plan;
  plan.eligible.push_back({"lesson1", {TeamPromotionReason::Kind::Pinned, 0}});
  // Eleven skipped entries are more than the preview lists: it names eight and sums up the other
  // 11 - 8 = 3 in one line.
  for (int i = 0; i < 11; ++i) plan.skipped.push_back({"s" + std::to_string(i), "not durable"});
  state_.team_promotion_preview = plan;
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("Team promotion preview"));
  EXPECT_TRUE(driver_.find("lesson1 \u2014 pinned by the operator"));
  EXPECT_EQ(probed_containing(driver_, " skipped \u2014 not durable"), 8u);
  EXPECT_TRUE(driver_.find("3 more skipped"));
  ASSERT_TRUE(driver_.click("Promote locally", draw_));
  // The click hands the action over in the same frame, so the flag is up before anything is
  // drained.
  EXPECT_TRUE(state_.actions_running);
  settle();
  // The preview goes away by itself once the promotion has run; no dismissal is needed.
  EXPECT_FALSE(state_.team_promotion_preview);
  EXPECT_FALSE(driver_.find("Team promotion preview"));

  // Nothing eligible: Promote locally does nothing; Dismiss still closes.
  TeamPromotionPlan none;
  none.skipped.push_back({"warn1", "not durable"});
  state_.team_promotion_preview = none;
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.click("Promote locally", draw_));
  // With nothing eligible no action is started, and the preview stays open until it is dismissed.
  EXPECT_FALSE(state_.actions_running);
  EXPECT_TRUE(state_.team_promotion_preview);
  ASSERT_TRUE(driver_.click("Dismiss", draw_));
  EXPECT_FALSE(state_.team_promotion_preview);
}

TEST(MemoryDetailView, TheBodyShowsTheMemoryOnceAndAsksForTheGraph) {
  ViewDriver driver;
  // The text holds "%s" to check that the heading is drawn as it stands and not used as a format
  // string.
  MemoryRecord m = view_memory("w1", MemoryKind::Warning, "Never %s format a record");
  m.salience = 2;
  m.tags = {"build", "gotcha"};
  const MemoryDetailInputs in = memory_detail_inputs(m);
  EXPECT_EQ(in.title, "Memory / WARNING");
  bool open = true;
  MemoryDetailOutcome out;
  const ViewDriver::Draw draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(520, 400));
    ImGui::Begin("##detail");
    // Each frame overwrites the outcome, so it tells only what happened in the latest one and has
    // to be read right after the click.
    out = draw_memory_detail(in, &open);
    ImGui::End();
  };
  driver.frame(draw);
  EXPECT_TRUE(driver.find("\xee\x93\xa0 WARNING"));
  EXPECT_TRUE(driver.find("pinned"));
  EXPECT_TRUE(driver.find("heading Never %s format a record"));
  // Text and summary are equal here, so the heading shows the text and the body must not repeat
  // it.
  EXPECT_EQ(probed_containing(driver, "text Never"), 0u);  // the same text is shown once
  EXPECT_TRUE(driver.find("tags build / gotcha"));
  EXPECT_FALSE(out.show_in_graph);
  ASSERT_TRUE(driver.click("Show in graph", draw));
  EXPECT_TRUE(out.show_in_graph);

  // Without a summary only the text; without tags no tag line.
  MemoryRecord plain = view_memory("f1", MemoryKind::Fact, "");
  // The helper was given an empty string for both fields, so after this line only the text is
  // filled and the summary stays empty.
  plain.text = "just the text";
  const MemoryDetailInputs bare = memory_detail_inputs(plain);
  const ViewDriver::Draw draw_bare = [&] {
    ImGui::Begin("##detail_bare");
    out = draw_memory_detail(bare, &open);
    ImGui::End();
  };
  driver.frame(draw_bare);
  EXPECT_TRUE(driver.find("text just the text"));
  EXPECT_EQ(probed_containing(driver, "heading "), 0u);
  // A record without tags must not leave an empty tag line behind.
  EXPECT_EQ(probed_containing(driver, "tags "), 0u);
  EXPECT_FALSE(driver.find("pinned"));
}

TEST(MemoryUiEmpty, AFolderWithoutMemoriesOffersTheProjectStartUntilItIsSetUp) {
  testing::TempDir tmp;
  GlobalBrainRootOverride no_personal{std::nullopt};
  MemoryTabState state;
  testing::PanelTestJobs<MemoryTabState> runner;
  ViewDriver driver;
  const fs::path workspace = tmp.path();
  const ViewDriver::Draw draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 600));
    ImGui::Begin("##memory_empty");
    memory_ui(state, runner.jobs(), workspace);
    ImGui::End();
  };
  (void)driver.frames_until(
      [&] {
        runner.drain(state);
        // The offer needs two separate results: the loaded lists, to know that they are empty, and
        // the set-up facts, to choose the hint.
        return state.loaded_workspace && state.project_setup;
      },
      draw);
  driver.frame(draw);
  EXPECT_TRUE(driver.find("No memories in this workspace."));
  EXPECT_TRUE(
      driver.find("This folder is new. Start by telling the agent what you want to build so it can file "
                  "intent and a starter "
                  "AGENTS.md."));
  ASSERT_TRUE(driver.find("Start Project"));
  // The toolbar's compact offer and the empty state's both ask for the start.
  ASSERT_TRUE(driver.click("Start Project", draw));
  EXPECT_TRUE(state.project_start_requested);

  // A folder that holds a project is offered its set-up with the other hint.
  state.project_start_requested = false;
  // A source folder and a manifest make the folder look like an existing project, which changes
  // both the offer and its hint.
  std::filesystem::create_directories(workspace / "src");
  { std::ofstream(workspace / "Cargo.toml") << "[package]\n"; }
  // Moves the folder's modification time three seconds on, so that it differs from the earlier one
  // even where file times are coarse.
  std::filesystem::last_write_time(workspace,
                                   std::filesystem::last_write_time(workspace) + std::chrono::seconds(3));
  // Drawing reads no file: the change shows once the set-up job, asked
  // again after its recheck time, has landed.
  driver.frame(draw);
  EXPECT_TRUE(driver.find("Start Project"));
  // Waits for a label to appear when `present` is true and to disappear when it is false, draining
  // before each look.
  const auto frames_until = [&](const char* label, bool present) {
    return driver.frames_until(
        [&] {
          runner.drain(state);
          return driver.find(label).has_value() == present;
        },
        draw);
  };
  ASSERT_TRUE(frames_until("Initialize Project", true));
  driver.frame(draw);
  EXPECT_TRUE(
      driver.find("Seed how to run it first: install, launch, env, then layers, so agents don't guess."));
  EXPECT_TRUE(driver.find("Initialize Project"));

  // Once set up, only the notice is left.
  std::filesystem::create_directories(initialized_marker_path(workspace).parent_path());
  { std::ofstream(initialized_marker_path(workspace)) << "{\"initialized\":true}\n"; }
  // The marker file is noticed only when the set-up facts are read again, so this waits for the
  // offer to go.
  ASSERT_TRUE(frames_until("Initialize Project", false));
  driver.frame(draw);
  EXPECT_TRUE(driver.find("No memories in this workspace."));
  EXPECT_FALSE(driver.find("Initialize Project"));
  EXPECT_FALSE(driver.find("Start Project"));
}

// At the sidebar's narrowest the tab's toolbar, the empty state's hint and
// the project start offer all end inside it: the offer carries its short
// label there, and its whole one where there is room.
TEST(MemoryUiEmpty, AtTheNarrowestSidebarTheToolbarAndTheOfferEndInsideTheTab) {
  testing::TempDir tmp;
  GlobalBrainRootOverride no_personal{std::nullopt};
  const fs::path workspace = tmp.path();
  std::filesystem::create_directories(workspace / "src");
  { std::ofstream(workspace / "Cargo.toml") << "[package]\n"; }
  const char* hint = "Seed how to run it first: install, launch, env, then layers, so agents don't guess.";
  for (const auto& [width, offer] :
       {std::pair{120.0f, "Initialize"}, std::pair{300.0f, "Initialize Project"}}) {
    // Each width gets a state, runner and driver of its own, so nothing measured or loaded at 120
    // carries over to 300.
    MemoryTabState state;
    testing::PanelTestJobs<MemoryTabState> runner;
    ViewDriver driver;
    const ViewDriver::Draw draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 600));
      // Without a title bar or scrollbar the content's right edge is simply the window's width
      // less its padding.
      ImGui::Begin("##memory_narrow", nullptr, ImGuiWindowFlags_NoDecoration);
      memory_ui(state, runner.jobs(), workspace);
      ImGui::End();
    };
    (void)driver.frames_until(
        [&] {
          runner.drain(state);
          return driver.find(hint).has_value();
        },
        draw);
    driver.frame(draw);
    // With a padding of 8 the limit is 120 - 8 + 0.5 = 112.5; the half point allows for rounding.
    const float right = width - ImGui::GetStyle().WindowPadding.x + 0.5f;
    std::size_t offers = 0;
    for (const ProbedItem& item : driver.items()) {
      if (item.label == offer) ++offers;
      // Only these items are measured: the toolbar's entries, the hint, and the two offers.
      if (item.label == offer || item.label == hint || item.label == "0 memories" || item.label == "Review" ||
          item.label == "Reload memories" || item.label == "Advanced") {
        EXPECT_LE(item.rect.x1, right) << item.label << " runs off a " << width << "-point tab";
      }
    }
    // Counting the offers also catches one that was left out for lack of room, which the edge
    // check alone would miss.
    EXPECT_EQ(offers, 2u) << "the toolbar's offer and the empty state's, as \"" << offer << "\" at " << width;
  }
}

// A sidebar list sits right of the rail, so the window does not start at the
// screen's left: labels must still end inside their cards there, and a
// scope's header sits just above its first card.
TEST(MemoryUiCards, LabelsEndInsideTheCardAndTheHeaderSitsOnItsFirstCard) {
  testing::TempDir tmp;
  GlobalBrainRootOverride no_personal{std::nullopt};
  const fs::path workspace = tmp.path();
  MemoryRecord m = view_memory("long1", MemoryKind::Fact,
                               "First-open scan captured how this repo is configured, built, and launched, "
                               "and which commands the agents should run before they change anything.");
  // Five tags joined on one line are far wider than the card, so the tag line has to be cut, as
  // the long summary has to be.
  m.tags = {"project-bootstrap", "setup", "onboarding", "auto-generated", "first-open"};
  ASSERT_TRUE(save_project_memories(workspace, {m}).has_value());
  MemoryTabState state;
  testing::PanelTestJobs<MemoryTabState> runner;
  ViewDriver driver;
  // The six cases share one state. The load happens in the first, and the later ones only draw the
  // same record with another width or mode.
  for (const auto& [advanced, list_width] :
       {std::pair{false, 300.0f}, {true, 300.0f}, {false, 170.0f}, {true, 170.0f}, {false, 120.0f},
        {true, 120.0f}}) {
    state.advanced = advanced;
    const ViewDriver::Draw draw = [&] {
      // A window at 300 tells screen positions from window positions: code that mixes the two is
      // off by 300 here, while at 0 the mistake would not show.
      ImGui::SetNextWindowPos(ImVec2(300, 40));
      ImGui::SetNextWindowSize(ImVec2(list_width, 600));
      ImGui::Begin("##memory_offset", nullptr, ImGuiWindowFlags_NoDecoration);
      memory_ui(state, runner.jobs(), workspace);
      ImGui::End();
    };
    (void)driver.frames_until(
        [&] {
          runner.drain(state);
          return state.loaded_workspace.has_value();
        },
        draw);
    // The mode and the width have just changed, so two frames are drawn before anything is
    // measured.
    driver.frames(2, draw);
    const auto card = driver.find("card long1");
    const auto summary = driver.find("summary long1");
    const auto tags = driver.find("tags long1");
    const auto header = driver.find("header Project");
    ASSERT_TRUE(card && summary && tags && header) << "advanced " << advanced;
    // The card's content ends 8 inside its edge; asking for 6 leaves 2 for rounding.
    EXPECT_LE(summary->rect.x1, card->rect.x1 - 6.0f) << "advanced " << advanced;
    EXPECT_LE(tags->rect.x1, card->rect.x1 - 6.0f) << "advanced " << advanced;
    // The card's height is fixed, so the tag line, one of the last on it, shows whether the lines
    // still fit.
    EXPECT_LE(tags->rect.y1, card->rect.y1) << "advanced " << advanced;
    EXPECT_GE(card->rect.y0, header->rect.y1) << "advanced " << advanced;
    // The header text starts 4 down in a slot of one line plus 8, which leaves 4 between it and
    // the card. Giving the header a full card's slot would go well past 12.
    EXPECT_LT(card->rect.y0 - header->rect.y1, 12.0f) << "advanced " << advanced;
    // The strength stands left of the card's buttons, or, with no room
    // beside them, is left out; it is never drawn under them.
    const auto pin = driver.find("Pin long1");
    ASSERT_TRUE(pin);
    const auto strength = driver.find("strength long1");
    // Beside the one pin button of a 300-point sidebar there is room.
    if (list_width >= 300.0f && !advanced) {
      EXPECT_TRUE(strength);
    }
    // The memory is active, so in advanced mode Archive stands left of the pin and marks where the
    // labels must end.
    const float buttons_left = advanced ? driver.find("Archive long1")->rect.x0 : pin->rect.x0;
    if (strength) {
      EXPECT_LE(strength->rect.x1, buttons_left) << "advanced " << advanced << " width " << list_width;
    }
    // The kind is cut short of the buttons too, or left out where the
    // buttons fill the row (two of them on a 120-point card).
    const auto kind = driver.find("kind long1");
    // With a window padding of 8, a width of 120 leaves a card of 92. Two buttons then start at 92
    // - 8 - 24 - 64 = -4, left of where the kind would begin, while at 170 they start at 46.
    if (!advanced || list_width > 120.0f) {
      EXPECT_TRUE(kind) << "advanced " << advanced << " width " << list_width;
    }
    if (kind) {
      EXPECT_LE(kind->rect.x1, buttons_left) << "advanced " << advanced << " width " << list_width;
    }
  }
}

TEST(MaintenanceJobRow, TextsByStatusAndUndoOnlyForAFinishedReversiblePass) {
  // One row of the table: the job's fields, then the expected text and whether Undo is offered.
  struct Case {
    MaintenanceJobKind kind;
    MaintenanceJobStatus status;
    std::optional<std::string> error;
    std::optional<std::string> summary;
    bool undone;
    std::vector<std::string> reversible;
    std::string text;
    bool undo;
  };
  using K = MaintenanceJobKind;
  using S = MaintenanceJobStatus;
  // The rows differ by one thing at a time. An unfinished job with reversible ids gets no Undo,
  // nor does a finished one without any or one already undone. A summary replaces the standard
  // text, after an undo as well.
  const std::vector<Case> cases = {
      {K::AutoTidy, S::Failed, "timeout", std::nullopt, false, {}, "tidy failed (timeout)", false},
      {K::AutoTidy, S::Failed, std::nullopt, std::nullopt, false, {}, "tidy failed", false},
      {K::Distill, S::Pending, std::nullopt, std::nullopt, false, {"a"}, "distill queued", false},
      {K::Consolidate, S::Running, std::nullopt, std::nullopt, false, {"a"}, "consolidate running", false},
      {K::Distill, S::BackedOff, "busy", std::nullopt, false, {}, "distill retry later (busy)", false},
      {K::Consolidate, S::Succeeded, std::nullopt, std::nullopt, false, {"a"}, "consolidate finished", true},
      {K::Consolidate, S::Succeeded, std::nullopt, std::nullopt, false, {}, "consolidate finished", false},
      {K::AutoTidy, S::Succeeded, std::nullopt, "Merged 2.", false, {"a"}, "Merged 2.", true},
      {K::Distill,
       S::Succeeded,
       std::nullopt,
       "Undid distill (0 restored).",
       true,
       {"a"},
       "Undid distill (0 restored).",
       false},
      {K::Distill, S::Succeeded, std::nullopt, std::nullopt, true, {"a"}, "distill undone", false},
  };
  ViewDriver driver;
  for (const Case& c : cases) {
    MaintenanceJob job;
    job.id = "job1";
    job.kind = c.kind;
    job.status = c.status;
    job.error = c.error;
    job.summary = c.summary;
    job.undone = c.undone;
    job.reversible_ids = c.reversible;
    EXPECT_EQ(maintenance_job_text(job), c.text);
    // New for each case, so an action queued by an earlier row cannot satisfy the count below.
    std::vector<MemoryAction> actions;
    const ViewDriver::Draw draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 120));
      ImGui::Begin("##jobs");
      maintenance_job_row(job, actions);
      ImGui::End();
    };
    driver.frame(draw);
    EXPECT_TRUE(driver.find(c.text)) << c.text;
    // Compared in both directions, so an Undo that should not be there fails as surely as a
    // missing one.
    EXPECT_EQ(driver.find("Undo").has_value(), c.undo) << c.text;
    if (c.undo) {
      ASSERT_TRUE(driver.click("Undo", draw));
      // A click takes more than a single drawn frame to press and release, yet it must queue its
      // action just once.
      ASSERT_EQ(actions.size(), 1u);
      ASSERT_TRUE(std::holds_alternative<memory_action::UndoMaintenance>(actions[0]));
      // The action names the job and not the reversible ids the job holds.
      EXPECT_EQ(std::get<memory_action::UndoMaintenance>(actions[0]).job_id, "job1");
    }
  }
}

// In a narrow tab a long maintenance line wraps inside it, and Undo goes
// below the line rather than over it.
TEST(MaintenanceJobRow, ALongLineWrapsAndUndoStaysOffIt) {
  MaintenanceJob job;
  job.id = "job1";
  job.kind = MaintenanceJobKind::AutoTidy;
  job.status = MaintenanceJobStatus::Succeeded;
  // Long enough to wrap at 130, while at 420 it fits on one line with room beside it.
  job.summary = "Tidy archived 3 stale notes and merged 2 duplicates.";
  job.reversible_ids = {"a"};
  std::vector<MemoryAction> actions;
  ViewDriver driver;
  // The two widths take the two paths of the row: Undo below a wrapped text, and Undo after it on
  // the same line.
  for (const float width : {130.0f, 420.0f}) {
    const ViewDriver::Draw draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 200));
      ImGui::Begin("##jobs_narrow", nullptr, ImGuiWindowFlags_NoDecoration);
      maintenance_job_row(job, actions);
      ImGui::End();
    };
    driver.frames(2, draw);
    const auto line = driver.find(*job.summary);
    const auto undo = driver.find("Undo");
    ASSERT_TRUE(line && undo) << width;
    const float right = width - ImGui::GetStyle().WindowPadding.x + 0.5f;
    EXPECT_LE(line->rect.x1, right) << width;
    EXPECT_LE(undo->rect.x1, right) << width;
    // Standing to the right of the line or below it both count; only an overlap fails.
    const bool apart = undo->rect.x0 >= line->rect.x1 || undo->rect.y0 >= line->rect.y1;
    EXPECT_TRUE(apart) << "Undo covers the line at " << width;
  }
}

}  // namespace
}  // namespace mossvane
