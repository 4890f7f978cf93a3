/*
 * Checks the rows above the composer, mostly through tables of hand-built quests, jobs and
 * transcripts compared with the expected result. One test runs the whole offers path: it writes
 * missions to a temporary folder, starts the refresh and drains its results before looking at the
 * panel, because the offers land only with the job's update. It also moves the test clock by hand,
 * since a recheck depends on elapsed time.
 */
#include "agent_panel/composer_rows.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/slash_commands.hpp"
#include "base/time.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "temp_dir.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TestGui;

// An unclaimed mission that can be offered as it stands: next_action alone gives it something to
// go on.
Quest open_mission(std::string id, std::string created_at) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.created_at = std::move(created_at);
  q.next_action = "carry on";
  return q;
}

TEST(ResumeCandidates, WhichMissionAnEmptyChatIsOffered) {
  const auto now = std::chrono::system_clock::now();
  const auto claimed = [](Quest q, std::string at) {
    // Once a claim is set, its time replaces created_at as the order key, so this argument decides
    // the rank.
    q.claim = MissionClaim{"other-chat", "", "", std::move(at), "2000-01-01T00:00:00Z"};
    return q;
  };
  const auto in_campaign = [](Quest q) {
    q.campaign_id = "cmp_1";
    return q;
  };
  const auto done = [](Quest q) {
    q.status = QuestStatus::Completed;
    return q;
  };
  const auto bare = [](Quest q) {
    q.next_action.reset();
    return q;
  };
  const auto with_event = [](Quest q) {
    q.next_action.reset();
    q.event_log.push_back({"2026-01-01T00:00:00Z", "checkpoint", "half way", {}});
    return q;
  };
  // In the first case a ranks by its claim of 9 March and b by its creation on 10 March, so b
  // wins; in the second a's claim of 11 March turns that round. The campaign's, the claimed and
  // the done mission each carry the newest date of their case, so a missing filter would show.
  const struct {
    const char* name;
    std::vector<Quest> quests;
    std::optional<std::string> chat_claim;
    std::optional<std::string> offered;
  } cases[] = {
      {"created today beats claimed yesterday",
       {claimed(open_mission("a", "2026-01-01T09:00:00Z"), "2026-03-09T10:00:00Z"),
        open_mission("b", "2026-03-10T08:00:00Z")},
       std::nullopt,
       "b"},
      {"a newer claim beats an older creation",
       {claimed(open_mission("a", "2026-01-01T09:00:00Z"), "2026-03-11T10:00:00Z"),
        open_mission("b", "2026-03-10T08:00:00Z")},
       std::nullopt,
       "a"},
      {"a campaign's mission is never offered",
       {in_campaign(open_mission("a", "2026-03-10T08:00:00Z")), open_mission("b", "2026-01-01T00:00:00Z")},
       std::nullopt,
       "b"},
      {"the mission this chat claimed is never offered",
       {open_mission("a", "2026-03-10T08:00:00Z"), open_mission("b", "2026-01-01T00:00:00Z")},
       "a",
       "b"},
      {"done missions and missions with nothing to go on are left out",
       {done(open_mission("a", "2026-03-10T08:00:00Z")), bare(open_mission("b", "2026-03-09T08:00:00Z"))},
       std::nullopt,
       std::nullopt},
      {"an event is enough to go on",
       {with_event(open_mission("c", "2026-01-01T00:00:00Z"))},
       std::nullopt,
       "c"},
      {"no missions", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Quest> got = pick_resume_mission(c.quests, c.chat_claim, now);
    // This has to stop the test: the check below reads c.offered, which is empty if a mission came
    // back unexpectedly.
    ASSERT_EQ(got.has_value(), c.offered.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->id, *c.offered) << c.name;
    }
  }
}

