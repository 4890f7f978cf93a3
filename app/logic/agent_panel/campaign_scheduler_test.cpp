// The campaign conductor frame by frame, with real stores, a real git
// repository and runs served by the scripted model server. Each frame does
// what the agent panel does: drain, start a pending kickoff, then the
// conductor's turn (run admission and, when admitted, `drive_campaigns`).
#include "agent_panel/campaign_scheduler.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent_panel/ask_user.hpp"
#include "agent_panel/campaign_ships.hpp"
#include "agent_panel/campaign_start.hpp"
#include "agent_panel/channel_tabs.hpp"
#include "agent_panel/chat_missions.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/traffic.hpp"
#include "agent_panel/transcript/work_cards.hpp"
#include "base/text_format.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/campaign_display.hpp"
#include "brain/missions.hpp"
#include "config_sandbox.hpp"
#include "fake_gh.hpp"
#include "git/mission_worktrees.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "tools/product/mission_state.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ChatStream;
using testing::ModelTurn;
using testing::TestGui;
using namespace std::chrono_literals;

// One fixed id for every stored campaign lets a test name what is derived from it: the integration
// worktree is looked up as "campaign-" plus this id, and the shipped message is expected to end
// with the id in parentheses.
constexpr const char* kCampaign = "qst_c0ffee00-1111-4222-8333-444444444444";

// The number fills the last place of the id, so mission_id(2) ends in 000000000002. It has to be a
// single digit: 10 would make the last group 13 characters long instead of 12.
std::string mission_id(int n) { return fmt::format("qst_00000000-0000-4000-8000-00000000000{}", n); }

// A reply of plain text that finishes with "stop" calls no tool. A run given just this reply ends
// without completing its mission, which is how the tests produce an unfinished run.
ModelTurn say(const std::string& text) { return ChatStream().text(text).finish("stop").done(); }
// Finishing with "tool_calls" makes the run call the tool and then ask the model again with the
// result. A completing run therefore takes two replies, this one and a closing say("Done."), and
// the request counts below rest on that pair.
ModelTurn complete_call(const std::string& id) {
  return ChatStream()
      .tool_call(0, "call-" + id, "MissionComplete",
                 Json{{"mission_id", id}, {"evidence", {"README.md"}}}.dump())
      .finish("tool_calls")
      .done();
}

// Entries come back in transcript order, so back() on the result is the latest entry of that role,
// although entries of other roles may follow it in the conversation.
std::vector<std::string> texts(const LiveSession& s, TurnRole role) {
  std::vector<std::string> out;
  for (const TranscriptItem& i : s.transcript) {
    if (i.role == role) out.push_back(i.text);
  }
  return out;
}

// Comparing just the beginning lets a test check a message whose tail varies, such as an error
// text or a list of results. It also finds the message anywhere in the transcript, whatever was
// posted after it.
bool has_text(const LiveSession& s, TurnRole role, std::string_view start) {
  for (const std::string& t : texts(s, role)) {
    if (t.starts_with(start)) return true;
  }
  return false;
}

// Returns a value so that it can initialise a fixture member and so run between two others. Commit
// signing is off because a commit must not depend on a key of the machine, and the default branch
// is fixed so that it doesn't follow the machine's git settings.
bool give_git_identity(const testing::ConfigSandbox& sandbox) {
  sandbox.tmp().write("home/.gitconfig",
                      "[user]\n\tname = Mossvane Test\n\temail = test@mossvane.invalid\n"
                      "[init]\n\tdefaultBranch = main\n[commit]\n\tgpgsign = false\n");
  return true;
}

// The fixture joins a panel, a git repository and a scripted model server. A test stores a
// campaign, queues model replies (often from `on_kickoff`, just before a run starts), then turns
// frames until a condition holds and reads the transcript, the stores and the server's requests.
// Replies are queued ahead of the requests they answer, so a test's pushes must follow the order
// in which its runs ask.
class Conductor : public ::testing::Test {
 protected:
  Conductor() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    panel.session.work_root = root();
    panel.session.brain_root = root();
    testing::route_panel_to(panel, server, gui);
    EXPECT_TRUE(testing::keep_roster_copy(panel, gui, root()));
  }
  // The runtime is shut down here, while the fixture's own members still exist. Members are
  // destroyed in reverse order, `gui` before `panel`, so leaving it to the panel's destruction
  // would come after `gui` is gone.
  ~Conductor() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  // The workspace folder that the stores and the frames use. NonGitConductor overrides it with a
  // folder that has no repository, while git steps written as `repo.` keep working on the
  // fixture's repository.
  virtual fs::path root() const { return repo.path(); }

  // A campaign of `count` missions, each after the one before, each with a
  // verification command that passes.
  void make_campaign(int count, CampaignState state = CampaignState::Planning) {
    Campaign c;
    c.id = kCampaign;
    c.title = "Speed";
    c.goal = "Make it fast";
    c.status = state;
    c.created_at = now_rfc3339();
    // The saved list is the whole list, so the campaign made here is the one campaign in the
    // store. An assertion that fails in this function leaves just this function, before the
    // campaign is made active.
    ASSERT_TRUE(save_campaigns(root(), {c}));
    for (int n = 1; n <= count; ++n) {
      Quest q;
      q.id = mission_id(n);
      q.name = fmt::format("Step {}", n);
      q.description = "Do step " + std::to_string(n);
      q.campaign_id = kCampaign;
      // The command `true` always exits with zero, so verification passes and a mission's outcome
      // depends on what its run does.
      q.verification_plan = {{"command", "true"}};
      // Forms a chain: with a count of 2, mission 1 depends on nothing and mission 2 on mission 1,
      // so one mission at a time is ready. Tests that need two ready at once clear this list
      // again.
      if (n > 1) q.depends_on = {mission_id(n - 1)};
      q.created_at = now_rfc3339();
      ASSERT_TRUE(upsert_mission(root(), q));
    }
    // This makes the next frame's conductor turn act on the campaign, so it comes after the stores
    // are filled. Tests that start or announce the campaign by another way reset it afterwards.
    panel.active_campaign = kCampaign;
    // With no mission remembered as dispatched, the first mission counts as a new one. If its id
    // were still here, the conductor would take it for a mission that came back after its run and
    // judge it.
    panel.last_dispatched_mission.reset();
  }

  // One frame of the panel, as its view runs it.
  void frame() {
    AgentDrainHooks hooks;
    // Hands the result of a ship back to the panel during the drain. The tests of agent-owned
    // campaigns need it to reach the message that the campaign was shipped.
    hooks.ship_result = [](AgentPanel& p, CampaignShipResult r) {
      return apply_campaign_ship_result(p, std::move(r));
    };
    // The drain comes first because it applies the update of the conductor's finished job. A
    // kickoff set by that update can then start in this same frame, before the conductor takes its
    // next turn.
    agent_drain(panel, gui.gui(), root(), hooks);
    // A kickoff waits while the foreground conversation is still running. The hook is called
    // before the start, so the replies it pushes are queued before the run's first request, and it
    // can still read `pending_kickoff` and `campaign_run`.
    if (!panel.session.running && panel.session.pending_kickoff) {
      if (on_kickoff) on_kickoff();
      (void)start_pending_kickoff(panel, root(), gui.gui());
    }
    // The conductor's turn follows the kickoff, so it sees the conversation already running. In
    // the other order it would look at a dispatched mission whose run had not begun.
    conduct_campaigns(panel, root(), gui.gui(), current_model_id(panel));
    // The interface clock moves 16 ms a frame, while the thread sleeps for just 2 ms to let
    // workers and the server get on. One second of interface time therefore takes 63 frames,
    // however long these really last.
    gui.clock.advance(0.016);
    std::this_thread::sleep_for(2ms);
  }
  // The limit is real time, not the interface clock. A frame runs before the condition is asked,
  // so even a condition that already holds costs one frame. On a timeout the answer is false and
  // the panel stays as the last frame left it, which the failure messages then print.
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
    }
    return false;
  }
  // Frames until the conductor holds no job and nothing runs.
  bool settle() {
    // The four parts cover the steps between two runs: a job on its way, a kickoff waiting, a run
    // going on and the work after a run's end. Just the foreground conversation is looked at, so a
    // test with a background run waits for that one itself.
    return frames_until([&] {
      return !panel.conductor_job_running && !panel.session.running && !panel.session.pending_kickoff &&
             panel.session.run_end_tickets.empty();
    });
  }
  // Drives the campaign until it is no longer active and everything has
  // settled; on the way its first mission's unfinished run was resumed once.
  void ends_resuming_step_1() {
    // A pause clears the active campaign just as a finish does, so this wait alone doesn't prove
    // success; the callers check the recorded states afterwards. The limit is 60 seconds because
    // several runs follow one another here.
    ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }, 60s))
        << server.requests_to(testing::ScriptedModelServer::kChatPath).size() << " model requests; said: "
        << join_strings(texts(panel.session, TurnRole::Assistant), " | ");
    ASSERT_TRUE(settle());
    // The text is compared up to "(attempt 1/2).", which shows that the unfinished run was counted
    // as the first of two allowed attempts. The escaped bytes are the UTF-8 form of an em dash.
    EXPECT_TRUE(has_text(panel.session, TurnRole::Assistant,
                         "Mission \"Step 1\" didn't finalize its run \xE2\x80\x94 resuming it (attempt 1/2)."))
        << join_strings(texts(panel.session, TurnRole::Assistant), " | ");
  }

  // Members are initialised in the order they stand, and that order matters here: the sandbox
  // gives the home folder, `identity` writes the git settings into it, and the repository made
  // next can rely on them. The server stands before the panel that the constructor routes to it.
  testing::ConfigSandbox sandbox;
  // git reads its identity from the sandbox's home.
  bool identity = give_git_identity(sandbox);
  testing::GitTestRepo repo;
  testing::ScriptedModelServer server;
  AgentPanel panel;
  TestGui gui;
  // Called by `frame` right before a pending kickoff starts, so once for each serial run. Left
  // empty, it is skipped; isolated runs go to background conversations and don't pass through it.
  std::function<void()> on_kickoff;
};

