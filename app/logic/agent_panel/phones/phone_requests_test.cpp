/*
 * Drives the phone requests end to end: a test files JSON frames in the hub with `send`, runs a
 * panel frame, then checks the panel's fields, the files on disk or the events a phone received.
 * Changes made on the frame's own thread can be checked right after it, while results that come
 * from jobs have to be waited for. `eventually` only polls, so it suits files that a job writes; a
 * panel field that a job hands back needs the harness's `settle`, `frames_until` or `wait_for`,
 * which also apply the hand-backs. The last tests hold the single worker or start real shell
 * processes, so the order of their steps matters.
 */
#include "agent_panel/phones/phone_requests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_panel/agent_ui.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/phones/phone_mirror.hpp"
#include "agent_panel/phones/phone_requests_test_support.hpp"
#include "agent_panel/run_settings.hpp"
#include "base/json.hpp"
#include "brain/missions.hpp"
#include "config_sandbox.hpp"
#include "providers/provider_choice.hpp"
#include "sessions/prompt_drafts.hpp"
#include "sessions/session_file.hpp"
#include "temp_dir.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::PhoneRequestsHarness;

// A file that does not exist yet reads as empty text, so a poll comparing the content simply stays
// false until a job has written the file.
std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Waits (generously: jobs run on other threads) until `done` holds.
bool eventually(const std::function<bool()>& done) {
  // The steady clock keeps the limit right when the system time is changed during a run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look after the deadline counts a condition that came true during the final sleep. No
  // frame runs in here, so waiting for a panel field that a job hands back would only run out the
  // time.
  return done();
}

// Members are destroyed in reverse order, so the harness with its worker goes before the sandbox
// that holds the choice files. Keep the sandbox declared first.
class PhoneRequests : public ::testing::Test {
 protected:
  testing::ConfigSandbox sandbox;
  PhoneRequestsHarness h;
};

// ---- mode and effort ----------------------------------------------------------

TEST_F(PhoneRequests, AModeFrameChangesThePanelsModeThroughTheFramePass) {
  // The window owns the mode and the pass gets a pointer to it. A phone's choice therefore has to
  // arrive both here and in the panel's copy, and both are checked after the first frame.
  PermissionMode window_mode = PermissionMode::AcceptEdits;
  AgentUiInputs inputs;
  inputs.permission_mode = &window_mode;
  AgentUiPasses passes;
  passes.phone_requests = [&](AgentPanel& panel) { run_phone_requests(panel, h.env()); };

  h.send(R"({"type":"SetMode","data":{"mode":"plan"}})");
  (void)agent_ui(h.panel, h.gui.gui(), inputs, passes);
  EXPECT_EQ(window_mode, PermissionMode::Plan);
  EXPECT_EQ(h.panel.permission_mode, PermissionMode::Plan);

  // An unknown name is ignored, and a taken request is not applied again.
  h.send(R"({"type":"SetMode","data":{"mode":"reckless"}})");
  (void)agent_ui(h.panel, h.gui.gui(), inputs, passes);
  EXPECT_EQ(window_mode, PermissionMode::Plan);
  // The panel was last in Plan, and the window now says otherwise with no new request filed. If
  // the earlier request were still in the hub, the next frame would turn this back to Plan.
  window_mode = PermissionMode::AcceptEdits;
  (void)agent_ui(h.panel, h.gui.gui(), inputs, passes);
  EXPECT_EQ(window_mode, PermissionMode::AcceptEdits);

  // Two before one frame: the later one holds.
  h.send(R"({"type":"SetMode","data":{"mode":"Plan"}})");
  // Names are matched beyond the lower-case form: "plan" and "Plan" both select Plan, and "Full
  // access" selects Bypass. If the first of the two requests won, the result would be Plan.
  h.send(R"({"type":"SetMode","data":{"mode":"Full access"}})");
  (void)agent_ui(h.panel, h.gui.gui(), inputs, passes);
  EXPECT_EQ(window_mode, PermissionMode::Bypass);
}

