// Campaign ships from the panel and the head of the conductor's frame, with
// real git repositories, real stores and real ship jobs on the panel's
// runtime. Each frame drains (ship results included), then takes the
// conductor's turn, as the panel does.
#include "agent_panel/campaign_ships.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/drain.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "config_sandbox.hpp"
#include "git_repo.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TestGui;
using namespace std::chrono_literals;

// The same ids go into the campaign store, the mission store and the expected messages, so a test
// can compare a whole transcript entry, id included.
constexpr const char* kShipCampaign = "qst_5b1f0000-1111-4222-8333-444444444444";
constexpr const char* kShipMission = "qst_5b1f0000-0000-4000-8000-000000000001";
// The three escaped bytes are the UTF-8 ellipsis. The space after them matters: a hex escape takes
// every hex digit that follows it.
const std::string kShipping =
    "Shipping campaign \"Speed\". The board card shows Shipping\xE2\x80\xA6 until it finishes.";

// Texts come back in transcript order, so comparing the whole vector checks the order and the
// number of entries as well as the wording.
std::vector<std::string> entries(const LiveSession& s, TurnRole role) {
  std::vector<std::string> out;
  for (const TranscriptItem& i : s.transcript) {
    if (i.role == role) out.push_back(i.text);
  }
  return out;
}

class CampaignShips : public ::testing::Test {
 protected:
  // The first commit gives the repository a HEAD whose subject is "start"; a test that expects no
  // ship looks for that subject.
  CampaignShips() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    panel.session.work_root = root();
    panel.session.brain_root = root();
    repo.write("README.md", "readme\n");
    repo.commit_all("start");
  }
  // This body runs before the members are destroyed, so the runtime is shut down while the panel
  // and the repository its jobs use still exist.
  ~CampaignShips() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  fs::path root() const { return repo.path(); }

  // The campaign "Speed" in `state` with its one mission "Step 1".
  void save_campaign(CampaignState state, std::optional<QuestStatus> mission = std::nullopt) {
    Campaign c;
    c.id = kShipCampaign;
    c.title = "Speed";
    c.goal = "Make it fast";
    c.status = state;
    c.created_at = now_rfc3339();
    // A fatal assertion in a helper leaves only the helper, so a caller that must stop as well
    // wraps the call, as `make_finished_campaign` does.
    ASSERT_TRUE(save_campaigns(root(), {c}));
    Quest q;
    q.id = kShipMission;
    q.name = "Step 1";
    q.campaign_id = kShipCampaign;
    // Without a status the mission keeps the default of a new `Quest`.
    if (mission) q.status = *mission;
    q.created_at = now_rfc3339();
    ASSERT_TRUE(upsert_mission(root(), q));
  }
  // A campaign whose one mission is done, with its work left uncommitted.
  void make_finished_campaign(CampaignState state = CampaignState::Planning) {
    ASSERT_NO_FATAL_FAILURE(save_campaign(state, QuestStatus::Completed));
    repo.write("fast.txt", "fast\n");
    // The campaign's run wrote it: the ship commits only the campaign's files.
    ASSERT_TRUE(note_campaign_files(root(), kShipCampaign, {"fast.txt"}).has_value());
  }
  // The program's own commits run no repository hook, so git itself is made
  // to refuse the commit (no author name).
  void refuse_commits() { repo.git({"config", "user.name", ""}); }

  // The drain gets the ship hook, so a finished ship job is applied before the conductor takes its
  // turn in the same frame.
  void frame() {
    AgentDrainHooks hooks;
    hooks.ship_result = [](AgentPanel& p, CampaignShipResult r) {
      return apply_campaign_ship_result(p, std::move(r));
    };
    agent_drain(panel, gui.gui(), root(), hooks);
    conduct_campaigns(panel, root(), gui.gui(), current_model_id(panel));
    // The GUI clock moves on by a pretend 16 ms, while the real sleep gives jobs on other threads
    // time to finish.
    gui.clock.advance(0.016);
    std::this_thread::sleep_for(2ms);
  }
  // At least one frame runs before `done` is asked, so work requested just before the call gets
  // its turn. The limit is real time, not the GUI clock, and running out of it returns false for
  // the caller's assertion to report.
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
    }
    return false;
  }
  void ship(bool hand_to_agent = false) {
    enqueue_campaign_ship(panel, root(), gui.gui(), kShipCampaign, hand_to_agent);
  }
  // Both containers must be empty, since a waiting campaign is in one and a shipping campaign in
  // the other. It is also true after a single frame when nothing was ever queued, so callers check
  // the outcome themselves.
  bool shipped_or_failed() {
    return frames_until([&] { return panel.ships_in_flight.empty() && panel.ship_queue.empty(); });
  }

  testing::ConfigSandbox sandbox;
  testing::GitTestRepo repo;
  AgentPanel panel;
  TestGui gui;
};