TEST_F(Conductor, SerialRunThatChangesNothingIsContinuedThenPausesTheCampaign) {
  make_campaign(1);
  std::vector<std::pair<std::string, std::string>> phone;
  // Takes title and body of the notifications that ask for attention and lets the other kinds
  // pass, so that the size check below counts pauses alone.
  panel.phone_notify.push->set(
      [&](PhoneNotificationKind kind, const std::string& title, const std::string& body, bool) {
        if (kind == PhoneNotificationKind::Attention) phone.emplace_back(title, body);
      });
  int runs = 0;
  // Each of the runs gets one reply without a tool call. The mission stays unfinished and the
  // workspace stays as it was, and it is this second fact that the second judgement has to notice.
  on_kickoff = [&] {
    ++runs;
    server.push(say("I looked around."));
  };
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  // Three runs are the first one and two continuations. Run 1 ends and is continued as 1/2, run 2
  // ends and is continued as 2/2, and the end of run 3 finds no attempt left and pauses the
  // campaign.
  EXPECT_EQ(runs, 3);
  const std::vector<std::string> said = texts(panel.session, TurnRole::Assistant);
  const auto count = [&](std::string_view start) {
    return std::count_if(said.begin(), said.end(),
                         [&](const std::string& t) { return t.starts_with(start); });
  };
  EXPECT_EQ(count("Mission didn't finish \xE2\x80\x94 continuing it (1/2). Its work so far is intact."), 1);
  EXPECT_EQ(count("Mission didn't finish \xE2\x80\x94 continuing it (2/2). Its work so far is intact."), 1);
  // "Tried 2 time(s)" counts the recorded repair attempts, not the three runs. Just the second
  // entry says "changed nothing", because the first run's end had no baseline to compare with.
  EXPECT_EQ(
      said.back(),
      "Campaign paused \xE2\x80\x94 the mission still isn't finishing. Tried 2 time(s): run 1 ended without "
      "finishing the mission; run 2 ended without finishing the mission and changed nothing. Review it "
      "on the board, then resume.");
  // The first end had no baseline (counted as a change); the second found
  // the workspace as it was.
  const Quest q = find_mission(root(), mission_id(1)).value();
  std::vector<std::vector<std::string>> evidence;
  // Collects the evidence of each repair attempt in the order it was logged. The empty list
  // belongs to run 1, and "no-change" to run 2, whose end found the same fingerprint as before.
  for (const MissionEvent& e : q.event_log) {
    if (e.kind == "repair-attempt") evidence.push_back(e.evidence);
  }
  EXPECT_EQ(evidence, (std::vector<std::vector<std::string>>{{}, {"no-change"}}));
  EXPECT_EQ(q.status, QuestStatus::Active) << "the mission is left for the operator, not blocked";
  // The pause the chat tells is the campaign's recorded state too.
  const Campaign stored = find_campaign(root(), kCampaign).value();
  // The transcript alone would not be enough: the stored campaign must carry the state and the
  // reason too, since the panel no longer holds the campaign as active.
  EXPECT_EQ(stored.status, CampaignState::Paused);
  EXPECT_EQ(stored.paused_reason, "the mission still isn't finishing");
  ASSERT_EQ(phone.size(), 1u);
  EXPECT_EQ(phone[0].second, "A mission isn't finishing on its own.");
  EXPECT_TRUE(phone[0].first.ends_with(" \xE2\x80\x94 campaign needs you")) << phone[0].first;
  // The baseline belongs to the run being judged. Had it outlived the pause, a later run could be
  // compared with a workspace state that is not its own.
  EXPECT_FALSE(panel.mission_run_baseline);
}