TEST_F(PhoneRequests, AnEffortTheRouteDoesNotOfferIsIgnored) {
  struct Case {
    SubscriptionProvider provider;
    ReasoningEffort before;
    std::string sent;
    ReasoningEffort after;
  };
  // Each row holds the route, the effort before, the text sent and the effort after. The first row
  // sends a real effort that the route lacks, the last one a word that is no effort at all. The
  // last row that changes anything is the third, Low to Medium, so the file must still say
  // "medium" at the end: the rows after it may not write their own value.
  const std::vector<Case> cases = {
      {SubscriptionProvider::Grok, ReasoningEffort::Medium, "xhigh", ReasoningEffort::Medium},
      {SubscriptionProvider::Grok, ReasoningEffort::Auto, "high", ReasoningEffort::High},
      {SubscriptionProvider::Codex, ReasoningEffort::Low, "medium", ReasoningEffort::Medium},
      {SubscriptionProvider::Codex, ReasoningEffort::Low, "auto", ReasoningEffort::Low},
      {SubscriptionProvider::Copilot, ReasoningEffort::Auto, "low", ReasoningEffort::Auto},
      {SubscriptionProvider::Copilot, ReasoningEffort::Auto, "auto", ReasoningEffort::Auto},
      {SubscriptionProvider::Grok, ReasoningEffort::Low, "loudly", ReasoningEffort::Low},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    h.panel.provider = c.provider;
    h.panel.reasoning_effort = c.before;
    // Filled again in each round, because the round before left it empty and the check below would
    // then pass without the frame having done anything.
    h.panel.phone_effort_signature = "sent before";
    h.send(R"({"type":"SetReasoningEffort","data":{"effort":")" + c.sent + "\"}}");
    h.frame();
    EXPECT_EQ(h.panel.reasoning_effort, c.after);
    // Either way the phones hear the effort that holds now.
    EXPECT_FALSE(h.panel.phone_effort_signature.has_value());
  }
  // The accepted one is what the choice file keeps.
  EXPECT_TRUE(eventually([&] { return file_text(sandbox.file("reasoning-effort.txt")) == "medium"; }))
      << file_text(sandbox.file("reasoning-effort.txt"));
}

TEST_F(PhoneRequests, TheEffortStateOffersWhatTheRouteTakes) {
  AgentPanel& p = h.panel;
  p.provider = SubscriptionProvider::Copilot;
  p.reasoning_effort = ReasoningEffort::Auto;
  remote_event::ReasoningEffort copilot = phone_effort_state(p, "grok-4.5").event;
  EXPECT_EQ(copilot, (remote_event::ReasoningEffort{"auto", "Auto", false, {}}));

  p.provider = SubscriptionProvider::Codex;
  p.reasoning_effort = ReasoningEffort::XHigh;
  // The list has no "auto", which agrees with the table above, where sending "auto" on this route
  // leaves Low in place.
  EXPECT_EQ(phone_effort_state(p, "").event,
            (remote_event::ReasoningEffort{
                "xhigh", "Extra High", true, {"low", "medium", "high", "xhigh", "ultra"}}));

  // With an account picked no effort is taken, but the route's options stay.
  p.selected_account = AccountSelection{"acc-1", "m"};
  // Only the flag turns off; the same five options are still listed, so a reader of this event
  // must look at `supported` and not at whether the list is empty.
  EXPECT_FALSE(phone_effort_state(p, "").event.supported);
  EXPECT_EQ(phone_effort_state(p, "").event.options.size(), 5u);

  p.selected_account.reset();
  p.provider = SubscriptionProvider::Grok;
  p.reasoning_effort = ReasoningEffort::Low;
  // No account is picked here, yet the flag is off while four options are listed. The label is a
  // display text and can differ from the value: Low is shown as "Light".
  const remote_event::ReasoningEffort grok = phone_effort_state(p, "grok-code-fast-1").event;
  EXPECT_FALSE(grok.supported);
  EXPECT_EQ(grok.options, (std::vector<std::string>{"auto", "low", "medium", "high"}));
  EXPECT_EQ(grok.label, "Light");
}