// Asking twice during the run must leave one queue entry and one note. Once the run ends, the
// second note is the shipping one, the campaign is Done and HEAD carries the campaign's commit.
TEST_F(CampaignShips, AShipAskedDuringARunIsQueuedOnceAndShipsWhenTheRunEnds) {
  make_finished_campaign();
  panel.session.running = true;
  ship();
  ship();
  EXPECT_EQ(panel.ship_queue.size(), 1u);
  EXPECT_EQ(entries(panel.session, TurnRole::Note), std::vector<std::string>{std::string(kShipQueuedNote)});
  EXPECT_EQ(queued_ship_campaign_ids(panel), std::vector<std::string>{kShipCampaign});
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(panel.ship_queue.size(), 1u) << "nothing ships while the run goes on";
  EXPECT_EQ(find_campaign(root(), kShipCampaign)->status, CampaignState::Planning);

  panel.session.running = false;
  ASSERT_TRUE(shipped_or_failed());
  const std::vector<std::string> notes = entries(panel.session, TurnRole::Note);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1], kShipping);
  EXPECT_EQ(find_campaign(root(), kShipCampaign)->status, CampaignState::Done);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "campaign: Speed\n");
  EXPECT_TRUE(entries(panel.session, TurnRole::Error).empty());
}

// The campaign still exists when the ship is asked and is gone when the queue is released, so the
// error shows that the store is looked up again at that point. Saving an empty list is what
// deletes it.
TEST_F(CampaignShips, AQueuedCampaignDeletedMeanwhileIsReportedGone) {
  make_finished_campaign();
  panel.session.running = true;
  ship();
  ASSERT_TRUE(save_campaigns(root(), {}));
  panel.session.running = false;
  ASSERT_TRUE(shipped_or_failed());
  EXPECT_EQ(entries(panel.session, TurnRole::Error),
            std::vector<std::string>{fmt::format("Campaign `{}` no longer exists.", kShipCampaign)});
}

// `fast.txt` is still uncommitted here, so a ship that went ahead would have something to commit.
// HEAD staying at "start" and an empty transcript show that the request was dropped without a
// word.
TEST_F(CampaignShips, ADoneCampaignIsIgnored) {
  make_finished_campaign(CampaignState::Done);
  ship();
  ASSERT_TRUE(shipped_or_failed());
  EXPECT_TRUE(panel.session.transcript.empty());
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "start\n");
}

TEST_F(CampaignShips, ASuccessDropsTheCardTellsThePhoneAndMarksTheBoard) {
  make_finished_campaign();
  std::vector<std::pair<std::string, std::string>> phone;
  panel.phone_notify.push->set([&](PhoneNotificationKind, const std::string& title, const std::string& body,
                                   bool) { phone.emplace_back(title, body); });
  TranscriptItem card;
  card.role = TurnRole::Summary;
  card.campaign_card = remote_event::CampaignCard{kShipCampaign, "Speed", "Make it fast", 1, "create"};
  panel.session.transcript.push_back(card);
  ship();
  ASSERT_TRUE(shipped_or_failed());
  EXPECT_FALSE(panel.session.transcript.front().campaign_card);
  const std::vector<std::string> said = entries(panel.session, TurnRole::Assistant);
  ASSERT_EQ(said.size(), 1u);
  // Only the start and the end of the sentence are pinned; the text between them is left open.
  EXPECT_TRUE(said[0].starts_with("Campaign \"Speed\" shipped and marked Done. ")) << said[0];
  EXPECT_TRUE(said[0].ends_with(std::string(" (") + kShipCampaign + ")")) << said[0];
  EXPECT_TRUE(panel.board_dirty);
  // The phone message can arrive after the ship has left the in-flight list, so the test keeps
  // draining until it does.
  ASSERT_TRUE(testing::drain_until(panel, gui, root(), [&] { return !phone.empty(); }));
  EXPECT_EQ(phone[0].second, "Speed is now Done.");
  EXPECT_TRUE(phone[0].first.ends_with(" \xE2\x80\x94 campaign shipped")) << phone[0].first;
}