// A serial mission would run in the operator's checkout, which holds an
// edit it did not make: nothing is claimed or started until the operator
// answers, and the run is told the checkout and branch it really works on.
TEST_F(Conductor, ADirtyCheckoutIsAskedAboutBeforeTheFirstMissionRunsThere) {
  // A branch other than the default one makes the question, the prompt and the note show whether
  // they name the branch really checked out.
  repo.git({"checkout", "-q", "-b", "feature-x"});
  // The commit before the campaign starts, kept so that the range up to HEAD at the end holds
  // whatever the campaign committed.
  const std::string base = repo.head();
  repo.write("README.md", "the operator's own edit\n");
  make_campaign(2);
  std::vector<std::string> prompts;
  // The prompt is read while the kickoff is still pending, which holds inside this hook. The
  // mission id comes from `campaign_run`, so the same hook serves both missions in turn.
  on_kickoff = [&] {
    prompts.push_back(panel.session.pending_kickoff->prompt);
    server.push(complete_call(panel.session.campaign_run->mission_id));
    server.push(say("Done."));
  };
  ASSERT_TRUE(frames_until([&] { return panel.session.pending_ask.has_value(); }));
  // Twenty more frames give the conductor the chance to go on without an answer. The checks after
  // it would prove little if they were made in the very frame in which the question appeared.
  for (int i = 0; i < 20; ++i) frame();
  const PendingAsk ask = *panel.session.pending_ask;
  EXPECT_EQ(ask.options, (std::vector<std::string>{"Run here", "Run in a worktree", "Cancel"}));
  EXPECT_NE(ask.question.find("main checkout on branch `feature-x`"), std::string::npos) << ask.question;
  EXPECT_NE(ask.question.find("README.md"), std::string::npos) << ask.question;
  EXPECT_FALSE(panel.session.pending_kickoff) << "nothing starts while the question is open";
  EXPECT_FALSE(find_mission(root(), mission_id(1))->claim) << "nothing is claimed before the run starts";
  EXPECT_EQ(server.requests_to(testing::ScriptedModelServer::kChatPath).size(), 0u);

  // Answers as the operator would, with the text of one of the options; the flag beside it stays
  // false in all of these tests. The next frames then read the answer.
  ASSERT_TRUE(apply_ask_user_output(panel.session, AskUserOutput{std::string("Run here"), false}));
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  ASSERT_TRUE(settle());
  // Each mission ran once, and only the first asked.
  ASSERT_EQ(prompts.size(), 2u);
  for (const std::string& prompt : prompts) {
    EXPECT_NE(prompt.find("This is an autonomous run in the operator's main checkout on branch `feature-x`"),
              std::string::npos)
        << prompt;
    EXPECT_EQ(prompt.find("isolated worktree \xE2\x80\x94"), std::string::npos) << prompt;
  }
  EXPECT_EQ(repo.read("README.md"), "the operator's own edit\n");
  // The operator's edit stays theirs: uncommitted, in no campaign commit.
  EXPECT_EQ(repo.git({"status", "--porcelain", "--", ":/", ":(exclude).mossvane"}), " M README.md\n");
  // The empty format drops the commit headers, so just the names of changed files are printed. An
  // empty result means that no commit since `base` touched a file, the operator's edit included.
  EXPECT_EQ(repo.git({"log", "--format=", "--name-only", base + "..HEAD"}), "");
  EXPECT_TRUE(
      has_text(panel.session, TurnRole::Note,
               "\xE2\x86\x92 Campaign mission running in your main checkout on branch feature-x: Step 1"));
  EXPECT_EQ(find_campaign(root(), kCampaign)->status, CampaignState::ReadyForReview);
}

// "Run in a worktree" moves the campaign to worktrees of its own: a mission
// run there that ends unfinished is resumed, and the campaign reaches
// review with the operator's edit left as it was.
TEST_F(Conductor, ACampaignMovedToWorktreesByTheCheckoutQuestionResumesAnUnfinishedRunAndEnds) {
  repo.write("README.md", "the operator's own edit\n");
  make_campaign(2);
  ASSERT_TRUE(frames_until([&] { return panel.session.pending_ask.has_value(); }));
  // Mission 1: a first run that writes a file and ends without completing,
  // then the resumed run that completes it; mission 2 completes at once.
  server.push(ChatStream()
                  .tool_call(0, "call-w", "Write", Json{{"file_path", "notes.md"}, {"content", "notes\n"}}.dump())
                  .finish("tool_calls")
                  .done());
  server.push(say("I wrote the notes."));
  // A run that edited a file is asked once more about a plan before it ends. Without a reply for
  // that request, the completing call meant for the resumed run would be used up here.
  server.push(say("The notes need no plan."));
  server.push(complete_call(mission_id(1)));
  server.push(say("Done."));
  server.push(complete_call(mission_id(2)));
  server.push(say("Done."));
  ASSERT_TRUE(apply_ask_user_output(panel.session, AskUserOutput{std::string("Run in a worktree"), false}));
  ASSERT_NO_FATAL_FAILURE(ends_resuming_step_1());
  // The count is 3 + 2 + 2: the first run of mission 1, its resumed run, and mission 2. Another
  // number would mean an extra run or a reply taken by the wrong one.
  EXPECT_EQ(server.requests_to(testing::ScriptedModelServer::kChatPath).size(), 7u);
  for (int n = 1; n <= 2; ++n) EXPECT_EQ(find_mission(root(), mission_id(n))->status, QuestStatus::Completed);
  EXPECT_EQ(find_campaign(root(), kCampaign)->status, CampaignState::ReadyForReview);
  EXPECT_EQ(repo.read("README.md"), "the operator's own edit\n");
  EXPECT_EQ(repo.git({"status", "--porcelain", "--", ":/", ":(exclude).mossvane"}), " M README.md\n");
  // The campaign's record says where it ran, so the Campaigns list and its
  // ship take the integration branch, not the checkout.
  EXPECT_EQ(find_campaign(root(), kCampaign)->approach, CampaignApproach::Isolated);
  // The ship state is worked out from the stored campaign, not from the panel's switch, which this
  // test leaves untouched. It must agree with the approach that the answer recorded.
  EXPECT_TRUE(campaign_ship_state(root(), kCampaign).isolated);
}

TEST_F(Conductor, CancellingTheCheckoutQuestionPausesTheCampaignInItsRecord) {
  repo.write("README.md", "the operator's own edit\n");
  // The campaign starts as Running so that the Paused state found at the end is a change made by
  // the cancel.
  make_campaign(1, CampaignState::Running);
  ASSERT_TRUE(frames_until([&] { return panel.session.pending_ask.has_value(); }));
  ASSERT_TRUE(apply_ask_user_output(panel.session, AskUserOutput{std::string("Cancel"), false}));
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  // A second wait, because the panel can let go of the campaign before the store shows the pause:
  // store writes run as jobs beside the frames. Reading the record right after the first wait
  // could come too early.
  ASSERT_TRUE(
      frames_until([&] { return find_campaign(root(), kCampaign)->status == CampaignState::Paused; }));
  EXPECT_TRUE(
      has_text(panel.session, TurnRole::Assistant,
               "Campaign paused \xE2\x80\x94 not started: the main checkout holds uncommitted changes"));
  EXPECT_EQ(server.requests_to(testing::ScriptedModelServer::kChatPath).size(), 0u);
  EXPECT_FALSE(find_mission(root(), mission_id(1))->claim);
}

// A resumed campaign finds its own unfinished edit in the checkout beside
// the operator's note: only the note is asked about, and remembered as
// theirs.
TEST_F(Conductor, TheCheckoutQuestionNamesOnlyTheOperatorsFiles) {
  repo.write("calc.py", "the campaign's unfinished edit\n");
  repo.write("notes.txt", "the operator's own\n");
  make_campaign(1, CampaignState::Running);
  // Records calc.py as a file the campaign changed, before the first frame looks at the checkout.
  // Of the two uncommitted files, that leaves notes.txt as the one to ask about.
  ASSERT_TRUE(note_campaign_files(root(), kCampaign, {"calc.py"}).has_value());
  ASSERT_TRUE(frames_until([&] { return panel.session.pending_ask.has_value(); }));
  const PendingAsk ask = *panel.session.pending_ask;
  EXPECT_NE(
      ask.question.find("uncommitted changes of yours: notes.txt. The campaign commits only the files it "
                        "changes; yours stay uncommitted"),
      std::string::npos)
      << ask.question;
  EXPECT_EQ(ask.question.find("calc.py"), std::string::npos) << ask.question;
  // Checked before any answer is given: the operator's files are already remembered while the
  // question is open.
  EXPECT_EQ(load_campaign_checkout(root(), kCampaign).operator_files,
            (std::vector<std::string>{"notes.txt"}));
  ASSERT_TRUE(apply_ask_user_output(panel.session, AskUserOutput{std::string("Cancel"), false}));
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
}