// ---- model choice ---------------------------------------------------------------

TEST_F(PhoneRequests, AModelChoiceSelectsTheSubscriptionOrAnAccount) {
  AgentPanel& p = h.panel;
  // Starting with an account selected makes the first choice prove two things: the route is set,
  // and the account that would otherwise stand in front of it is cleared.
  p.selected_account = AccountSelection{"acc-old", "old-model"};
  p.phone_effort_signature = "sent";
  h.send(R"({"type":"SetModel","data":{"key":"codex","model":"gpt-5.6-sol"}})");
  h.frame();
  EXPECT_EQ(p.provider, SubscriptionProvider::Codex);
  EXPECT_EQ(p.codex_model, "gpt-5.6-sol");
  EXPECT_FALSE(p.selected_account.has_value());
  EXPECT_FALSE(p.phone_effort_signature.has_value());
  EXPECT_EQ(current_model_choice(p, h.grok_model), (std::pair<std::string, std::string>{"codex", "gpt-5.6-sol"}));
  EXPECT_TRUE(eventually([&] {
    return file_text(sandbox.file("codex-model.txt")) == "gpt-5.6-sol" &&
           file_text(sandbox.file("active-provider.txt")) == "codex";
  }));

  // "Codex" with a capital is not the subscription: it names an account.
  h.send(R"({"type":"SetModel","data":{"key":"Codex","model":"qwen3"}})");
  h.frame();
  EXPECT_EQ(p.provider, SubscriptionProvider::Codex);
  // Picking an account leaves the route and its model text as they were. The account merely takes
  // precedence in `current_model_choice`, which is why the pair below names the account while
  // `provider` still holds the route.
  EXPECT_EQ(p.selected_account, (AccountSelection{"Codex", "qwen3"}));
  EXPECT_EQ(p.codex_model, "gpt-5.6-sol");
  EXPECT_EQ(current_model_choice(p, h.grok_model), (std::pair<std::string, std::string>{"Codex", "qwen3"}));
  // The file holds the account key and the model on one line with a tab between them.
  EXPECT_TRUE(eventually([&] { return file_text(sandbox.file("selected-account.txt")) == "Codex\tqwen3"; }));

  // The xAI route takes the window's model text; the account file goes.
  h.send(R"({"type":"SetModel","data":{"key":"grok","model":"grok-4.6"}})");
  h.frame();
  EXPECT_EQ(p.provider, SubscriptionProvider::Grok);
  // The harness passes a pointer to its own `grok_model`, which starts as "grok-4.5", so the new
  // text shows that the request wrote through that pointer.
  EXPECT_EQ(h.grok_model, "grok-4.6");
  EXPECT_EQ(current_model_choice(p, h.grok_model), (std::pair<std::string, std::string>{"grok", "grok-4.6"}));
  EXPECT_TRUE(eventually([&] {
    return !fs::exists(sandbox.file("selected-account.txt")) &&
           file_text(sandbox.file("active-provider.txt")) == "grok";
  }));

  h.send(R"({"type":"SetModel","data":{"key":"copilot","model":"claude-x"}})");
  h.frame();
  EXPECT_EQ(current_model_choice(p, h.grok_model), (std::pair<std::string, std::string>{"copilot", "claude-x"}));
  EXPECT_TRUE(eventually([&] { return file_text(sandbox.file("copilot-model.txt")) == "claude-x"; }));
}

// ---- board focus, conversations, queue -------------------------------------------

TEST_F(PhoneRequests, FocusRequestsAskTheBoardForTheMissionOrCampaign) {
  h.send(R"({"type":"FocusMission","data":{"id":"  m-42  "}})");
  h.frame();
  ASSERT_TRUE(h.panel.board_request.has_value());
  // The spaces around the id are trimmed before the board sees it. `std::get` throws if the
  // request is of the other kind, so this line checks the kind as well as the id.
  EXPECT_EQ(std::get<board_request::FocusMission>(*h.panel.board_request).id, "m-42");
  // Emptied by hand, since no board runs here to take it. Otherwise the next check for a value
  // could be met by this old request.
  h.panel.board_request.reset();
  h.send(R"({"type":"FocusCampaign","data":{"id":"c-7"}})");
  h.frame();
  ASSERT_TRUE(h.panel.board_request.has_value());
  EXPECT_EQ(std::get<board_request::FocusCampaign>(*h.panel.board_request).id, "c-7");
}