// The quest store and the claim as the job reads them; the card goes once
// the chat has an entry, and the set-up marker keeps the project card away.
TEST(ResumeCandidates, TheJobReadsTheStoreAndTheRowsFollowTheChat) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  // The first is far newer than the second and would be picked by date alone; it is the one
  // claimed below.
  Quest first = open_mission("qst_11111111-0000-4000-8000-000000000001", now_rfc3339());
  Quest second = open_mission("qst_11111111-0000-4000-8000-000000000002", "2020-01-01T00:00:00Z");
  ASSERT_TRUE(upsert_mission(root, first));
  ASSERT_TRUE(upsert_mission(root, second));
  TestGui gui;
  AgentPanel panel;
  panel.session = new_live_session(1);
  // Claimed under the same session id that the refresh passes as its key, which is how the job
  // finds the chat's own mission.
  ASSERT_TRUE(claim_mission(root, first.id, panel.session.mission_session_id, "", "", 3600, false));

  refresh_composer_offers(panel, gui.gui(), root);
  // read_once turns true only in the update, so waiting for it makes sure the offer and the set-up
  // state are both in the panel.
  ASSERT_TRUE(testing::drain_until(panel, gui, root, [&] { return panel.composer_offers.read_once; }));
  const AgentPanel::ComposerOffers::Resume* offer = resume_offer(panel, root);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->id, second.id) << "the chat's own claim is left out";
  EXPECT_TRUE(project_start_offered(panel, root));
  EXPECT_TRUE(panel.composer_offers.looks_new);

  // Even a blank item hides the offer, as resume_offer asks only whether the transcript is empty
  // and not what it says.
  panel.session.transcript.push_back(TranscriptItem{});
  EXPECT_FALSE(resume_offer(panel, root));
  panel.session.transcript.clear();

  // Set up from the card: the cache keeps the answer for this workspace,
  // even once the marker is gone again.
  initialize_project(panel, gui.gui(), root);
  EXPECT_FALSE(project_start_offered(panel, root));
  fs::remove(initialized_marker_path(root));
  // Within the interval the refresh would return early for the same workspace and conversation,
  // and no job would start.
  gui.clock.advance(kComposerOffersRecheckSeconds + 0.1);
  refresh_composer_offers(panel, gui.gui(), root);
  // read_once is already true from the first pass, so this wait watches reading instead.
  ASSERT_TRUE(testing::drain_until(panel, gui, root, [&] { return !panel.composer_offers.reading; }));
  // The cache already answers for this root, so the recheck didn't ask for the marker and its
  // absence goes unseen.
  EXPECT_FALSE(project_start_offered(panel, root));
}

TEST(CiWatchRow, WatchedRunsOfTheChatsWorkspace) {
  testing::TempDir dir;
  testing::TempDir elsewhere;
  const auto job = [](std::string command, const fs::path& folder, std::uint64_t secs,
                      JobState state = JobState::Running) {
    BackgroundJobSummary j;
    j.command = std::move(command);
    j.workspace_root = folder;
    j.elapsed_secs = secs;
    j.state = state;
    return j;
  };
  // Each case without a text breaks one condition: the folder, the recorded workspace, the state
  // or the command. With two runs the row gives the longer time, 90 seconds as 1m30s.
  const struct {
    const char* name;
    std::vector<BackgroundJobSummary> jobs;
    bool recorded;
    std::optional<std::string> text;
  } cases[] = {
      {"one run",
       {job("gh run watch 12345 --exit-status", dir.path(), 42)},
       true,
       "watching run 12345 \xC2\xB7 42s"},
      {"no id", {job("gh run watch", dir.path(), 5)}, true, "watching run ? \xC2\xB7 5.0s"},
      {"another folder", {job("gh run watch 12345 --exit-status", elsewhere.path(), 42)}, true, std::nullopt},
      {"not yet saved", {job("gh run watch 12345", dir.path(), 42)}, false, std::nullopt},
      {"finished", {job("gh run watch 7", dir.path(), 42, JobState::Exited)}, true, std::nullopt},
      {"another command", {job("gh run list", dir.path(), 42)}, true, std::nullopt},
      {"two runs",
       {job("gh run watch 1", dir.path(), 30), job("gh run watch 2", dir.path(), 90)},
       true,
       "watching 2 runs \xC2\xB7 1m30s"},
  };
  for (const auto& c : cases) {
    const std::optional<fs::path> workspace = c.recorded ? std::optional<fs::path>(dir.path()) : std::nullopt;
    EXPECT_EQ(ci_watch_row_text(watched_ci_runs(c.jobs, workspace)), c.text) << c.name;
  }
}