// With only the campaign's own edits in the checkout nothing is asked.
TEST_F(Conductor, TheCampaignsOwnEditsAloneAskNothing) {
  repo.write("calc.py", "the campaign's unfinished edit\n");
  make_campaign(1, CampaignState::Running);
  ASSERT_TRUE(note_campaign_files(root(), kCampaign, {"calc.py"}).has_value());
  bool kicked_off = false;
  on_kickoff = [&] {
    kicked_off = true;
    server.push(complete_call(panel.session.campaign_run->mission_id));
    server.push(say("Done."));
  };
  // Waits for either outcome, so a question that should not appear fails the next check at once
  // instead of letting the wait run into its time limit.
  ASSERT_TRUE(frames_until([&] { return kicked_off || panel.session.pending_ask.has_value(); }));
  EXPECT_TRUE(kicked_off);
  EXPECT_FALSE(panel.session.pending_ask);
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  ASSERT_TRUE(settle());
}

TEST_F(Conductor, SerialRunThatFailedOnItsModelRouteBlocksTheMission) {
  make_campaign(1);
  // Status 401 is a failure of the account or model, which a second run would not cure. The
  // mission is blocked and the campaign paused at once, without the two continuations that an
  // unfinished run gets.
  on_kickoff = [&] {
    server.push(ModelTurn::error(
        401, R"({"error":{"message":"Unauthorized: invalid api key sk-abcdefghijklmnopqrstuvwx"}})"));
  };
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  const std::string paused = texts(panel.session, TurnRole::Assistant).back();
  // The start and the end are compared separately because the text between them comes from the
  // model server's error.
  EXPECT_TRUE(
      paused.starts_with("Campaign paused \xE2\x80\x94 mission run failed and was blocked: the run failed: "))
      << paused;
  EXPECT_TRUE(paused.ends_with(". Connect or fix the account/model, then resume.")) << paused;
  EXPECT_EQ(paused.find("sk-abcdefghijklmnopqrstuvwx"), std::string::npos) << "the key is redacted";
  const Quest q = find_mission(root(), mission_id(1)).value();
  EXPECT_EQ(q.status, QuestStatus::Blocked);
  EXPECT_FALSE(panel.session.last_error) << "the error was taken";
}

TEST_F(Conductor, UnavailableRouteOverrideBlocksBeforeAnyRun) {
  make_campaign(1);
  Quest q = find_mission(root(), mission_id(1)).value();
  // No account of that name is set up for the panel, so the route matches no offered option. The
  // check belongs to the dispatch, which is why the mission is blocked while the server has seen
  // no request.
  q.model_route = "account:nowhere:gpt-x";
  ASSERT_TRUE(upsert_mission(root(), q));
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  EXPECT_EQ(texts(panel.session, TurnRole::Assistant).back(),
            "Campaign paused \xE2\x80\x94 mission model route \"account:nowhere:gpt-x\" is unavailable: the "
            "provider, account, or model is not connected. Connect that route or clear the override.");
  EXPECT_EQ(find_mission(root(), mission_id(1))->status, QuestStatus::Blocked);
  EXPECT_EQ(server.requests_to(testing::ScriptedModelServer::kChatPath).size(), 0u);
}

TEST_F(Conductor, TwoMissionSerialCampaignEndsReadyForReview) {
  repo.git({"checkout", "-q", "-b", "feature-x"});
  make_campaign(2);
  std::vector<std::string> kicked;
  on_kickoff = [&] {
    const std::string id = panel.session.campaign_run->mission_id;
    kicked.push_back(id);
    server.push(complete_call(id));
    server.push(say("Done."));
  };
  std::vector<std::string> phone;
  panel.phone_notify.push->set(
      [&](PhoneNotificationKind kind, const std::string& title, const std::string&, bool) {
        if (kind == PhoneNotificationKind::Attention) phone.push_back(title);
      });
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  ASSERT_TRUE(settle());
  // The order of the kickoffs shows the dependency at work, and two entries show that neither
  // mission was started a second time.
  EXPECT_EQ(kicked, (std::vector<std::string>{mission_id(1), mission_id(2)}));
  for (int n = 1; n <= 2; ++n) EXPECT_EQ(find_mission(root(), mission_id(n))->status, QuestStatus::Completed);
  const std::vector<std::string> said = texts(panel.session, TurnRole::Assistant);
  ASSERT_FALSE(said.empty());
  EXPECT_TRUE(has_text(panel.session, TurnRole::Assistant,
                       "Campaign ready for review \xE2\x80\x94 every mission verified Done. "))
      << said.back();
  // A serial campaign's work lies in the checkout, so the operator is told to commit or finalize
  // it. The isolated mode ends the same announcement with an invitation to merge.
  EXPECT_TRUE(
      said.back().ends_with("Test the changes, then press Commit / finalize on the campaign card or in "
                            "Campaigns when you're satisfied."))
      << said.back();
  // The card follows the message, and the phone is told (no draft PR).
  ASSERT_TRUE(panel.session.transcript.back().campaign_card.has_value());
  const remote_event::CampaignCard card = *panel.session.transcript.back().campaign_card;
  EXPECT_EQ(card.title, "Speed");
  EXPECT_EQ(card.goal, "Make it fast");
  EXPECT_EQ(card.mission_count, 2u);
  EXPECT_EQ(card.kind, "ready_for_review");
  // The card says where the work lies as the Campaigns list does: the
  // branch checked out, never an assumed main.
  EXPECT_EQ(card.placement, "Work lands on: feature-x \u00B7 serial");
  // Serial work is already on the checked-out branch, so shipping it merges nothing, and the ship
  // line names that branch as the place where it lands.
  EXPECT_EQ(card.promote_is_merge, false);
  EXPECT_EQ(campaign_ship_texts(card).ship_line, "Work lands on: feature-x");
  ASSERT_EQ(phone.size(), 1u);
  EXPECT_TRUE(phone[0].ends_with(" \xE2\x80\x94 campaign finished")) << phone[0];
  EXPECT_EQ(find_campaign(root(), kCampaign)->status, CampaignState::ReadyForReview);
}

TEST_F(Conductor, AnAgentOwnedTwoMissionCampaignShipsItselfWithNoClick) {
  make_campaign(2);
  panel.agent_handles_campaigns = true;
  on_kickoff = [&] {
    server.push(complete_call(panel.session.campaign_run->mission_id));
    server.push(say("Done."));
  };
  // An empty queue is not enough to wait for, since a ship leaves the queue while it is still in
  // flight, and both are empty before the campaign finishes. The message that it shipped closes
  // those gaps.
  ASSERT_TRUE(frames_until([&] {
    return !panel.active_campaign && panel.ship_queue.empty() && panel.ships_in_flight.empty() &&
           has_text(panel.session, TurnRole::Assistant, "Campaign \"Speed\" shipped and marked Done.");
  }));
  ASSERT_TRUE(settle());
  const std::vector<Campaign> stored = load_campaigns(root());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].status, CampaignState::Done);
  const std::vector<std::string> said = texts(panel.session, TurnRole::Assistant);
  // The message ends with the campaign's id, which tells campaigns with the same title apart.
  EXPECT_TRUE(said.back().ends_with(std::string(" (") + kCampaign + ")")) << said.back();
  EXPECT_TRUE(texts(panel.session, TurnRole::Error).empty());
  EXPECT_TRUE(panel.board_dirty);
}