TEST_F(PhoneRequests, SwitchingBringsABackgroundConversationToTheFront) {
  AgentPanel& p = h.panel;
  p.session = new_live_session(9);
  // Set by hand so that the switch has something to turn off. Conversation 9 is in front, and 7
  // waits behind it with four unseen events.
  p.session.foreground->store(true);
  LiveSession back = new_live_session(7);
  back.unseen_events = 4;
  back.composer_text = "the background one";
  p.background_sessions.push_back(std::move(back));

  // Its own number changes nothing.
  h.send(R"({"type":"SwitchSession","data":{"seq":9}})");
  h.frame();
  EXPECT_EQ(p.session.seq, 9u);
  // A resync left unrequested is the sign that nothing happened. The number of the front
  // conversation and an unknown number both end this way.
  EXPECT_FALSE(p.phone_resync_requested);

  h.send(R"({"type":"SwitchSession","data":{"seq":12345}})");
  h.frame();
  EXPECT_EQ(p.session.seq, 9u);
  EXPECT_FALSE(p.phone_resync_requested);

  h.send(R"({"type":"SwitchSession","data":{"seq":7}})");
  h.frame();
  EXPECT_EQ(p.session.seq, 7u);
  EXPECT_EQ(p.session.composer_text, "the background one");
  EXPECT_EQ(p.session.unseen_events, 0u);
  EXPECT_TRUE(p.session.foreground->load());
  // The two conversations change places, so the list keeps its size of one: 7 left it and 9 took
  // its place. The foreground flags move along with them, on for 7 and off for 9, and the unseen
  // count of 7 is cleared.
  ASSERT_EQ(p.background_sessions.size(), 1u);
  EXPECT_EQ(p.background_sessions[0].seq, 9u);
  EXPECT_FALSE(p.background_sessions[0].foreground->load());
  EXPECT_TRUE(p.phone_resync_requested);
}

TEST_F(PhoneRequests, QueuedPromptsAreLabelledAndDequeuedInArrivalOrder) {
  const std::string img = "data:image/png;base64,iVBORw0KGgo=";
  h.send(R"({"type":"QueuePrompt","data":{"text":"  first  "}})");
  h.send(R"({"type":"QueuePrompt","data":{"text":"","images":[")" + img + "\",\"" + img + "\",\"" + img +
         "\"]}}");
  h.send(R"({"type":"QueuePrompt","data":{"text":" ","images":[")" + img + "\"]}}");
  h.send(R"({"type":"QueuePrompt","data":{"text":"   "}})");
  h.send(R"({"type":"SetQueuePaused","data":{"paused":true}})");
  h.frame();
  // A reference to the panel's own queue, so the checks further down see the later frames without
  // fetching it again.
  const auto& q = h.panel.session.queue;
  // Four prompts were sent and three are queued: the one with blank text and no image is dropped.
  // Blank text with images is kept, and the label is made from the count, "3 image attachments"
  // for three and "Image attachment" for one, while the prompt stays empty.
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].display, "first");
  EXPECT_EQ(q[0].prompt, "first");
  EXPECT_EQ(q[1].display, "3 image attachments");
  EXPECT_EQ(q[1].prompt, "");
  ASSERT_EQ(q[1].images.size(), 3u);
  EXPECT_EQ(q[1].images[2].data_url, img);
  EXPECT_EQ(q[2].display, "Image attachment");
  EXPECT_LT(q[0].id, q[1].id);
  EXPECT_TRUE(h.panel.session.queue_paused);
  EXPECT_TRUE(h.panel.session.dirty);

  // A dequeue that follows a queued prompt in one frame finds it queued.
  const std::uint64_t first = q[0].id;
  h.send(R"({"type":"QueuePrompt","data":{"text":"later"}})");
  h.send(R"({"type":"Dequeue","data":{"id":)" + std::to_string(first) + "}}");
  h.send(R"({"type":"Dequeue","data":{"id":999999}})");
  h.frame();
  // The queue goes from three to four with "later", then back to three when the first id is
  // removed. The id 999999 matches nothing and removes nothing.
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].display, "3 image attachments");
  EXPECT_EQ(q[2].display, "later");
  const std::uint64_t later = q[2].id;
  h.send(R"({"type":"Dequeue","data":{"id":)" + std::to_string(later) + "}}");
  h.frame();
  EXPECT_EQ(q.size(), 2u);
}