TEST(CiWatchRow, PopupLinesNameEachRunAndItsJobInTheTablesOrder) {
  testing::TempDir dir;
  std::vector<BackgroundJobSummary> jobs;
  // Neither the ids 7, 3, 9 nor the times rise steadily, so a sorted result would fail. The state
  // isn't set, so the test relies on a new summary starting as Running.
  for (const auto& [id, command, secs] : std::vector<std::tuple<std::uint64_t, std::string, std::uint64_t>>{
           {7, "gh run watch 11 --exit-status", 10}, {3, "gh run watch", 400}, {9, "gh run watch 33", 90}}) {
    BackgroundJobSummary j;
    j.id = id;
    j.command = command;
    j.workspace_root = dir.path();
    j.elapsed_secs = secs;
    jobs.push_back(j);
  }
  const std::vector<CiWatchEntry> runs = watched_ci_runs(jobs, dir.path());
  EXPECT_EQ(runs, (std::vector<CiWatchEntry>{{"11", 7, 10}, {"?", 3, 400}, {"33", 9, 90}}));
  // The longest run is the middle one: 400 seconds make 6m40s.
  EXPECT_EQ(ci_watch_row_text(runs), "watching 3 runs \xC2\xB7 6m40s");
  EXPECT_EQ(ci_watch_count_line(runs.size()), "In progress: 3");
  std::vector<std::string> lines;
  for (const CiWatchEntry& r : runs) lines.push_back(ci_watch_entry_line(r));
  EXPECT_EQ(lines, (std::vector<std::string>{"run 11 \xC2\xB7 10s \xC2\xB7 job 7",
                                             "run ? \xC2\xB7 6m40s \xC2\xB7 job 3",
                                             "run 33 \xC2\xB7 1m30s \xC2\xB7 job 9"}));
  // The stroke swings between 0.3 and 0.75 of the orange.
  EXPECT_NEAR(ci_strip_stroke_factor(0.0), 0.525f, 1e-5);
  // These two times put 2.2 * seconds at a quarter and three quarters of a turn, where the sine is
  // 1 and -1.
  EXPECT_NEAR(ci_strip_stroke_factor((3.14159265358979 / 2) / 2.2), 0.75f, 1e-5);
  EXPECT_NEAR(ci_strip_stroke_factor((3 * 3.14159265358979 / 2) / 2.2), 0.3f, 1e-5);
}

TranscriptItem tool_item(std::string name) {
  TranscriptItem item;
  item.role = TurnRole::Tool;
  TurnTool tool;
  tool.name = std::move(name);
  item.tool = tool;
  return item;
}

TranscriptItem text_item(TurnRole role, std::string text) {
  TranscriptItem item;
  item.role = role;
  item.text = std::move(text);
  return item;
}

TEST(ActivityLine, TheVerbOfTheNewestToolCallAndTheElapsedTime) {
  // The patch case ends with plain text, which the search steps over to reach ApplyPatch. Below
  // one second the time and the button hint are left out, so 0.9 gives just the verb, and -4.0 is
  // raised to zero first.
  const struct {
    const char* name;
    std::vector<TranscriptItem> transcript;
    double elapsed;
    std::string text;
  } cases[] = {
      {"first second, no tool yet", {text_item(TurnRole::User, "go")}, 0.4, "working..."},
      {"patch then text",
       {tool_item("ApplyPatch"), text_item(TurnRole::Assistant, "done patching")},
       12.0,
       "editing... 12s \xC2\xB7 Steer, Queue, or Stop anytime"},
      {"newest call wins",
       {tool_item("Edit"), tool_item("Grep")},
       3.0,
       "searching... 3.0s \xC2\xB7 Steer, Queue, or Stop anytime"},
      {"reading", {tool_item("ReadExternal")}, 0.0, "reading..."},
      {"running", {tool_item("Bash")}, 65.0, "running... 1m05s \xC2\xB7 Steer, Queue, or Stop anytime"},
      {"consulting", {tool_item("MemoryRecall")}, 0.9, "consulting..."},
      {"any other tool", {tool_item("WebFetch")}, 0.5, "working..."},
      {"a clock behind the start counts as zero", {}, -4.0, "working..."},
  };
  for (const auto& c : cases) EXPECT_EQ(activity_line_text(c.transcript, c.elapsed), c.text) << c.name;
}

TEST(AdmissionHint, NamesTheReasonAPromptWouldWaitAndGoesWhenIsolatedSlotsAreFree) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  EXPECT_FALSE(admission_hint_text(panel));
  // Another session running in the main tree is what makes a prompt in this idle chat wait.
  LiveSession writer = new_live_session(2);
  writer.running = true;
  panel.background_sessions.push_back(std::move(writer));
  EXPECT_EQ(
      admission_hint_text(panel),
      "\xEE\x93\xA2 Queued while main-tree writer busy. It will start automatically, or choose Run isolated "
      "(the \xEE\x89\xB8 button) to work now.");
  // The writer is still running; the hint goes because the prompt would now run isolated, in its
  // own worktree.
  panel.session.isolated = true;
  panel.session.worktree = ConversationWorktree{"/tmp/wt", "mossvane/chat-x"};
  EXPECT_FALSE(admission_hint_text(panel));
  // With isolation off again the busy writer would bring the hint back, so its absence comes from
  // the chat's own running flag.
  panel.session.running = true;
  panel.session.isolated = false;
  EXPECT_FALSE(admission_hint_text(panel)) << "no hint while the chat itself runs";
}

}  // namespace
}  // namespace mossvane