TEST_F(Conductor, AMissionWhoseClaimFailsIsNotLaunchedUntilTheClaimHolds) {
  make_campaign(1);
  // Another conversation holds a live claim on the mission.
  ASSERT_TRUE(claim_mission(root(), mission_id(1), "someone-else", "", "", 3600, false));
  // Fifty frames let the claim be tried and refused while the conductor goes on. The refusal must
  // leave no trace of a dispatch: no kickoff, no remembered mission and no model request, just a
  // traffic note.
  for (int i = 0; i < 50; ++i) frame();
  EXPECT_FALSE(panel.session.pending_kickoff);
  EXPECT_FALSE(panel.last_dispatched_mission);
  EXPECT_EQ(server.requests_to(testing::ScriptedModelServer::kChatPath).size(), 0u);
  ASSERT_FALSE(panel.traffic_notes.empty());
  EXPECT_TRUE(panel.traffic_notes.back().starts_with("campaign conductor deferred: mission claim failed"))
      << panel.traffic_notes.back();
  EXPECT_EQ(panel.active_campaign, kCampaign) << "the campaign waits, it is not paused";

  // Once the other claim is gone the mission is dispatched to this one.
  Quest q = find_mission(root(), mission_id(1)).value();
  // Removing the claim in the store stands for the other conversation letting go. Nothing is told
  // to the panel, so the dispatch that follows shows that the conductor tries again by itself.
  q.claim.reset();
  ASSERT_TRUE(upsert_mission(root(), q));
  on_kickoff = [&] { server.push(say("On it.")); };
  ASSERT_TRUE(frames_until([&] { return panel.last_dispatched_mission == mission_id(1); }));
  // The claim must carry the session id of the conversation that runs the mission. A claim under
  // another id would look like a stranger's, as "someone-else" did above.
  EXPECT_EQ(find_mission(root(), mission_id(1))->claim->session_id, panel.session.mission_session_id);
  ASSERT_TRUE(settle());
}

TEST_F(Conductor, ADispatchForAConversationNoLongerInFrontGivesItsClaimBack) {
  make_campaign(1);
  // The job is held until the operator has switched conversations.
  testing::HeldWorker held;
  // Holding the worker keeps the dispatch job from finishing, which gives the test a sure moment
  // between the decision and its update.
  ASSERT_TRUE(held.hold(panel));
  // Calls the conductor directly instead of through `frame`, so that exactly one decision is made
  // and no drain can apply its update before the conversations are switched.
  drive_campaigns(panel, root(), gui.gui(), current_model_id(panel));
  ASSERT_TRUE(panel.conductor_job_running);
  const std::string first_key = panel.session.mission_session_id;
  LiveSession other = new_live_session(2);
  other.work_root = root();
  other.brain_root = root();
  // After the swap `other` holds the conversation the job was started for, and it moves to the
  // background. The panel's foreground is now a conversation the job knows nothing of.
  std::swap(panel.session, other);
  panel.background_sessions.push_back(std::move(other));
  held.release();
  // Drains without giving the conductor a turn. With whole frames it could claim the mission again
  // for the new foreground conversation, and the check that the claim was given back would prove
  // nothing.
  ASSERT_TRUE(testing::drain_until(panel, gui, root(), [&] { return !panel.conductor_job_running; }));
  EXPECT_FALSE(panel.session.pending_kickoff);
  EXPECT_FALSE(panel.background_sessions[0].pending_kickoff);
  EXPECT_FALSE(panel.last_dispatched_mission);
  // Giving the claim back touches the store, so it can come later than the update that was turned
  // down; hence a wait of its own.
  ASSERT_TRUE(testing::drain_until(panel, gui, root(),
                                   [&] { return !find_mission(root(), mission_id(1))->claim.has_value(); }))
      << "the claim of " << first_key << " is given back";
  // The next decision claims it for the conversation in front.
  on_kickoff = [&] { server.push(say("On it.")); };
  ASSERT_TRUE(frames_until([&] { return panel.last_dispatched_mission == mission_id(1); }));
  EXPECT_EQ(find_mission(root(), mission_id(1))->claim->session_id, panel.session.mission_session_id);
  ASSERT_TRUE(settle());
}

// The operator opens another conversation while the serial mission's run
// goes on in the first: that run has not ended, so the conductor neither
// says the mission didn't finish nor counts a repair attempt, in either
// conversation, until it does.
TEST_F(Conductor, ASerialRunGoingOnInAConversationNoLongerInFrontIsNotJudged) {
  make_campaign(2);
  on_kickoff = [&] {
    // The reply pauses for two seconds, which keeps the run open while the test switches
    // conversations and turns frames.
    server.push(ChatStream().text("Working on it").stall(2s).finish("stop").done());
    on_kickoff = nullptr;
  };
  ASSERT_TRUE(
      frames_until([&] { return panel.last_dispatched_mission == mission_id(1) && panel.session.running; }));
  open_new_chat(panel);
  ASSERT_EQ(panel.background_sessions.size(), 1u);
  // At 2 ms or more a frame, 150 frames last at least 0.3 seconds, normally well inside the
  // two-second stall. The check after the loop tells a run that ended early from a conductor that
  // behaved.
  for (int i = 0; i < 150 && panel.background_sessions[0].running; ++i) frame();
  ASSERT_TRUE(panel.background_sessions[0].running) << "the scripted run ended too soon to tell";
  for (const LiveSession* s : {&panel.session, &panel.background_sessions[0]}) {
    EXPECT_FALSE(has_text(*s, TurnRole::Assistant, "Mission didn't finish"));
  }
  const Quest first = find_mission(root(), mission_id(1)).value();
  for (const MissionEvent& e : first.event_log)
    EXPECT_EQ(e.summary.find("ended without finishing"), std::string::npos) << e.summary;
  // The test is about the time before the run ends. Letting go of the campaign first keeps the
  // conductor from judging that end, and the wait then sees the run out before the fixture is
  // taken down.
  panel.active_campaign.reset();
  EXPECT_TRUE(frames_until([&] { return !panel.background_sessions[0].running; }));
}

TEST_F(Conductor, AgentOwnedFinishedCampaignShipsItselfOnceNothingRuns) {
  make_campaign(1);
  panel.agent_handles_campaigns = true;
  // Completing the mission in the store leaves nothing to run, so the campaign goes straight to
  // its finish and the test needs no model replies.
  Quest done = find_mission(root(), mission_id(1)).value();
  done.status = QuestStatus::Completed;
  ASSERT_TRUE(upsert_mission(root(), done));
  // The finished campaign waits in the ship queue, which the next quiet
  // frame releases.
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  // The ship may still be queued or may already have left the queue, depending on the frame.
  // Either is right, as long as the campaign is in one of the two places.
  EXPECT_FALSE(panel.ship_queue.empty() && panel.ships_in_flight.empty());
  ASSERT_TRUE(frames_until([&] { return panel.ship_queue.empty() && panel.ships_in_flight.empty(); }));
  EXPECT_TRUE(has_text(panel.session, TurnRole::Note, "Shipping campaign \"Speed\"."));
  EXPECT_TRUE(has_text(panel.session, TurnRole::Assistant, "Campaign \"Speed\" shipped and marked Done."));
  EXPECT_EQ(find_campaign(root(), kCampaign)->status, CampaignState::Done);
}