TEST_F(PhoneRequests, ALaunchTestRunsWithoutAWorkspaceAndKeepsWhatTheOperatorTypes) {
  h.panel.session.composer_text = "half a thought";
  h.send(R"({"type":"CampaignLaunchTest","data":{"id":"c-9"}})");
  h.frame();
  ASSERT_TRUE(h.panel.session.pending_kickoff.has_value());
  EXPECT_EQ(h.panel.session.pending_kickoff->display, "Launch test \xE2\x80\x94 campaign `c-9`");
  // Finding the text at position 0 makes this a test of how the prompt begins; what follows is
  // left open.
  EXPECT_EQ(h.panel.session.pending_kickoff->prompt.rfind("Campaign `c-9` is ready for user review.", 0), 0u);
  EXPECT_EQ(h.panel.session.composer_text, "half a thought");

  // While a run works it is queued behind it.
  h.panel.session.pending_kickoff.reset();
  // The kickoff slot was emptied just above, so the running flag alone decides that the second
  // launch test goes to the queue and not to that slot.
  h.panel.session.running = true;
  h.send(R"({"type":"CampaignLaunchTest","data":{"id":"c-10"}})");
  h.frame();
  ASSERT_EQ(h.panel.session.queue.size(), 1u);
  EXPECT_EQ(h.panel.session.queue[0].display, "Launch test \xE2\x80\x94 campaign `c-10`");
}

TEST_F(PhoneRequests, ActionsThatNeedAWorkspaceAreDroppedWithoutOne) {
  h.send(R"({"type":"GetFileDiff","data":{"path":"README.md"}})");
  h.send(R"({"type":"GetMcpHub"})");
  h.send(R"({"type":"ResumeMission","data":{"id":"m-1"}})");
  h.send(R"({"type":"KillBgJob","data":{"id":1}})");
  h.frame();
  h.settle();
  EXPECT_TRUE(h.events().empty());
  // The requests must be gone from the hub even though nothing was done, or they would fire as
  // soon as a workspace is opened. The name is qualified because plain `PhoneRequests` means the
  // fixture inside a test body.
  const mossvane::PhoneRequests left = h.hub->pending();
  EXPECT_FALSE(left.file_diff || left.mcp_hub || left.resume_mission || left.kill_bg_job);
  EXPECT_TRUE(h.panel.session.transcript.empty());
}

TEST_F(PhoneRequests, MissionAndCampaignActionsReachTheWorkspace) {
  testing::TempDir dir;
  h.use_workspace(dir.path());
  h.panel.session = new_live_session(1);
  Quest mission;
  mission.id = "m_toggle";
  mission.name = "Add the toggle";
  ASSERT_TRUE(upsert_mission(dir.path(), mission));

  h.send(R"({"type":"ResumeMission","data":{"id":" m_toggle "}})");
  h.frame();
  // The mission is looked up by a job, so the kickoff appears only once a later frame has applied
  // the hand-back. A single frame would be too early.
  ASSERT_TRUE(h.frames_until([&] { return h.panel.session.pending_kickoff.has_value(); }));
  EXPECT_EQ(h.panel.session.pending_kickoff->display, "Resume: Add the toggle");

  // No such campaign was ever stored. The refusal arrives as a line in the transcript, which is
  // what `told` searches for.
  h.send(R"({"type":"CampaignMerge","data":{"id":"c-gone"}})");
  h.frame();
  const auto told = [&] {
    const auto& t = h.panel.session.transcript;
    return std::any_of(t.begin(), t.end(), [](const TranscriptItem& item) {
      return item.text == "Campaign `c-gone` no longer exists.";
    });
  };
  EXPECT_TRUE(h.frames_until(told));
}

