/*
 * These tests file decoded phone frames into a `RemoteHub` and check what the interface would
 * later take from it. Frames go in through `record_phone_request`; results are read with
 * `pending`, which leaves them in place, or with the take calls, which remove them. Frames that
 * act at once are checked on the channels, steering queue and cancel flag handed to the hub
 * beforehand. The last test fills the queues up to their shared bounds, and one test covers
 * `PhoneWorkspaceRoot`.
 */
#include "run/phone_inbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace mossvane {
namespace {

namespace cf = client_frame;

// One table case: the frames are filed in order into a fresh hub, and `expected` is the whole
// pending state afterwards, so a frame that also touched an unrelated field fails its row.
struct InboxRow {
  const char* name;
  std::vector<ClientFrame> frames;
  PhoneRequests expected;
};

// Builds an expected state by changing only the named fields of an empty one. The parameter is a
// plain function pointer, so the lambdas passed to it cannot capture anything.
PhoneRequests with(void (*fill)(PhoneRequests&)) {
  PhoneRequests r;
  fill(r);
  return r;
}

TEST(PhoneInbox, FilesEveryFrameKindBySlotQueueAndBlankRules) {
  const std::vector<InboxRow> rows = {
      {"prompts all kept in order, even empty",
       {cf::Prompt{"a", {}}, cf::Prompt{"", {}}, cf::Prompt{" c ", {"data:x"}}},
       with([](PhoneRequests& r) {
         r.prompts = {{"a", {}}, {"", {}}, {" c ", {"data:x"}}};
       })},
      {"queued prompt trimmed; blank without images dropped",
       {cf::QueuePrompt{"  q1 ", {}}, cf::QueuePrompt{"   ", {}}, cf::QueuePrompt{" ", {"data:i"}}},
       with([](PhoneRequests& r) {
         // Blank text drops a queued prompt only when there are no images: " " with "data:i" stays
         // as an empty text plus its image.
         r.queued_prompts = {{"q1", {}}, {"", {"data:i"}}};
       })},
      {"set model replaces",
       {cf::SetModel{"grok", "a"}, cf::SetModel{"codex", "b"}},
       with([](PhoneRequests& r) { r.model = std::make_pair(std::string("codex"), std::string("b")); })},
      {"mode, project, effort stored as sent",
       {cf::SetMode{" plan "}, cf::SetProject{"/p"}, cf::SetReasoningEffort{"high"}},
       with([](PhoneRequests& r) {
         // The mode keeps its outer spaces, unlike the campaign and mission ids, which are
         // trimmed.
         r.mode = " plan ";
         r.project = "/p";
         r.reasoning_effort = "high";
       })},
      {"reauthenticate only grok, any case", {cf::Reauthenticate{"GROK"}}, with([](PhoneRequests& r) {
         // The provider is matched without regard to case but stored in lower case, so "GROK" is
         // read back as "grok".
         r.reauthenticate = "grok";
       })},
      {"reauthenticate other provider dropped", {cf::Reauthenticate{"copilot"}}, PhoneRequests{}},
      {"campaign ids trimmed, blank dropped",
       {cf::StartCampaign{"  "}, cf::FocusCampaign{" c1 "}, cf::AbortCampaign{"c2"}, cf::CampaignMerge{""},
        cf::CampaignLaunchTest{" t "}, cf::CampaignDraftPr{"d"}},
       with([](PhoneRequests& r) {
         // The blank `StartCampaign` and `CampaignMerge` frames leave their slots unset rather
         // than holding an empty string.
         r.focus_campaign = "c1";
         r.abort_campaign = "c2";
         r.campaign_launch_test = "t";
         r.campaign_draft_pr = "d";
       })},
      {"missions trimmed, later replaces",
       {cf::FocusMission{" m1 "}, cf::FocusMission{"m2"}, cf::ResumeMission{" "}},
       with([](PhoneRequests& r) { r.focus_mission = "m2"; })},
      {"flags",
       {cf::Resync{}, cf::SyncSourceControl{}, cf::StageAllSourceControl{}, cf::GetProgress{},
        cf::GetMcpHub{}},
       with([](PhoneRequests& r) {
         r.resync = r.sync_source_control = r.stage_all_source_control = r.progress = r.mcp_hub = true;
       })},
      {"numbered slots replace",
       {cf::SwitchSession{3}, cf::SwitchSession{4}, cf::KillBgJob{7}, cf::GetDraft{9}},
       with([](PhoneRequests& r) {
         r.session_switch = 4;
         r.kill_bg_job = 7;
         r.draft_to_send = 9;
       })},
      {"dequeues append; paused keeps the last",
       {cf::Dequeue{1}, cf::Dequeue{1}, cf::SetQueuePaused{true}, cf::SetQueuePaused{false}},
       with([](PhoneRequests& r) {
         // Dequeues are a queue without duplicate removal, so the same id sent twice stays twice;
         // the paused value is a slot where false, sent last, replaces true and still differs from
         // unset.
         r.dequeues = {1, 1};
         r.queue_paused = false;
       })},
      {"draft operations in order; blank add dropped",
       {cf::DraftAdd{"  d ", {}}, cf::DraftAdd{"  ", {}}, cf::DraftEdit{2, "x", {}}, cf::DraftRemove{3},
        cf::DraftMove{4, true}, cf::DraftRun{5}},
       with([](PhoneRequests& r) {
         // The different operation kinds share one list, which keeps their order relative to each
         // other. Only the blank add is missing, so six frames leave five operations.
         r.draft_operations = {cf::DraftAdd{"d", {}}, cf::DraftEdit{2, "x", {}}, cf::DraftRemove{3},
                               cf::DraftMove{4, true}, cf::DraftRun{5}};
       })},
      {"commit and diff trimmed, blank dropped",
       {cf::CommitSourceControl{"  fix it \n"}, cf::GetFileDiff{"  "}, cf::CommitSourceControl{" "}},
       with([](PhoneRequests& r) { r.commit_message = "fix it"; })},
      {"mcp secret needs key and value",
       {cf::SetMcpSecret{" API_TOKEN ", " v "}, cf::SetMcpSecret{"K", "   "}},
       with([](PhoneRequests& r) {
         // The key is trimmed but the value keeps its spaces, since they may belong to the secret.
         // The second frame has a blank value and is dropped, so it does not replace the first.
         r.mcp_secret = std::make_pair(std::string("API_TOKEN"), std::string(" v "));
       })},
      {"mcp server name trimmed, blank dropped",
       {cf::AddMcpServer{" srv ", "npx", {"a"}, std::nullopt, {}},
        cf::AddMcpServer{"  ", "x", {}, std::nullopt, {}}},
       with([](PhoneRequests& r) {
         r.mcp_server = cf::AddMcpServer{"srv", "npx", {"a"}, std::nullopt, {}};
       })},
  };
  for (const InboxRow& row : rows) {
    SCOPED_TRACE(row.name);
    RemoteHub hub;
    int wakes = 0;
    hub.set_wake([&] { ++wakes; });
    for (const ClientFrame& f : row.frames) record_phone_request(hub, f);
    EXPECT_EQ(hub.pending(), row.expected);
    // The wake-up is expected once per frame, including frames dropped as blank: the queued prompt
    // row files two of its three frames and still counts three wakes.
    EXPECT_EQ(wakes, static_cast<int>(row.frames.size()));
    // `pending` above only copied the state, so the same requests must still be there to take; a
    // second look then finds the hub empty.
    EXPECT_EQ(hub.take_requests(), row.expected);
    EXPECT_EQ(hub.pending(), PhoneRequests{});
  }
}

// Checks that steering and cancellation go straight to the run's handles, and that steering
// becomes a queued prompt only once the run's queue is closed.
TEST(PhoneInbox, SteerAndCancelActOnTheRunningConversation) {
  RemoteHub hub;
  record_phone_request(hub, cf::Steer{"lost"});  // no run: dropped
  record_phone_request(hub, cf::Cancel{});

  auto steering = std::make_shared<SteeringQueue>();
  SharedFlag cancel = make_shared_flag();
  hub.set_run_handles(std::make_shared<OperatorChannel>(), steering, cancel);
  record_phone_request(hub, cf::Steer{"use the other file"});
  // The cancel sent before the handles were set must not be remembered and applied to this later
  // run.
  EXPECT_FALSE(cancel->load());
  record_phone_request(hub, cf::Cancel{});
  EXPECT_TRUE(cancel->load());
  // Exactly one text is expected, which also shows that "lost", sent while no run was set, was not
  // held back for the next one.
  EXPECT_EQ(steering->take_texts(), std::vector<std::string>{"use the other file"});
  EXPECT_EQ(hub.pending(), PhoneRequests{});

  // The run has ended and closed its queue: a late text is queued as a
  // prompt for the conversation, not lost.
  (void)steering->close();
  record_phone_request(hub, cf::Steer{"  and the README too "});
  // The blank rule also holds on the fallback path, so this text adds no second queued prompt.
  record_phone_request(hub, cf::Steer{"   "});
  PhoneRequests expected;
  expected.queued_prompts = {PhonePrompt{"and the README too", {}}};
  EXPECT_EQ(hub.take_requests(), expected);
  EXPECT_TRUE(steering->take_texts().empty());
}

// Follows answers to the current question, to a registered one and to unknown ids, taking from
// both channels to show that an answer lands in one place only.
TEST(PhoneInbox, AnswersAreRoutedByQuestionId) {
  RemoteHub hub;
  // Nothing open anywhere: dropped silently.
  record_phone_request(hub, cf::Answer{"q-1", "yes"});
  record_phone_request(hub, cf::Answer{"", "yes"});

  auto current = std::make_shared<OperatorChannel>();
  auto other = std::make_shared<OperatorChannel>();
  // Only the answer channel matters here; the null steering queue and cancel flag are allowed.
  hub.set_run_handles(current, nullptr, nullptr);
  current->open("q-cur", {"Allow", "Deny"});
  other->open("q-bg", {});
  // The hub keeps a weak pointer to a registered channel, so the local `other` is what keeps it
  // alive for the rest of the test.
  hub.register_question("q-bg", other);

  // An id that no open question carries is dropped, not given to the
  // current question.
  record_phone_request(hub, cf::Answer{"q-stale", "Allow"});
  EXPECT_FALSE(current->take().has_value());
  EXPECT_FALSE(other->take().has_value());

  // A registered id reaches its own conversation's question.
  record_phone_request(hub, cf::Answer{"q-bg", "go on"});
  auto bg = other->take();
  ASSERT_TRUE(bg.has_value());
  EXPECT_EQ(bg->question_id, "q-bg");
  EXPECT_EQ(bg->text, "go on");
  EXPECT_FALSE(current->take().has_value());

  // The current question's own id reaches it; an option text picks it.
  record_phone_request(hub, cf::Answer{"q-cur", "Deny"});
  auto cur = current->take();
  ASSERT_TRUE(cur.has_value());
  // Options are numbered from zero: "Deny" is the second of "Allow" and "Deny", hence 1.
  EXPECT_EQ(cur->option, std::optional<std::size_t>(1));

  // Only an answer without an id falls back to the current question.
  record_phone_request(hub, cf::Answer{"", "Allow"});
  cur = current->take();
  ASSERT_TRUE(cur.has_value());
  EXPECT_EQ(cur->option, std::optional<std::size_t>(0));

  // A forgotten question no longer takes answers.
  hub.forget_question("q-bg");
  record_phone_request(hub, cf::Answer{"q-bg", "late"});
  // The channel itself was not closed, so it is the removed registration that stops the answer.
  EXPECT_FALSE(other->take().has_value());
}

// Covers the wake-up on a presence change, the shared project name, and setting and clearing the
// workspace root.
TEST(PhoneInbox, PresenceWakesOutsideTheLockAndTheGreetingNameIsShared) {
  auto hub = std::make_shared<RemoteHub>();
  int wakes = 0;
  std::optional<std::string> seen_in_wake;
  // A callback that reads the hub itself must not deadlock.
  hub->set_wake([&] {
    ++wakes;
    seen_in_wake = hub->project_name();
  });
  EXPECT_EQ(hub->project_name(), std::nullopt);
  hub->set_shared_project_name("mossvane");
  hub->notify_phone_presence_changed();
  // A count of one shows that setting the project name does not wake the interface by itself; only
  // the presence call did.
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(seen_in_wake, "mossvane");
  hub->set_shared_project_name(std::nullopt);
  EXPECT_EQ(hub->project_name(), std::nullopt);

  PhoneWorkspaceRoot root;
  EXPECT_EQ(root.get(), std::nullopt);
  root.set(std::filesystem::path("/home/dev/project"));
  EXPECT_EQ(root.get(), std::filesystem::path("/home/dev/project"));
  root.set(std::nullopt);
  EXPECT_EQ(root.get(), std::nullopt);
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// `take_reauthenticate` must empty its own slot, so a second call finds nothing, and must leave
// the prompt for the later full take.
TEST(PhoneInbox, TheSignInRequestIsTakenAloneLeavingTheRest) {
  RemoteHub hub;
  record_phone_request(hub, ClientFrame(client_frame::Reauthenticate{"grok"}));
  record_phone_request(hub, ClientFrame(client_frame::Prompt{"hello", {}}));
  EXPECT_EQ(hub.take_reauthenticate(), "grok");
  EXPECT_EQ(hub.take_reauthenticate(), std::nullopt);
  const PhoneRequests rest = hub.take_requests();
  EXPECT_FALSE(rest.reauthenticate);
  ASSERT_EQ(rest.prompts.size(), 1u);
  EXPECT_EQ(rest.prompts[0].text, "hello");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// The queues hold at most so many requests and so many bytes together; a
// request past either bound is refused whole and nothing wakes the window.
TEST(PhoneInbox, QueuesAreBoundedInCountAndBytes) {
  {
    RemoteHub hub;
    int wakes = 0;
    hub.set_wake([&wakes] { ++wakes; });
    for (std::size_t i = 0; i < kPhoneInboxMaxItems; ++i) {
      // Alternating prompts and dequeues gives 100 of each, so the limit of 200 is reached only if
      // the queues are counted together.
      const ClientFrame frame = i % 2 == 0 ? ClientFrame(cf::Prompt{"p", {}}) : ClientFrame(cf::Dequeue{i});
      ASSERT_TRUE(record_phone_request(hub, frame)) << i;
    }
    for (const ClientFrame& more :
         {ClientFrame(cf::Prompt{"p", {}}), ClientFrame(cf::QueuePrompt{"q", {}}),
          ClientFrame(cf::DraftAdd{"d", {}}), ClientFrame(cf::DraftRun{1}), ClientFrame(cf::Dequeue{1})}) {
      EXPECT_FALSE(record_phone_request(hub, more));
    }
    // The five refused frames must not wake the interface, unlike blank frames, which are dropped
    // but still do.
    EXPECT_EQ(wakes, static_cast<int>(kPhoneInboxMaxItems));
    // Slots and flags still land: they replace, they do not pile up.
    EXPECT_TRUE(record_phone_request(hub, cf::SetMode{"plan"}));
    EXPECT_EQ(hub.pending().mode, "plan");
    // Taking everything frees the room, which is why the next prompt is accepted again.
    EXPECT_EQ(hub.take_requests().prompts.size(), kPhoneInboxMaxItems / 2);
    EXPECT_TRUE(record_phone_request(hub, cf::Prompt{"p", {}}));
  }
  {
    RemoteHub hub;
    // Each image is a third of the byte limit plus a 22-character prefix. Two fit, but three come
    // to 67,108,929 bytes against a limit of 67,108,864, so the third request is refused although
    // only two items are waiting.
    const std::string image = "data:image/png;base64," + std::string(kPhoneInboxMaxBytes / 3, 'A');
    EXPECT_TRUE(record_phone_request(hub, cf::Prompt{"one", {image}}));
    EXPECT_TRUE(record_phone_request(hub, cf::QueuePrompt{"two", {image}}));
    EXPECT_FALSE(record_phone_request(hub, cf::DraftAdd{"three", {image}}));
    // A refused request must not count towards the bytes held, so a small prompt still fits after
    // it.
    EXPECT_TRUE(record_phone_request(hub, cf::Prompt{"small", {}}));
    const PhoneRequests pending = hub.pending();
    EXPECT_EQ(pending.prompts.size(), 2u);
    EXPECT_EQ(pending.queued_prompts.size(), 1u);
    EXPECT_TRUE(pending.draft_operations.empty());
  }
}

}  // namespace
}  // namespace mossvane
