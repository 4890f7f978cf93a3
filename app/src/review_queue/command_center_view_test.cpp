// The Agent Command Center's body and its Traffic details through the view
// driver, from panel state as runs leave it: the summary pills, the session
// cards with initials and model, the workers, the merge-back queue and the
// campaign's readiness from the board's missions, "Clear notes", and the
// working notes read when the window appears.
#include "review_queue/command_center_view.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/panel_updates.hpp"
#include "hub/command_center_view.hpp"
#include "memory/agent_notes.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

// A quest in campaign "cmp_live", the id the campaign test makes active. The status stays at its
// default unless the test sets it.
Quest mission(std::string id, std::string name, std::vector<std::string> deps = {}) {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  q.campaign_id = "cmp_live";
  q.depends_on = std::move(deps);
  return q;
}

// Holds the panel and board state that the views read. The draw functions capture `this`, so a
// test changes a member between frames and the next frame shows it, as in the running program.
class CommandCenterBodyView : public ::testing::Test {
 protected:
  void TearDown() override {
    // The runtime can be null when a test started no job. It is shut down here, ahead of the
    // destruction of the panel and the temporary directory.
    if (panel_.runtime) panel_.runtime->shutdown();
  }
  // The body struct is filled anew inside the lambda, so reassigning `workspace_` or `items_`
  // takes effect on the next frame without building a new draw function.
  testing::ViewDriver::Draw body() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(640, 900));
      ImGui::Begin("agent_traffic_cockpit", nullptr, ImGuiWindowFlags_NoDecoration);
      CommandCenterBody b;
      b.open = &open_;
      b.drag = &drag_;
      b.panel = &panel_;
      b.workspace = workspace_;
      b.window_height = 900;
      b.missions = &missions_;
      b.items = &items_;
      b.avatars = &avatars_;
      show_command_center(b, gui_.gui());
      ImGui::End();
    };
  }
  // Draws the details on their own, without the session list's opening animation, at a fixed width
  // of 600 and with a fresh snapshot per frame.
  testing::ViewDriver::Draw details(bool workspace = true) {
    // `workspace` is captured by value because the lambda runs after this function has returned.
    return [this, workspace] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(640, 1400));
      ImGui::Begin("details", nullptr, ImGuiWindowFlags_NoDecoration);
      show_traffic_details(panel_, snapshot_agent_traffic(panel_), 600, rgb(255, 180, 84), &missions_,
                           workspace);
      ImGui::End();
    };
  }

  // Taller than both windows drawn here, 900 and 1400, so neither reaches past the display.
  testing::ViewDriver driver_{ImVec2(800, 1500)};
  testing::TestGui gui_;
  testing::TempDir dir_;
  AgentPanel panel_;
  std::vector<Quest> missions_;
  std::vector<AttentionItem> items_;
  CardAvatars avatars_;
  // Initialised from `dir_`, so it has to stay declared after it: members are initialised in
  // declaration order.
  std::optional<std::filesystem::path> workspace_ = dir_.path();
  bool open_ = true;
  std::array<float, 2> drag_{};
};