// ---- progress -------------------------------------------------------------------

TEST_F(PhoneRequests, ProgressIsSentOnlyWhileTheConversationIsInFront) {
  // The request is still taken out of the hub while the conversation is in the background; it just
  // gets no answer, and it is not kept for later.
  h.panel.session.foreground->store(false);
  h.send(R"({"type":"GetProgress"})");
  h.frame();
  h.settle();
  EXPECT_TRUE(h.events().empty());
  EXPECT_FALSE(h.hub->pending().progress);

  h.panel.session.foreground->store(true);
  h.send(R"({"type":"GetProgress"})");
  h.frame();
  const auto progress = h.wait_for<remote_event::Progress>();
  ASSERT_TRUE(progress.has_value());
  // No workspace is set in this test, so the reply is a default value. Unlike the workspace
  // actions above, this request is answered without one.
  EXPECT_EQ(*progress, remote_event::Progress{});
}

// ---- drafts ---------------------------------------------------------------------

class PhoneDrafts : public PhoneRequests {
 protected:
  // Draft operations wait until the drafts file has been read, so the workspace is opened and its
  // still missing file read before a test sends anything.
  PhoneDrafts() {
    h.use_workspace(dir.path());
    h.panel.session = new_live_session(1);
    h.panel.session.foreground->store(true);
  }
  // Reads the disk and not the panel, so a check on this shows that the save itself has happened.
  std::vector<PromptDraft> saved() const { return load_prompt_drafts(dir.path()); }
  testing::TempDir dir;
};

TEST_F(PhoneDrafts, DraftOperationsApplyInOrderAndAreSaved) {
  h.send(R"({"type":"DraftAdd","data":{"text":"  one  "}})");
  h.send(R"({"type":"DraftAdd","data":{"text":"two","images":["data:image/png;base64,AAAA"]}})");
  h.send(R"({"type":"DraftAdd","data":{"text":"  "}})");
  h.apply_draft_operations();
  ASSERT_EQ(h.panel.prompt_drafts.size(), 2u);
  const std::uint64_t one = h.panel.prompt_drafts[0].id;
  const std::uint64_t two = h.panel.prompt_drafts[1].id;
  EXPECT_EQ(h.panel.prompt_drafts[0].text, "one");
  EXPECT_NE(one, two);
  EXPECT_TRUE(eventually([&] { return saved().size() == 2; }));

  // Up on the first changes nothing; down on it swaps; an edit keeps its
  // text as sent; an unknown id does nothing.
  h.send(R"({"type":"DraftMove","data":{"id":)" + std::to_string(one) + R"(,"up":true}})");
  h.apply_draft_operations();
  EXPECT_EQ(h.panel.prompt_drafts[0].id, one);
  h.send(R"({"type":"DraftMove","data":{"id":)" + std::to_string(one) + R"(,"up":false}})");
  // The move has just turned one, two into two, one, and the edit still finds its draft because it
  // goes by id and not by place. Adding trims the text, as "  one  " showed, but an edit keeps its
  // spaces, and its empty image list clears the old image.
  h.send(R"({"type":"DraftEdit","data":{"id":)" + std::to_string(two) +
         R"(,"text":" edited ","images":[]}})");
  h.send(R"({"type":"DraftRemove","data":{"id":424242}})");
  h.apply_draft_operations();
  ASSERT_EQ(h.panel.prompt_drafts.size(), 2u);
  EXPECT_EQ(h.panel.prompt_drafts[0].id, two);
  EXPECT_EQ(h.panel.prompt_drafts[0].text, " edited ");
  EXPECT_TRUE(h.panel.prompt_drafts[0].images.empty());
  EXPECT_TRUE(eventually([&] {
    const auto s = saved();
    return s.size() == 2 && s[0].id == two && s[0].text == " edited ";
  }));

  h.send(R"({"type":"DraftRemove","data":{"id":)" + std::to_string(two) + "}}");
  h.apply_draft_operations();
  ASSERT_EQ(h.panel.prompt_drafts.size(), 1u);
  EXPECT_TRUE(eventually([&] { return saved().size() == 1 && saved()[0].id == one; }));
}