// Both passes share one fixture, so each first clears the transcript, the prompt queue and the
// kickoff left by the other. Saving the campaign again also takes it from ReadyForReview back to
// Planning, ready to be shipped a second time.
TEST_F(CampaignShips, AFailedShipHandedToTheAgentWaitsBehindARunOrBecomesTheKickoff) {
  for (const bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "behind a run" : "idle");
    panel.session.transcript.clear();
    panel.session.queue.clear();
    panel.session.pending_kickoff.reset();
    make_finished_campaign();
    refuse_commits();
    // The session is idle at this point in both passes, so the ship starts at once instead of
    // being queued; `running` is set only afterwards.
    ship(true);
    // A run starts after the ship did; the failure comes back meanwhile.
    panel.session.running = busy;
    ASSERT_TRUE(shipped_or_failed());
    const std::vector<std::string> errors = entries(panel.session, TurnRole::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with(fmt::format("Could not ship campaign \"Speed\" ({}): ", kShipCampaign)))
        << errors[0];
    const std::string display = fmt::format("Ship failed \xE2\x80\x94 campaign `{}`", kShipCampaign);
    if (busy) {
      ASSERT_EQ(panel.session.queue.size(), 1u);
      EXPECT_EQ(panel.session.queue.front().display, display);
      // This is git's own wording for a missing author name, so finding it proves that the real
      // error reaches the agent's prompt.
      EXPECT_NE(panel.session.queue.front().prompt.find("empty ident name"), std::string::npos);
      EXPECT_FALSE(panel.session.pending_kickoff);
    } else {
      // With no run to wait behind, the prompt becomes the next kickoff and the queue stays empty.
      ASSERT_TRUE(panel.session.pending_kickoff);
      EXPECT_EQ(panel.session.pending_kickoff->display, display);
      EXPECT_TRUE(panel.session.queue.empty());
    }
    // A refused commit leaves the campaign short of Done, so it can be shipped again.
    EXPECT_EQ(find_campaign(root(), kShipCampaign)->status, CampaignState::ReadyForReview);
    panel.session.running = false;
    repo.git({"config", "--unset", "user.name"});
  }
}

// ---- the restart resume ---------------------------------------------------------------

class RestartResume : public CampaignShips {
 protected:
  void make_open_campaign() { save_campaign(CampaignState::Running); }
  const std::string admitted =
      "Restart-resume campaign \"Speed\" admitted by traffic control; the conductor will start it on the "
      "next idle tick.";
  // Frames that stop short of the conductor's drive: only the resume is
  // watched, not the mission runs it would start.
  void head_frame() {
    // No ship hook is passed, as these tests never ship anything.
    agent_drain(panel, gui.gui(), root());
    (void)conductor_head(panel, root(), gui.gui());
    gui.clock.advance(0.016);
    std::this_thread::sleep_for(2ms);
  }
};

// The loop waits for the note and for the active campaign, because admission posts the note while
// the hand-over lands later, with the job's update. The ten frames after that would show a second
// note if the campaign were still armed.
TEST_F(RestartResume, TheOpenWorkspacesCampaignStartsOnce) {
  make_open_campaign();
  panel.restart_resume_campaign.emplace(root(), kShipCampaign);
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline &&
         (entries(panel.session, TurnRole::Note).empty() || !panel.active_campaign))
    head_frame();
  EXPECT_EQ(panel.active_campaign, kShipCampaign);
  EXPECT_FALSE(panel.restart_resume_campaign);
  for (int i = 0; i < 10; ++i) head_frame();
  EXPECT_EQ(entries(panel.session, TurnRole::Note), std::vector<std::string>{admitted});
}

// The armed entry pairs a workspace with a campaign id. Here the id exists in the open workspace
// but the path is another one, so after twenty frames it must still be armed, with nothing started
// and nothing said.
TEST_F(RestartResume, ACampaignOfAnotherWorkspaceWaits) {
  make_open_campaign();
  testing::TempDir other;
  panel.restart_resume_campaign.emplace(other.path(), kShipCampaign);
  for (int i = 0; i < 20; ++i) head_frame();
  EXPECT_FALSE(panel.active_campaign);
  EXPECT_TRUE(panel.restart_resume_campaign);
  EXPECT_TRUE(panel.session.transcript.empty());
}

TEST_F(RestartResume, ADeferralKeepsItForALaterFrame) {
  make_open_campaign();
  panel.restart_resume_campaign.emplace(root(), kShipCampaign);
  // A second session running in the same checkout is the writer that holds up admission.
  LiveSession writer = new_live_session(2);
  writer.work_root = root();
  writer.running = true;
  panel.background_sessions.push_back(std::move(writer));
  for (int i = 0; i < 10; ++i) head_frame();
  EXPECT_FALSE(panel.active_campaign);
  EXPECT_TRUE(panel.restart_resume_campaign);
  ASSERT_FALSE(panel.traffic_notes.empty());
  // The deferral is recorded in the traffic notes under the resume's label, not in the transcript,
  // which is why the final check still finds a single note.
  EXPECT_EQ(panel.traffic_notes.back(), "restart-resume campaign deferred: main-tree writer busy");

  // Once the writer stops, the campaign that stayed armed is admitted without being armed again.
  panel.background_sessions.front().running = false;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline &&
         (entries(panel.session, TurnRole::Note).empty() || !panel.active_campaign))
    head_frame();
  EXPECT_EQ(panel.active_campaign, kShipCampaign);
  EXPECT_EQ(entries(panel.session, TurnRole::Note), std::vector<std::string>{admitted});
}

}  // namespace
}  // namespace mossvane