TEST_F(CommandCenterBodyView, PillsAndCardsOfTheSessions) {
  Agent agent;
  agent.id = "agt_ab";
  agent.display_name = "ab";
  agent.agent_class = AgentClass::Auditor;
  panel_.session.pinned_agent = agent;
  panel_.session.model_label = std::string(40, 'm');
  panel_.background_sessions.emplace_back();
  panel_.background_sessions.back().running = true;
  // A default agent apart from its name, which lets the test see the default role on the second
  // card.
  panel_.background_sessions.back().pinned_agent = Agent{};
  panel_.background_sessions.back().pinned_agent->display_name = "xyz";
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Pill main-tree writer"));
  EXPECT_TRUE(driver_.find("Pill 1/1 active")) << "the running background chat writes the main tree";
  EXPECT_TRUE(driver_.find("Pill 0 pending merges"));
  // A count of zero leaves this pill out, unlike the pending merges above, which are shown even at
  // 0. The pill appears at the end of the test, once there is one ask.
  EXPECT_FALSE(driver_.find("Pill 0 need you"));
  // A one-word name gives its first two letters in capitals: "ab" becomes AB and "xyz" becomes XY.
  EXPECT_TRUE(driver_.find("Initials AB"));
  EXPECT_TRUE(driver_.find("Initials XY"));
  EXPECT_TRUE(driver_.find("Pill Auditor")) << "the pinned agent's role";
  EXPECT_TRUE(driver_.find("Pill Engineer")) << "a default agent is an engineer";
  // Of the 40 characters 17 remain, 6 before the mark in the middle and 11 after it.
  EXPECT_TRUE(driver_.find("Pill " + std::string(6, 'm') + "\xE2\x80\xA6" + std::string(11, 'm')));
  EXPECT_TRUE(driver_.find("Working notes (collapsed)"));

  // An agent with a picture shows it instead of the initials.
  static int picture = 0;
  // The address of a static int stands in for a texture. Nothing needs to be loaded, because the
  // loop below merely looks for this same id among the draw commands.
  avatars_["agt_ab"] = TextureRef{reinterpret_cast<std::uintptr_t>(&picture), 64, 64};
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Avatar ab"));
  EXPECT_FALSE(driver_.find("Initials AB"));
  bool textured = false;
  const ImDrawData* data = ImGui::GetDrawData();
  // The probe label proves that the picture branch ran, not that an image was drawn, so the draw
  // commands are searched. All lists are walked because the scroll child draws into its own.
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer)
      textured = textured || cmd.TextureId == static_cast<ImTextureID>(&picture);
  EXPECT_TRUE(textured);

  AttentionItem ask;
  ask.kind = AttentionKind::Ask;
  items_ = {ask};
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Pill 1 need you"));
}

TEST_F(CommandCenterBodyView, TheNotesFileIsReadWhenTheWindowAppearsAndShownUnderItsHeader) {
  // Written before the first frame, since that is the frame in which the window appears and the
  // read is requested.
  ASSERT_TRUE(set_agent_notes(dir_.path(), "- chip wired\n- queue next"));
  driver_.frame(body());
  // The section starts collapsed and has to be opened before its text is drawn.
  ASSERT_TRUE(driver_.click("Working notes (collapsed)", body()));
  // The file is read by a job, so the number of frames it takes is not fixed. Draining the updates
  // between frames is what brings the finished text into the panel.
  const bool shown = driver_.frames_until(
      [&] {
        (void)drain_panel_updates(panel_, gui_.gui());
        return driver_.find("Notes: - chip wired\n- queue next").has_value();
      },
      body());
  EXPECT_TRUE(shown);
  // Notes cleared by the agent read as none yet.
  panel_.working_notes[dir_.path()].text.clear();
  // The entry stays in the map with empty text and the window is no longer appearing, so no new
  // read is requested and the file's text does not come back.
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("No working notes yet."));

  // Another workspace opened while the window is up has its own notes read.
  testing::TempDir other;
  ASSERT_TRUE(set_agent_notes(other.path(), "other project"));
  workspace_ = other.path();
  // The window is already up, so it is the missing map entry for the new path that triggers this
  // second read.
  EXPECT_TRUE(driver_.frames_until(
      [&] {
        (void)drain_panel_updates(panel_, gui_.gui());
        return driver_.find("Notes: other project").has_value();
      },
      body()));
}