TEST_F(PhoneDrafts, ARunDraftQueuesItsPromptAndItsStagedFolderGoesOnlyOnceTheChatIsSaved) {
  // A draft with a staged document and a draft of nothing.
  PromptDraft draft;
  draft.id = 5;
  draft.text = "  look at this  ";
  // The last field is the staged file's path below the attachments folder, so it has to match the
  // folder and file created further down.
  draft.documents.push_back({"notes.txt", "notes.txt", "paste", "5/notes.txt"});
  PromptDraft empty;
  empty.id = 6;
  save_prompt_drafts(dir.path(), {draft, empty});
  const fs::path staged = draft_attachments_dir(dir.path()) / "5";
  fs::create_directories(staged);
  { std::ofstream(staged / "notes.txt") << "staged words"; }
  h.load_drafts();

  // The draft with nothing in it is run first: it queues nothing and stays in the list, and it
  // does not stop the next one from running.
  h.send(R"({"type":"DraftRun","data":{"id":6}})");
  h.send(R"({"type":"DraftRun","data":{"id":5}})");
  h.apply_draft_operations();
  ASSERT_EQ(h.panel.session.queue.size(), 1u);
  // This reference is for the checks just below only. The later checks index the queue again,
  // after more frames have run.
  const QueuedPrompt& queued = h.panel.session.queue[0];
  EXPECT_EQ(queued.display, "look at this");
  EXPECT_EQ(queued.prompt, "look at this");
  ASSERT_EQ(h.panel.prompt_drafts.size(), 1u);
  EXPECT_EQ(h.panel.prompt_drafts[0].id, 6u);

  // Frames go on until the staged folder is gone: by then the documents
  // are in and the conversation holding them is on disk.
  ASSERT_TRUE(h.frames_until([&] { return !fs::exists(staged); }));
  ASSERT_EQ(h.panel.session.queue.size(), 1u);
  ASSERT_EQ(h.panel.session.queue[0].documents.size(), 1u);
  EXPECT_EQ(h.panel.session.queue[0].documents[0].text, "staged words");
  ASSERT_TRUE(h.panel.session.session_id.has_value());
  const auto file = session_file_path(dir.path(), *h.panel.session.session_id);
  ASSERT_TRUE(file.has_value());
  // Searched as plain text, so the test does not depend on the layout of the file. Both the prompt
  // and the document's words must be there, because the staged copy is already gone.
  const std::string stored = file_text(*file);
  EXPECT_NE(stored.find("look at this"), std::string::npos);
  EXPECT_NE(stored.find("staged words"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return saved().size() == 1; }));
}

TEST_F(PhoneDrafts, ARunDraftWithoutTextIsLabelledByWhatItCarries) {
  PromptDraft images;
  images.id = 3;
  images.images = {"data:image/png;base64,AAAA", "data:image/png;base64,BBBB"};
  PromptDraft documents;
  documents.id = 4;
  // A workspace document has no staged path. The test creates no README.md, and the queued entry
  // still carries its one document.
  documents.documents.push_back({"README.md", "README.md", "workspace", ""});
  save_prompt_drafts(dir.path(), {images, documents});
  h.load_drafts();
  h.send(R"({"type":"DraftRun","data":{"id":3}})");
  h.send(R"({"type":"DraftRun","data":{"id":4}})");
  h.apply_draft_operations();
  ASSERT_EQ(h.panel.session.queue.size(), 2u);
  // The label is only for display: two images give a count, a document alone gives "Draft prompt",
  // and the prompt itself stays empty in both cases.
  EXPECT_EQ(h.panel.session.queue[0].display, "2 image attachment(s)");
  EXPECT_EQ(h.panel.session.queue[0].prompt, "");
  EXPECT_EQ(h.panel.session.queue[0].images.size(), 2u);
  EXPECT_EQ(h.panel.session.queue[1].display, "Draft prompt");
  EXPECT_EQ(h.panel.session.queue[1].prompt, "");
  EXPECT_EQ(h.panel.session.queue[1].documents.size(), 1u);
  EXPECT_TRUE(h.panel.prompt_drafts.empty());
}