// ---- isolated mode ---------------------------------------------------------------------

// Two independent missions, isolated mode.
class IsolatedConductor : public Conductor {
 protected:
  // Clears the dependency that `make_campaign` gave mission 2, so both are ready at once, and
  // turns on worktree isolation. Both changes come before the first frame, so the conductor's
  // first decision already sees them.
  void make_two_ready() {
    make_campaign(2);
    Quest q = find_mission(root(), mission_id(2)).value();
    q.depends_on.clear();
    ASSERT_TRUE(upsert_mission(root(), q));
    panel.worktree_isolation = true;
  }
};

TEST_F(IsolatedConductor, OneInFlightWithConcurrencyOneDispatchesNothing) {
  make_two_ready();
  panel.mission_concurrency = 1;
  // The mission counts as in flight by its entry here alone, with no background conversation
  // behind it. With a concurrency of 1 that leaves 1 - 1 = 0 free slots.
  panel.inflight_missions[mission_id(1)] = 7;
  for (int i = 0; i < 100; ++i) frame();
  EXPECT_TRUE(panel.background_sessions.empty());
  EXPECT_EQ(panel.active_campaign, kCampaign);
  // advance_campaign never ran: the campaign was never marked running.
  EXPECT_EQ(find_campaign(root(), kCampaign)->status, CampaignState::Planning);
}

TEST_F(IsolatedConductor, TwoReadyAndOneFreeSlotDispatchOneAndNoteTheOther) {
  make_two_ready();
  panel.mission_concurrency = 2;
  // An isolated chat of the operator already holds one of the two slots.
  LiveSession other = new_live_session(9);
  // Running and having a worktree is what makes this conversation take a slot, although it belongs
  // to no mission. Its folder is not created, as just the occupied slot matters.
  other.running = true;
  other.worktree = ConversationWorktree{root() / "elsewhere", "mossvane/chat"};
  panel.background_sessions.push_back(std::move(other));
  // The mission's run stays open while the test looks.
  server.push(ChatStream().text("Working on it.").hang());
  // Two background conversations are the operator's and the launched one. That fills the 2 slots,
  // so mission 2 has to wait although nothing else holds it back.
  ASSERT_TRUE(frames_until([&] { return panel.background_sessions.size() == 2; }));
  // A reference into the list, valid as long as no conversation is added to it. The checks that
  // use it therefore stand before the next frame.
  const LiveSession& launched = panel.background_sessions.back();
  EXPECT_EQ(launched.mission_id, mission_id(1));
  ASSERT_TRUE(launched.worktree.has_value());
  EXPECT_TRUE(fs::exists(launched.worktree->path));
  EXPECT_TRUE(launched.worktree->branch.starts_with("mossvane/")) << launched.worktree->branch;
  EXPECT_TRUE(launched.isolated);
  EXPECT_EQ(texts(launched, TurnRole::Note).front(),
            "\xE2\x86\x92 Campaign mission running isolated in a worktree: Step 1");
  EXPECT_TRUE(panel.inflight_missions.count(mission_id(1)));
  EXPECT_FALSE(panel.inflight_missions.count(mission_id(2)));
  EXPECT_EQ(panel.traffic_notes.back(), "campaign conductor deferred: isolated worktree slots exhausted");
  // The mission is claimed by the new conversation.
  const Quest q = find_mission(root(), mission_id(1)).value();
  ASSERT_TRUE(q.claim.has_value()) << q.event_log.size() << " " << q.event_log.back().kind << " "
                                   << q.event_log.back().summary;
  EXPECT_EQ(q.claim->session_id, launched.mission_session_id);
  ASSERT_TRUE(frames_until([&] { return !panel.background_sessions.back().running; }));
}

TEST_F(IsolatedConductor, AMissionWhoseClaimFailsIsNotStartedWhileTheOthersRun) {
  make_two_ready();
  panel.mission_concurrency = 2;
  // Another conversation holds a live claim on the first mission.
  ASSERT_TRUE(claim_mission(root(), mission_id(1), "someone-else", "", "", 3600, false));
  // One reply is enough, since just mission 2 can start. It stays open so that the run is still
  // there when the later frames try the claimed mission again.
  server.push(ChatStream().text("Working on it.").hang());
  ASSERT_TRUE(frames_until([&] { return panel.background_sessions.size() == 1; }));
  for (int i = 0; i < 20; ++i) frame();
  ASSERT_EQ(panel.background_sessions.size(), 1u);
  EXPECT_EQ(panel.background_sessions[0].mission_id, mission_id(2));
  EXPECT_FALSE(panel.inflight_missions.count(mission_id(1)));
  EXPECT_EQ(find_mission(root(), mission_id(1))->claim->session_id, "someone-else");
  // The whole list of notes is searched, because another note may have been added after the
  // refused claim.
  EXPECT_TRUE(std::any_of(panel.traffic_notes.begin(), panel.traffic_notes.end(), [](const std::string& n) {
    return n.starts_with("campaign conductor deferred: mission claim failed");
  }));
  EXPECT_EQ(panel.active_campaign, kCampaign) << "the campaign waits, it is not paused";
  ASSERT_TRUE(frames_until([&] { return !panel.background_sessions.back().running; }));
}

TEST_F(IsolatedConductor, NothingLeftToRunAsksTheCampaignAndAnnouncesIt) {
  make_two_ready();
  for (int n = 1; n <= 2; ++n) {
    Quest q = find_mission(root(), mission_id(n)).value();
    q.status = QuestStatus::Completed;
    ASSERT_TRUE(upsert_mission(root(), q));
  }
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  const std::vector<std::string> said = texts(panel.session, TurnRole::Assistant);
  // Exactly one message: an announcement repeated in a later frame, or a word about a mission that
  // was already complete, would show up here.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(
      said[0].starts_with("Campaign ready for review \xE2\x80\x94 every mission verified Done and merged "
                          "into its integration branch."))
      << said[0];
  EXPECT_TRUE(said[0].ends_with(" Launch/test it from the board, then Merge to main when you're satisfied."));
  EXPECT_TRUE(panel.background_sessions.empty());
}

TEST_F(IsolatedConductor, ABlockedMissionPausesTheCampaignAndTellsThePhone) {
  make_two_ready();
  // Both missions are blocked because they don't depend on each other. With one of them still
  // ready, the conductor would have had a mission to run instead of a reason to pause.
  ASSERT_TRUE(block_mission(root(), mission_id(1), "needs the production key", std::nullopt));
  ASSERT_TRUE(block_mission(root(), mission_id(2), "needs the production key", std::nullopt));
  std::vector<std::string> bodies;
  panel.phone_notify.push->set(
      [&](PhoneNotificationKind kind, const std::string&, const std::string& body, bool) {
        if (kind == PhoneNotificationKind::Attention) bodies.push_back(body);
      });
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  const std::string said = texts(panel.session, TurnRole::Assistant).back();
  EXPECT_TRUE(said.starts_with("Campaign paused \xE2\x80\x94 a mission is blocked: ")) << said;
  // Two blocked missions still make one pause, and so one notification.
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_TRUE(bodies[0].starts_with("Paused, a mission is blocked: ")) << bodies[0];
  EXPECT_EQ(find_campaign(root(), kCampaign)->status, CampaignState::Paused);
}