TEST_F(CommandCenterBodyView, TheTrafficDetailsBodyGrowsOpenAndShrinksShut) {
  // The share shown moves a tenth of a second's worth a frame, both ways, and stays within 0 and 1.
  const struct {
    float shown;
    bool open;
    float dt;
    // The expected share is `shown` plus or minus dt / 0.1, held within 0 and 1. Closing from 1
    // with dt 0.025 gives 0.75, and closing from 0.1 with dt 0.05 stops at 0. A negative dt moves
    // nothing.
    float after;
  } steps[] = {{0, true, 0.05f, 0.5f}, {0.5f, true, 0.05f, 1}, {1, true, 0.05f, 1}, {1, false, 0.025f, 0.75f},
               {0.1f, false, 0.05f, 0}, {0, false, 0.05f, 0}, {0.5f, true, -1, 0.5f}};
  for (const auto& st : steps) {
    EXPECT_FLOAT_EQ(traffic_details_shown(st.shown, st.open, st.dt), st.after) << st.shown << " " << st.open;
  }

  // The header shows one disclosure arrow, the toolkit's: no caret glyph
  // follows it.
  driver_.list_texts(true);
  driver_.frame(body());
  // Keeps the loop from passing without having checked anything, should the header's text not be
  // listed at all.
  bool header_seen = false;
  for (const ProbedItem& item : driver_.items()) {
    if (!item.text || item.label.find("Traffic details") == std::string::npos) continue;
    header_seen = true;
    EXPECT_EQ(item.label.find("\xEE\x84\xBA"), std::string::npos) << "a caret beside the toggle's arrow";
  }
  EXPECT_TRUE(header_seen);
  driver_.list_texts(false);
  EXPECT_FALSE(driver_.find("Lane Main-tree writer: 0 of 1"));
  ASSERT_TRUE(driver_.click("Traffic details", body()));
  driver_.frame(body());
  // This label exists while the body is partly open, so finding it one frame after the click shows
  // that the opening is gradual.
  const auto moving = driver_.find("Traffic details moving");
  ASSERT_TRUE(moving) << "the body opens over several frames";
  const float part = moving->rect.height();
  driver_.frame(body());
  // The body may already be fully open by this frame, so the height is compared only if it is
  // still moving.
  if (const auto later = driver_.find("Traffic details moving")) {
    EXPECT_GT(later->rect.height(), part);
  }
  // Enough frames to finish the movement; after that the moving label is gone and the gauges can
  // be found.
  driver_.frames(8, body());
  EXPECT_FALSE(driver_.find("Traffic details moving"));
  const auto lane = driver_.find("Lane Main-tree writer: 0 of 1");
  ASSERT_TRUE(lane);
  ASSERT_TRUE(driver_.click("Traffic details", body()));
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Traffic details moving")) << "and closes the same way";
  driver_.frames(8, body());
  EXPECT_FALSE(driver_.find("Traffic details moving"));
  // Once shut, the body is not drawn at all, so its gauges are gone from the probe as well.
  EXPECT_FALSE(driver_.find("Lane Main-tree writer: 0 of 1"));
}

TEST_F(CommandCenterBodyView, TrafficDetailsOfAnIdleFocusedConversation) {
  driver_.frame(details());
  EXPECT_TRUE(driver_.find("Lane Main-tree writer: 0 of 1"));
  // Both cards side by side, each with its count pill and an empty bar.
  EXPECT_TRUE(driver_.find("Gauge pill Main-tree writer: 0/1"));
  EXPECT_TRUE(driver_.find("Gauge bar Main-tree writer: 0%"));
  EXPECT_TRUE(driver_.find("Gauge pill Isolated workers: 0/1"));
  const auto writer = driver_.find("Lane Main-tree writer: 0 of 1");
  const auto workers = driver_.find("Lane Isolated workers: 0 of 1");
  ASSERT_TRUE(writer && workers);
  // Equal top edges, and a left edge beyond the other's right one, together prove that the gauges
  // share a row without overlapping.
  EXPECT_FLOAT_EQ(writer->rect.y0, workers->rect.y0);
  EXPECT_GT(workers->rect.x0, writer->rect.x1);
  // The label joins the state, the mission and the checkout; a session without a worktree is
  // placed in the main tree.
  EXPECT_TRUE(driver_.find("Worker focused idle no claimed mission checkout main tree"));
  EXPECT_TRUE(driver_.find("No queued prompts, isolated workers, or pending merges."));
  EXPECT_TRUE(driver_.find("Pill main-tree serial"));
  EXPECT_FALSE(driver_.find("Recent traffic notes"));

  // The same panel with the workspace flag off: the readiness section gives way to its
  // one-sentence notice.
  driver_.frame(details(false));
  EXPECT_TRUE(driver_.find("No workspace is open, so campaign readiness cannot be inspected."));
}