TEST_F(PhoneDrafts, OperationsWaitUntilTheDraftsFileHasBeenRead) {
  testing::TempDir other;
  PromptDraft kept;
  kept.id = 11;
  kept.text = "kept";
  save_prompt_drafts(other.path(), {kept});
  // Set directly, because `use_workspace` would wait for the read this test wants to hold back.
  // The frames below have to start that read themselves.
  h.root = other.path();
  // The read of the new workspace's file waits behind a held worker.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  // The runtime has one worker, so this task blocks every job posted after it until the gate
  // opens.
  ASSERT_TRUE(h.panel.runtime->spawn([open](std::stop_token) { open.wait(); }));
  h.send(R"({"type":"DraftRemove","data":{"id":11}})");
  h.send(R"({"type":"DraftAdd","data":{"text":"new"}})");
  h.frame();
  h.frame();
  EXPECT_EQ(h.hub->pending().draft_operations.size(), 2u);
  // The gate must open before the next call, which waits for a marker job on the same worker and
  // would time out behind it.
  gate->set_value();
  h.apply_draft_operations();
  ASSERT_EQ(h.panel.prompt_drafts.size(), 1u);
  // Applied before the read, the removal of 11 would have found no such draft. That "kept" is gone
  // and "new" remains shows that the operations ran on the loaded list.
  EXPECT_EQ(h.panel.prompt_drafts[0].text, "new");
  EXPECT_NE(h.panel.prompt_drafts[0].id, 11u);
  EXPECT_TRUE(eventually([&] {
    const auto s = load_prompt_drafts(other.path());
    return s.size() == 1 && s[0].text == "new";
  }));
}

// ---- background jobs ---------------------------------------------------------------

TEST_F(PhoneRequests, AJobOfTheWorkspaceIsStoppedAndOneOfAnotherIsNot) {
  testing::TempDir ours;
  testing::TempDir other;
  h.use_workspace(ours.path());
  int lists_sent = 0;
  h.job_list_changed = [&](AgentPanel&, const fs::path& root) {
    EXPECT_EQ(root, ours.path());
    ++lists_sent;
  };
  // The command runs long enough to be alive at every check, so a job missing from a list was
  // stopped and did not just end.
  const auto mine = spawn_background_job(ours.path(), ours.path(), "key-1", "sleep 30", std::nullopt);
  const auto theirs = spawn_background_job(other.path(), other.path(), "key-2", "sleep 30", std::nullopt);
  ASSERT_TRUE(mine && theirs);

  h.send(R"({"type":"KillBgJob","data":{"id":)" + std::to_string(*theirs) + "}}");
  h.frame();
  h.settle();
  // The frame and the `settle` before this give a wrongly started kill time to finish and report,
  // so a count of zero means the foreign job was refused.
  EXPECT_EQ(lists_sent, 0);
  EXPECT_EQ(list_background_jobs(other.path()).size(), 1u);

  // Two before one frame: only the later is acted on.
  h.send(R"({"type":"KillBgJob","data":{"id":)" + std::to_string(*theirs) + "}}");
  // The order matters: the foreign job comes first and ours last. If the earlier request were the
  // one kept, the list would never be sent and the wait below would fail.
  h.send(R"({"type":"KillBgJob","data":{"id":)" + std::to_string(*mine) + "}}");
  h.frame();
  ASSERT_TRUE(h.frames_until([&] { return lists_sent == 1; }));
  EXPECT_TRUE(list_background_jobs(ours.path()).empty());
  EXPECT_EQ(list_background_jobs(other.path()).size(), 1u);
  (void)kill_background_job(*theirs);
}

}  // namespace
}  // namespace mossvane