TEST_F(IsolatedConductor, AMissionRunThatEndsUnfinishedIsResumedInItsWorktreeAndTheCampaignEnds) {
  make_campaign(1);
  panel.worktree_isolation = true;
  const std::string id = mission_id(1);
  // The first run edits a file (its first edit, under review) and ends
  // without completing the mission; the resumed run completes it.
  server.push(ChatStream()
                  .tool_call(0, "call-w", "Write", Json{{"file_path", "notes.md"}, {"content", "notes\n"}}.dump())
                  .finish("tool_calls")
                  .done());
  // This ends the first run's work without a completing call. The file it wrote stays in the
  // mission's worktree, where the resumed run finds it.
  server.push(say("I wrote the notes."));
  // What it answers the nudge for a plan.
  server.push(say("The notes need no plan."));
  server.push(complete_call(id));
  server.push(say("Done."));
  ASSERT_NO_FATAL_FAILURE(ends_resuming_step_1());
  // Three requests belong to the first run (the write, the closing text, the answer about a plan)
  // and two to the resumed run (the completing call and its closing text).
  EXPECT_EQ(server.requests_to(testing::ScriptedModelServer::kChatPath).size(), 5u);
  EXPECT_EQ(find_mission(root(), id)->status, QuestStatus::Completed);
  EXPECT_EQ(find_campaign(root(), kCampaign)->status, CampaignState::ReadyForReview);
  EXPECT_TRUE(has_text(panel.session, TurnRole::Assistant, "Campaign ready for review \xE2\x80\x94 "));
  // Both lists must be empty at the end. An entry left in flight would go on taking a slot, and a
  // retry count left behind could be held against a later run of the same mission.
  EXPECT_TRUE(panel.inflight_missions.empty());
  EXPECT_TRUE(panel.mission_retries.empty());
  // The first run's edit reached the integration branch with the mission.
  const std::optional<CampaignWorktree> integration =
      find_campaign_worktree(root(), "campaign-" + std::string(kCampaign));
  ASSERT_TRUE(integration.has_value());
  // Reads the file out of the branch itself, not from a folder. It thereby shows that the edit was
  // committed and merged, not merely left lying in a worktree.
  EXPECT_EQ(repo.git({"show", integration->branch + ":notes.md"}), "notes\n");
}

// A window closed while a mission ran: its run's claim outlives it. Once
// the workspace opens again, Resume starts the mission's run anew and the
// campaign reaches its end.
TEST_F(IsolatedConductor, ResumeAfterTheWindowClosedMidRunStartsTheMissionAgainAndEnds) {
  make_campaign(1, CampaignState::Running);
  // `make_campaign` made the campaign active; a newly opened window has none, and reconciling on
  // open must find it in that state.
  panel.active_campaign.reset();
  panel.worktree_isolation = true;
  const std::string id = mission_id(1);
  ASSERT_TRUE(claim_mission(root(), id, "run-of-the-closed-window", "", "", kCampaignClaimSecs, false));
  // Opening the workspace returns the campaigns it had to settle. It pauses the one stored as
  // Running and takes the claim away, which still had up to an hour to live and would have refused
  // the resumed run.
  ASSERT_EQ(reconcile_campaigns_on_open(root(), std::nullopt), std::vector<std::string>{kCampaign});
  EXPECT_EQ(find_campaign(root(), kCampaign)->status, CampaignState::Paused);
  EXPECT_FALSE(find_mission(root(), id)->claim) << "no run of the closed window holds the mission";

  server.push(complete_call(id));
  server.push(say("Done."));
  ASSERT_TRUE(start_campaign(panel, gui.gui(), root(), kCampaign, true, "Resume"));
  // Resuming takes effect some frames later. Without this wait the next one would be satisfied at
  // once by the campaign that is not active yet.
  ASSERT_TRUE(frames_until([&] { return panel.active_campaign.has_value(); }));
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }, 60s))
      << server.requests_to(testing::ScriptedModelServer::kChatPath).size() << " model requests; notes: "
      << join_strings(std::vector<std::string>(panel.traffic_notes.begin(), panel.traffic_notes.end()), " | ");
  ASSERT_TRUE(settle());
  // One run with its completing call and closing text. More requests would mean that the mission
  // had been started twice.
  EXPECT_EQ(server.requests_to(testing::ScriptedModelServer::kChatPath).size(), 2u);
  EXPECT_EQ(find_mission(root(), id)->status, QuestStatus::Completed);
  EXPECT_EQ(find_campaign(root(), kCampaign)->status, CampaignState::ReadyForReview);
}

class NonGitConductor : public Conductor {
 protected:
  // A plain temporary folder serves as the workspace, so git finds no repository in it, while the
  // stores work there as usual.
  fs::path root() const override { return plain.path(); }
  testing::TempDir plain;
};

TEST_F(NonGitConductor, IntegrationWorktreeFailureStartsNoConversation) {
  make_campaign(1);
  panel.worktree_isolation = true;
  ASSERT_TRUE(frames_until([&] { return !panel.active_campaign; }));
  EXPECT_TRUE(panel.background_sessions.empty());
  EXPECT_TRUE(panel.inflight_missions.empty());
  const std::vector<std::string> errors = texts(panel.session, TurnRole::Error);
  // This pause is posted as an error, not as the assistant's words, and just once. The mission
  // must not be blocked either, since the trouble lies in the workspace and the mission can run
  // once that is put right.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(
      errors[0].starts_with("Campaign paused \xE2\x80\x94 couldn't create the integration worktree: "))
      << errors[0];
  EXPECT_NE(find_mission(root(), mission_id(1))->status, QuestStatus::Blocked);
}

TEST_F(NonGitConductor, NoRepositoryMeansNoBaseline) {
  EXPECT_EQ(workspace_change_fingerprint(root()), std::nullopt);
  // The stored baseline has the right form, but the present state can't be read, so there is
  // nothing to compare. The answer is that there is no baseline, not that something changed. The
  // next line misses the other half of the comparison.
  EXPECT_EQ(workspace_changed_since(std::string("abc|"), root()), WorkspaceChange::NoBaseline);
  EXPECT_EQ(workspace_changed_since(std::nullopt, root()), WorkspaceChange::NoBaseline);
}

TEST_F(Conductor, FingerprintFollowsWorkButNotTheProductFolder) {
  const std::optional<std::string> clean = workspace_change_fingerprint(root());
  ASSERT_TRUE(clean);
  // In a clean repository the status part is empty, so the fingerprint ends with the bar.
  EXPECT_EQ(*clean, repo.head() + "|");
  // The stores write here during every run. If this counted as work, each run would seem to have
  // changed something, and a run that did nothing could not be told apart.
  repo.write(".mossvane/brain/quests.json", "{}");
  EXPECT_EQ(workspace_changed_since(clean, root()), WorkspaceChange::Unchanged);
  // A new file that git doesn't track yet still shows in the status, so it counts as a change
  // although HEAD is the same.
  repo.write("src.txt", "new");
  EXPECT_EQ(workspace_changed_since(clean, root()), WorkspaceChange::Changed);
}