TEST_F(CommandCenterBodyView, TrafficDetailsOfARunningCampaignAndClearNotes) {
  panel_.worktree_isolation = true;
  panel_.active_campaign = "cmp_live";
  // "Docs" depends on "Schema", which is still running, while "Endpoint" has no dependencies and
  // is held back by capacity alone.
  missions_ = {mission("qst_a", "Schema"), mission("qst_b", "Endpoint"), mission("qst_c", "Docs", {"qst_a"})};
  Quest done = mission("qst_z", "Old");
  // Completed but not yet merged back: this is the mission whose merge is queued below.
  done.status = QuestStatus::Completed;
  missions_.push_back(done);
  panel_.inflight_missions["qst_a"] = 1;
  panel_.background_sessions.emplace_back();
  // The reference stays valid because no further session is added to the vector after this.
  LiveSession& worker = panel_.background_sessions.back();
  worker.seq = 4;
  worker.running = true;
  worker.mission_id = "qst_a";
  worker.mission_title = "Schema";
  worker.worktree = ConversationWorktree{"/tmp/wt/qst_a", "mossvane/qst_a"};
  PendingMerge merge;
  merge.mission_id = "qst_z";
  merge.mission_title = "Old";
  merge.worktree = ConversationWorktree{"/tmp/wt/qst_z", "mossvane/qst_z"};
  merge.repo = "/tmp/wt/integration";
  panel_.merge_queue.push_back(merge);
  panel_.traffic_notes = {"mission Endpoint deferred: isolated worktree slots exhausted"};

  driver_.frame(details());
  // The one worktree slot is taken: the workers' card is full.
  EXPECT_TRUE(driver_.find("Gauge pill Isolated workers: 1/1"));
  EXPECT_TRUE(driver_.find("Gauge bar Isolated workers: 100%"));
  // The doubled word is expected: the probe's own "Worker" prefix is followed by the placement's
  // name, "worker 1".
  EXPECT_TRUE(driver_.find("Worker worker 1 running Schema worktree /tmp/wt/qst_a branch mossvane/qst_a"));
  EXPECT_TRUE(driver_.find("Pending merge-back (FIFO)"));
  EXPECT_TRUE(driver_.find("Pill #1"));
  EXPECT_TRUE(driver_.find("integration: /tmp/wt/integration"));
  EXPECT_TRUE(driver_.find("campaign: cmp_live"));
  EXPECT_TRUE(driver_.find("Readiness Schema running"));
  // Concurrency 1 with one in flight and one merging: no slot left.
  EXPECT_TRUE(driver_.find("Readiness Endpoint waiting capacity"));
  EXPECT_FALSE(driver_.find("Readiness Docs waiting dependency")) << "its dependency is not completed";
  EXPECT_TRUE(driver_.find("Pill worktree isolation on"));
  EXPECT_TRUE(driver_.find("Pill 1 recent deferrals"));
  EXPECT_TRUE(driver_.find("Note mission Endpoint deferred: isolated worktree slots exhausted"));

  // The list is emptied at the end of the frame that sees the click, after the section has been
  // drawn once more. The panel can be checked at once, but the view needs another frame to show
  // the change.
  ASSERT_TRUE(driver_.click("Clear notes", details()));
  EXPECT_TRUE(panel_.traffic_notes.empty());
  driver_.frame(details());
  EXPECT_FALSE(driver_.find("Recent traffic notes"));
  EXPECT_FALSE(driver_.find("Clear notes"));
}

}  // namespace
}  // namespace mossvane