TEST_F(Conductor, AStatusThatFailsGivesNoFingerprint) {
  ASSERT_TRUE(workspace_change_fingerprint(root()));
  // HEAD still reads, but git status refuses the broken index.
  repo.write(".git/index", "not an index");
  EXPECT_EQ(workspace_change_fingerprint(root()), std::nullopt);
}

// ---- the ready announcement ------------------------------------------------------------

TEST_F(Conductor, AnnouncementOpensADraftPullRequestOfTheIntegrationBranch) {
  make_campaign(1);
  // With no active campaign the conductor stays out of the way, and the frames below just carry
  // the announcement's own jobs.
  panel.active_campaign.reset();
  // An origin to push to, and the integration worktree with a commit.
  testing::TempDir origin;
  repo.git_in(origin.path(), {"init", "--bare", "-q"});
  repo.git({"remote", "add", "origin", origin.path().string()});
  // Made under the same name that the announcement looks up, "campaign-" plus the id. Without this
  // worktree the announcement would tell the phone instead.
  const CampaignWorktree wt = ensure_worktree(root(), std::string("campaign-") + kCampaign).value();
  // An empty commit is enough to put the branch ahead, so that there is something to push and to
  // open a pull request for.
  repo.git_in(wt.path, {"commit", "--allow-empty", "-q", "-m", "work"});
  testing::FakeGh gh;
  gh.on({"pr", "create"}, testing::GhAnswer{"https://github.com/o/r/pull/7\n", "", 0});
  panel.gh_cli.program = gh.program().string();
  panel.auto_draft_pr_on_campaign_finish = true;
  int phone = 0;
  panel.phone_notify.push->set(
      [&](PhoneNotificationKind, const std::string&, const std::string&, bool) { ++phone; });

  announce_campaign_ready(panel, root(), gui.gui(), kCampaign, "ready!", "note");
  std::optional<DraftPrResult> pr;
  ASSERT_TRUE(frames_until([&] {
    // The test takes the result from the channel itself. A result can be received once, so it is
    // moved out and kept, and the wait ends as soon as it is there.
    if (auto got = panel.draft_pr_results.receiver.try_recv(); got.has_message()) pr = std::move(*got.value);
    return pr.has_value();
  }));
  EXPECT_EQ(pr->url, "https://github.com/o/r/pull/7") << pr->error.value_or("");
  EXPECT_EQ(pr->branch, wt.branch);
  EXPECT_EQ(pr->campaign, "Speed");
  EXPECT_EQ(phone, 0) << "the pull request path sends no phone notification";
  EXPECT_EQ(texts(panel.session, TurnRole::Assistant), std::vector<std::string>{"ready!"});
  ASSERT_EQ(gh.calls_of({"pr", "create"}).size(), 1u);
  EXPECT_EQ(gh.calls_of({"pr", "create"})[0][2], "--title=Campaign: Speed");
  EXPECT_EQ(repo.git_in(origin.path(), {"rev-parse", wt.branch}),
            repo.git_in(wt.path, {"rev-parse", "HEAD"}));
}

TEST_F(Conductor, AnnouncementOfAGoneCampaignWithoutWorktreeTellsThePhone) {
  // The switch is on, but this campaign has no integration worktree to open a pull request from,
  // so the announcement falls back to the phone note.
  panel.auto_draft_pr_on_campaign_finish = true;
  std::vector<std::pair<std::string, std::string>> phone;
  panel.phone_notify.push->set([&](PhoneNotificationKind, const std::string& title, const std::string& body,
                                   bool) { phone.emplace_back(title, body); });
  announce_campaign_ready(panel, root(), gui.gui(), "qst_gone", "ready!", "Every mission verified Done.");
  ASSERT_TRUE(frames_until([&] { return !phone.empty(); }));
  const TranscriptItem& card = panel.session.transcript.back();
  ASSERT_TRUE(card.campaign_card.has_value());
  EXPECT_EQ(card.role, TurnRole::Summary);
  // With no stored campaign to read, the id takes the place of the title, the goal is empty and
  // the missions number 0. The card is still added.
  EXPECT_EQ(card.campaign_card->title, "qst_gone");
  EXPECT_EQ(card.campaign_card->goal, "");
  EXPECT_EQ(card.campaign_card->mission_count, 0u);
  EXPECT_EQ(phone[0].first, root().filename().string() + " \xE2\x80\x94 campaign finished");
  EXPECT_EQ(phone[0].second, "Every mission verified Done.");
}

// ---- small helpers -----------------------------------------------------------------------

TEST(ConductorTexts, ErrorFormatters) {
  EXPECT_EQ(format_run_error_suffix(std::nullopt), "");
  EXPECT_EQ(format_run_error_suffix("boom"), " (boom)");
  EXPECT_EQ(format_last_error_sentence("boom"), " Last error: boom.");
  // At 200 characters the text is longer than both limits, so the suffix is cut to 80 and the
  // sentence to 120. The brackets and the words around the error are added after the cut and don't
  // count towards it.
  const std::string long_error(200, 'x');
  EXPECT_EQ(format_run_error_suffix(long_error), " (" + ellipsize_middle(long_error, 80) + ")");
  EXPECT_EQ(format_last_error_sentence(long_error),
            " Last error: " + ellipsize_middle(long_error, 120) + ".");
}

TEST(ConductorTexts, DisplayNameAndSaveIds) {
  AgentPanel panel;
  EXPECT_EQ(workspace_display_name(panel), "Mossvane");
  // The trailing slash matters: the last component of such a path is empty, yet the name has to be
  // "shop". The project folder set next takes precedence over this working folder.
  panel.session.work_root = fs::path("/home/dev/shop/");
  EXPECT_EQ(workspace_display_name(panel), "shop");
  panel.session.brain_root = fs::path("/home/dev/brainy");
  EXPECT_EQ(workspace_display_name(panel), "brainy");

  std::vector<LiveSession> background;
  background.push_back(new_live_session(2));
  background[0].session_id = "sess-2";
  EXPECT_EQ(background_session_save_id(std::nullopt, background, 0), "sess-2");
  EXPECT_EQ(background_session_save_id(std::string("saved"), background, 0), "saved");
}

TEST(ConductorRoutes, OfferedRoutesAndRosterLookup) {
  const std::vector<ModelOption> options = {{"grok", "Grok", "grok-4", true},
                                            {"acc-1", "Local", "llama", false}};
  EXPECT_TRUE(model_route_offered("grok", options));
  EXPECT_TRUE(model_route_offered("grok:grok-4", options));
  EXPECT_FALSE(model_route_offered("grok:grok-9", options));
  EXPECT_FALSE(model_route_offered("codex", options));
  EXPECT_TRUE(model_route_offered("account:acc-1:llama", options));
  EXPECT_FALSE(model_route_offered("account:acc-1:other", options));
  // An account route has to name its model too. Just a provider word, as in "grok" above, may
  // stand alone for any of its models.
  EXPECT_FALSE(model_route_offered("account:acc-1", options));

  std::vector<Agent> roster(2);
  roster[0].id = "a";
  roster[1].id = "b";
  roster[1].display_name = "Bee";
  EXPECT_EQ(find_roster_agent(roster, "b")->display_name, "Bee");
  // The lookup goes by id and minds upper and lower case: "B" doesn't find the agent "b".
  EXPECT_FALSE(find_roster_agent(roster, "B"));
}

}  // namespace
}  // namespace mossvane
