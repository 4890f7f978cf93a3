/*
 * Drives `mirror_to_phones` frame by frame against a real event channel and hub and checks, as
 * JSON, what a subscribed phone receives. A test changes the panel or the environment, calls
 * `frame`, and empties the phone with `take`, so the next check sees new events alone. Events that
 * depend on store reads appear only after `settle` or `until_event` has applied the finished jobs.
 * Board timing is driven by advancing the test clock, while job results and shell processes are
 * waited for in real time.
 */
#include "agent_panel/phones/phone_mirror.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent_panel/connections.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/phones/phone_mirror_board.hpp"
#include "base/json.hpp"
#include "brain/campaign.hpp"
#include "config_sandbox.hpp"
#include "remote/client_frame.hpp"
#include "run/phone_inbox.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
namespace re = remote_event;
using testing::TestGui;

// A phone's end of the process's event channel: the events it received,
// as the wire carries them.
class MirrorPhone {
 public:
  // Subscribing is what makes the phone count as a listener, and destroying the object ends it.
  // Where a test constructs a phone therefore decides which frame first sees it.
  explicit MirrorPhone(const PhoneEventSender& channel) : rx_(channel.subscribe()) {}

  // Every event received since the last call.
  std::vector<Json> take() {
    std::vector<Json> out;
    while (true) {
      PhoneRecv got = rx_.try_recv();
      // Does not block: the first result that is not a message ends the batch, so an empty channel
      // gives an empty list.
      if (got.kind != PhoneRecv::Kind::Message) break;
      Result<Json> frame = parse_json(*got.text);
      EXPECT_TRUE(frame.has_value()) << *got.text;
      // The failed expectation is already recorded; skipping keeps the next lines from reading a
      // frame that was not parsed.
      if (!frame) continue;
      EXPECT_EQ((*frame)["type"], "Event") << *got.text;
      // Strips the envelope: {"type":"Event","data":{"type":"Mode","data":"Plan"}} is kept as the
      // inner object, so a test reads the kind from "type" and the payload from "data".
      out.push_back((*frame)["data"]);
    }
    return out;
  }

 private:
  PhoneEventReceiver rx_;
};

// Keeps order and repeats, so comparing with a list of names checks the sequence and the number of
// events at once.
std::vector<std::string> mirror_kinds(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const Json& e : events) out.push_back(e["type"].get<std::string>());
  return out;
}

std::vector<Json> mirror_of_kind(const std::vector<Json>& events, std::string_view kind) {
  std::vector<Json> out;
  for (const Json& e : events) {
    if (e["type"] == kind) out.push_back(e);
  }
  return out;
}

TranscriptItem mirror_item(TurnRole role, std::string text) {
  TranscriptItem t;
  t.role = role;
  t.text = std::move(text);
  return t;
}

TranscriptItem mirror_tool_item(std::string id, std::string name, bool finished) {
  TranscriptItem t;
  t.role = TurnRole::Tool;
  TurnTool tool;
  tool.id = std::move(id);
  tool.name = std::move(name);
  tool.summary = "Read a.txt";
  tool.result = "contents";
  // The duration is what sets the two forms apart: without it the tests expect the call to be
  // replayed as still running.
  if (finished) tool.ms = 12;
  t.tool = tool;
  return t;
}

// A panel with its own workspace, event channel and hub for each test, so events and phone
// requests of one test do not reach another.
class PhoneMirror : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder's name matters: the notification test expects "project" in its title, and the job
    // test writes "project/stop" to end a shell loop.
    root_ = dir_.path() / "project";
    fs::create_directories(root_);
    panel_.phone_events = channel_;
    panel_.remote_hub = std::make_shared<RemoteHub>();
    // The sign-ins as a connection check left them (no gh run here).
    panel_.gh_checked = true;
    // The snapshot must exist, because the sign-in test writes through this optional without
    // checking it.
    panel_.connections = ConnectionSnapshot{};
    env_.root = root_;
    env_.grok_model = "grok-4";
  }
  void TearDown() override {
    // Ends the sleeping shells that would outlive the test. The result is ignored, since a job may
    // have ended by itself.
    for (const std::uint64_t id : jobs_) (void)kill_background_job(id);
  }

  // Reads `env_` and `panel_` as they are now, so a test sets its changes first and then calls
  // this.
  void frame() { mirror_to_phones(panel_, gui_.gui(), env_); }

  // Applies the results of the mirror's jobs until `done` holds.
  bool settle(const std::function<bool()>& done) {
    // Real time, because workers and shells do not follow the test clock. The limit turns a result
    // that never comes into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      (void)drain_panel_updates(panel_, gui_.gui());
      // Tested after the drain, so a condition that is true from the start still gets one round of
      // results applied. Tests use that to pick up whatever is ready.
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Frames and job results until the phone has seen a `kind` event;
  // everything it received meanwhile.
  std::vector<Json> until_event(MirrorPhone& phone, std::string_view kind, std::string_view also = {}) {
    std::vector<Json> seen;
    EXPECT_TRUE(settle([&] {
      // `take` empties the phone, so each round's events are collected here; otherwise events of
      // other kinds that came earlier would be lost to the caller.
      for (Json& e : phone.take()) seen.push_back(std::move(e));
      return !mirror_of_kind(seen, kind).empty() && (also.empty() || !mirror_of_kind(seen, also).empty());
    })) << "no "
        << kind << " " << also;
    return seen;
  }

  std::uint64_t spawn_job(const std::string& command) {
    Result<std::uint64_t> id = spawn_background_job(root_, root_, "job-key", command, std::nullopt);
    EXPECT_TRUE(id.has_value());
    if (!id) return 0;
    // Remembered for `TearDown`, which kills it.
    jobs_.push_back(*id);
    return *id;
  }

  // Declared first and so destroyed last: the directory outlives the panel and the other members
  // that refer to it.
  mossvane::testing::TempDir dir_;
  fs::path root_;
  PhoneEventSender channel_ = new_phone_event_channel();
  AgentPanel panel_;
  TestGui gui_;
  PhoneMirrorEnv env_;
  std::vector<std::uint64_t> jobs_;
};

TEST_F(PhoneMirror, ANewPhoneGetsTheWholeStateInOrderAndThenOnlyChanges) {
  // Nobody listens: nothing is built, only the count is kept.
  frame();
  // The stored zero shows that the frame did run. It is also the count against which the phone
  // below is new.
  ASSERT_EQ(panel_.phone_mirror.listeners, std::optional<std::size_t>(0));

  panel_.permission_mode = PermissionMode::Plan;
  panel_.session.transcript = {mirror_item(TurnRole::User, "  Phone: hello  "),
                               mirror_item(TurnRole::Assistant, "hi there"),
                               mirror_item(TurnRole::Assistant, "   "), mirror_tool_item("t1", "Read", true),
                               mirror_item(TurnRole::Note, "just a note")};
  PendingAsk ask;
  ask.id = "q1";
  ask.question = "Which way?";
  ask.options = {"left", "right"};
  ask.recommended = 1;
  // Shows up in two places of the snapshot: as "needs_you" of the conversation in front and as the
  // AskUser event.
  panel_.session.pending_ask = ask;
  LiveSession other;
  // A different number makes this a second conversation, listed after the one in front.
  other.seq = panel_.session.seq + 5;
  other.running = true;
  panel_.background_sessions.push_back(std::move(other));
  // Carries one image; the phone is expected to get the number of images, not their data.
  panel_.prompt_drafts.push_back({7, "a draft", {"data:image/png;base64,AA"}, {}});
  QueuedPrompt queued;
  queued.id = 3;
  queued.display = "queued work";
  queued.prompt = "queued work";
  panel_.session.queue.push_back(queued);
  auto status = std::make_shared<GitStatusSnapshot>();
  status->is_repo = true;
  status->branch = "main";
  status->untracked.push_back(GitStatusEntry{"new.txt"});
  env_.git_status = status;

  // Subscribed only after the state is complete, so the next frame is the first that has anyone to
  // send it to.
  MirrorPhone phone(channel_);
  frame();
  const std::vector<Json> snapshot = phone.take();
  // The exact order is part of the check. Roster, MemoryStrength and Board are absent because
  // their jobs' results have not been drained yet, and Attention stands last because the work
  // board follows the panel state.
  EXPECT_EQ(mirror_kinds(snapshot),
            (std::vector<std::string>{"Mode", "ModelSelected", "ReasoningEffort", "Projects", "Sessions",
                                      "Queue", "SourceControl", "ProviderAuthStatus", "Models",
                                      "SlashCatalog", "FileIndex", "RemoteHistory", "Mission", "Todos",
                                      "AskUser", "BgJobs", "End", "Traffic", "Attention"}));
  EXPECT_EQ(snapshot[0]["data"], "Plan");
  EXPECT_EQ(snapshot[1]["data"], "grok-4");
  const Json sessions = mirror_of_kind(snapshot, "Sessions")[0]["data"];
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0]["active"], true);
  EXPECT_EQ(sessions[0]["needs_you"], true);
  EXPECT_EQ(sessions[0]["label"], "New chat");
  EXPECT_EQ(sessions[1]["active"], false);
  EXPECT_EQ(sessions[1]["running"], true);
  const Json queue = mirror_of_kind(snapshot, "Queue")[0]["data"];
  EXPECT_EQ(queue["running"][0]["text"], "queued work");
  EXPECT_EQ(queue["drafts"][0]["images"], 1);
  EXPECT_EQ(mirror_of_kind(snapshot, "SourceControl")[0]["data"]["untracked"], Json::array({"new.txt"}));
  // The history: the prompt without its marker, the reply, the finished
  // call; the blank reply and the plain note left out.
  const Json history = mirror_of_kind(snapshot, "RemoteHistory")[0]["data"]["items"];
  // Stops the test here on a wrong size, since the lines below index up to the third item.
  ASSERT_EQ(history.size(), 3u) << history.dump();
  EXPECT_NE(history[0].dump().find("\"hello\""), std::string::npos) << history.dump();
  EXPECT_EQ(history[0].dump().find("Phone:"), std::string::npos) << history.dump();
  EXPECT_NE(history[2].dump().find("Read a.txt"), std::string::npos) << history.dump();
  // The conversation in front is not running, so the snapshot closes with an idle end; the running
  // one in the background does not prevent it.
  EXPECT_EQ(mirror_of_kind(snapshot, "End")[0]["data"]["stop_reason"], "idle");
  EXPECT_EQ(mirror_of_kind(snapshot, "AskUser")[0]["data"]["id"], "q1");

  // The store reads come when their jobs are done: the roster, the brain's
  // progress and the board.
  const std::vector<Json> later = until_event(phone, "Board", "Roster");
  // `board_apply_read` publishes the strength before the board, so it has arrived once the board
  // has.
  EXPECT_EQ(mirror_of_kind(later, "MemoryStrength").size(), 1u);
  EXPECT_EQ(mirror_of_kind(later, "Board").size(), 1u);

  // Nothing changed: nothing is sent.
  frame();
  (void)settle([] { return true; });
  // The test clock was not advanced, so the board's interval has not passed either and no new read
  // can add an event.
  EXPECT_EQ(mirror_kinds(phone.take()), std::vector<std::string>{});

  // One change: that event alone.
  panel_.permission_mode = PermissionMode::Bypass;
  // Drafts are part of the queue event, so clearing them must send Queue again although no queued
  // prompt changed.
  panel_.prompt_drafts.clear();
  frame();
  const std::vector<Json> changes = phone.take();
  EXPECT_EQ(mirror_kinds(changes), (std::vector<std::string>{"Mode", "Queue"}));
  EXPECT_EQ(changes[0]["data"], "Full access");

  // The phone asks again: everything, and the servers' list is asked for.
  ASSERT_TRUE(record_phone_request(*panel_.remote_hub, ClientFrame(client_frame::Resync{})));
  frame();
  const std::vector<Json> again = phone.take();
  // `front()` below needs at least one element.
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(mirror_kinds(again).front(), "Mode");
  EXPECT_EQ(mirror_of_kind(again, "Traffic").size(), 1u);
  // The frame has to take the request off the hub; left there, it would bring the whole state
  // again with the next frame.
  EXPECT_FALSE(panel_.remote_hub->pending().resync);
  EXPECT_TRUE(panel_.remote_hub->pending().mcp_hub);
}

// A Grok sign-in that is stored but has expired is offered again on the
// phone: a phone paired after it lapsed reads that in its first update,
// and a phone already paired hears it when a check finds it changed.
TEST_F(PhoneMirror, TheGrokSignInsLapseReachesANewPhoneAndAPairedOne) {
  // The two payloads differ in "expired" alone; "connected" stays true for a sign-in that has
  // lapsed.
  const Json lapsed = {{"provider", "grok"}, {"connected", true}, {"expired", true}};
  const Json fresh = {{"provider", "grok"}, {"connected", true}, {"expired", false}};
  panel_.connections->grok_signed_in = true;
  panel_.connections->grok_expired = true;
  MirrorPhone phone(channel_);
  frame();
  const std::vector<Json> first = mirror_of_kind(phone.take(), "ProviderAuthStatus");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["data"], lapsed);

  // Feeds a result through the panel's own result channel, as a finished check would. No `frame`
  // follows, so the event the phone receives comes from the draining itself.
  auto check_finds = [&](bool signed_in, bool expired) {
    // Starts from the present snapshot, so nothing but the two Grok fields can differ.
    ConnectionSnapshot snap = *panel_.connections;
    snap.grok_signed_in = signed_in;
    snap.grok_expired = expired;
    ASSERT_TRUE(panel_.connection_results.sender.send(std::move(snap)));
    EXPECT_TRUE(drain_connection_results(panel_, gui_.gui()));
  };
  // The rows build on each other: each is compared with the state the row before it left, starting
  // from the lapsed sign-in above. The order therefore matters.
  const struct {
    bool signed_in;
    bool expired;
    std::optional<Json> told;
  } rows[] = {
      {true, false, fresh},
      {true, false, std::nullopt},  // unchanged: nothing
      {true, true, lapsed},
      {false, false, Json{{"provider", "grok"}, {"connected", false}, {"expired", false}}},
  };
  for (const auto& row : rows) {
    check_finds(row.signed_in, row.expired);
    const std::vector<Json> told = mirror_of_kind(phone.take(), "ProviderAuthStatus");
    if (!row.told) {
      EXPECT_TRUE(told.empty()) << told.size();
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["data"], *row.told);
  }
}

// The count rising from 1 to 2 brings a full snapshot; falling back to 1 brings nothing.
TEST_F(PhoneMirror, ASecondPhoneBringsTheSnapshotAndALeavingOneDoesNot) {
  MirrorPhone first(channel_);
  frame();
  ASSERT_FALSE(first.take().empty());
  frame();
  // Nothing is drained between the two frames, so no job result can slip in here.
  EXPECT_TRUE(first.take().empty());

  {
    // The block's end unsubscribes this phone, which is what the frame after it has to notice.
    MirrorPhone second(channel_);
    frame();
    const std::vector<Json> to_first = first.take();
    // The channel broadcasts, so the phone that was already there receives the snapshot a second
    // time.
    EXPECT_EQ(mirror_kinds(second.take()), mirror_kinds(to_first));
    EXPECT_EQ(mirror_of_kind(to_first, "Traffic").size(), 1u);
  }
  // The second phone went away: the count fell, no resync.
  frame();
  EXPECT_EQ(mirror_kinds(first.take()), std::vector<std::string>{});
}

TEST_F(PhoneMirror, AnotherConversationInFrontSendsTheSnapshotAgain) {
  MirrorPhone phone(channel_);
  frame();
  (void)phone.take();
  // Another sequence number is enough to look like another conversation in front.
  panel_.session.seq += 100;
  frame();
  // The history belongs to the snapshot and not to the single changes, so one RemoteHistory stands
  // for one full resync.
  EXPECT_EQ(mirror_of_kind(phone.take(), "RemoteHistory").size(), 1u);

  panel_.phone_resync_requested = true;
  frame();
  EXPECT_EQ(mirror_of_kind(phone.take(), "RemoteHistory").size(), 1u);
  // Cleared by the frame, so one request brings one snapshot.
  EXPECT_FALSE(panel_.phone_resync_requested);
}

TEST_F(PhoneMirror, ARunningConversationReplaysItsRunAndAWaitingPhonePromptHoldsTheEnd) {
  panel_.session.running = true;
  panel_.session.run_start_event = RemoteEvent(re::RunStart{"fix it", {}, false});
  TranscriptItem running = mirror_tool_item("t2", "Bash", false);
  // The label is expected to be the last non-blank line of the newest entry: from "linking\nstep
  // two\n\n" that is "step two".
  running.progress = {"compiling", "linking\nstep two\n\n"};
  panel_.session.transcript = {mirror_tool_item("t1", "Read", true), running};
  MirrorPhone phone(channel_);
  frame();
  std::vector<Json> events = phone.take();
  std::vector<std::string> order = mirror_kinds(events);
  // Gives the position of the first event of a kind. A kind that never came gets the list's size
  // and so sorts behind those received, which makes it fail as the left side of a "less than".
  const auto at = [&](std::string_view k) {
    return std::find(order.begin(), order.end(), k) - order.begin();
  };
  EXPECT_LT(at("RemoteHistory"), at("RunStart"));
  // The running call must follow the run's start directly, and its progress must follow the call.
  EXPECT_EQ(at("RunStart") + 1, at("ToolStart"));
  EXPECT_EQ(at("ToolStart") + 1, at("SubProgress"));
  EXPECT_LT(at("SubProgress"), at("Mission"));
  // The finished call "t1" gets no ToolStart; only the unfinished "t2" is replayed.
  EXPECT_EQ(mirror_of_kind(events, "ToolStart").size(), 1u);
  EXPECT_EQ(mirror_of_kind(events, "ToolStart")[0]["data"]["id"], "t2");
  EXPECT_EQ(mirror_of_kind(events, "SubProgress")[0]["data"]["label"], "step two");
  // An end sent now would tell the phone that the run is over.
  EXPECT_TRUE(mirror_of_kind(events, "End").empty());

  // Idle, but a phone's prompt waits to start: still no end.
  panel_.session.running = false;
  ASSERT_TRUE(record_phone_request(*panel_.remote_hub, ClientFrame(client_frame::Prompt{"next one", {}})));
  // Asks for a snapshot, because an idle snapshot is where the end would normally appear.
  panel_.phone_resync_requested = true;
  frame();
  events = phone.take();
  EXPECT_FALSE(events.empty());
  EXPECT_TRUE(mirror_of_kind(events, "End").empty());
  // The mirror looks at the waiting prompt but leaves it in the hub for whoever starts it.
  EXPECT_EQ(panel_.remote_hub->pending().prompts.size(), 1u);
}

TEST_F(PhoneMirror, CopilotOffersNoEffortAndTheEffortIsPutBack) {
  mossvane::testing::ConfigSandbox sandbox;
  panel_.provider = SubscriptionProvider::Copilot;
  // An effort Copilot does not offer, so the frame has something to correct.
  panel_.reasoning_effort = ReasoningEffort::High;
  MirrorPhone phone(channel_);
  frame();
  const std::vector<Json> effort = mirror_of_kind(phone.take(), "ReasoningEffort");
  ASSERT_EQ(effort.size(), 1u);
  EXPECT_EQ(effort[0]["data"]["effort"], "auto");
  EXPECT_EQ(effort[0]["data"]["label"], "Auto");
  EXPECT_EQ(effort[0]["data"]["supported"], false);
  EXPECT_EQ(effort[0]["data"]["options"], Json::array());
  // The frame changed the panel itself, not just the event, so panel and phone show the same
  // effort.
  EXPECT_EQ(panel_.reasoning_effort, ReasoningEffort::Auto);

  // Codex: auto is not among its efforts; medium replaces it.
  panel_.provider = SubscriptionProvider::Codex;
  // Starts from the Auto that the frame before left behind.
  frame();
  const std::vector<Json> codex = mirror_of_kind(phone.take(), "ReasoningEffort");
  ASSERT_EQ(codex.size(), 1u);
  EXPECT_EQ(codex[0]["data"]["effort"], "medium");
  EXPECT_EQ(codex[0]["data"]["options"], Json::array({"low", "medium", "high", "xhigh", "ultra"}));
}

TEST_F(PhoneMirror, TimePassingAloneSendsNoJobListAndAChangedJobDoes) {
  // The first job runs until the test makes its file; both commands sit at
  // the phone's cut of 160 characters.
  std::string waiting = "while [ ! -e " + (root_ / "stop").string() + " ]; do sleep 0.05; done; exit 3 #";
  // The padding follows a "#", so the shell ignores it. Its length depends on the temporary path,
  // and the command before padding must be no longer than 160, as the subtraction is unsigned.
  waiting += std::string(160 - waiting.size(), 'a');
  // 10 characters and 151 more make 161, one over the limit, while the first command fits exactly.
  const std::string longer = "sleep 30 #" + std::string(151, 'b');
  ASSERT_EQ(waiting.size(), 160u);
  (void)spawn_job(waiting);
  (void)spawn_job(longer);
  MirrorPhone phone(channel_);
  frame();
  const std::vector<Json> jobs = mirror_of_kind(phone.take(), "BgJobs");
  ASSERT_EQ(jobs.size(), 1u);
  const Json items = jobs[0]["data"];
  ASSERT_EQ(items.size(), 2u) << items.dump();
  EXPECT_EQ(items[0]["command"], waiting);
  // 159 characters and the ellipsis make 160 again.
  EXPECT_EQ(items[1]["command"].get<std::string>(), longer.substr(0, 159) + "\xE2\x80\xA6");
  EXPECT_EQ(items[0]["running"], true);
  // The key is left out while the job runs; it is not sent as null.
  EXPECT_FALSE(items[0].contains("exit")) << items.dump();

  // The jobs' elapsed time grows; the list is not sent again.
  const std::uint64_t elapsed = list_background_jobs(root_).front().elapsed_secs;
  // Waits until the reported seconds have really grown, so the next frame sees a list that differs
  // in time alone.
  ASSERT_TRUE(settle([&] { return list_background_jobs(root_).front().elapsed_secs > elapsed; }));
  frame();
  EXPECT_TRUE(mirror_of_kind(phone.take(), "BgJobs").empty());

  // The first one ends: the list goes out with its exit code.
  dir_.write("project/stop", "");
  // The shell notices the file on its next turn of the loop, so the end of the job has to be
  // waited for before the frame.
  ASSERT_TRUE(settle([&] { return list_background_jobs(root_).front().state != JobState::Running; }));
  frame();
  const std::vector<Json> after = mirror_of_kind(phone.take(), "BgJobs");
  ASSERT_EQ(after.size(), 1u);
  // The finished job keeps its place in the list, so index 0 is still the first command.
  EXPECT_EQ(after[0]["data"][0]["running"], false);
  EXPECT_EQ(after[0]["data"][0]["exit"], 3) << after[0].dump();
  EXPECT_EQ(after[0]["data"][1]["running"], true);
}

TEST_F(PhoneMirror, TheFirstRunningJobPushesOnceAndLaterOnesDoNot) {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> pushes;
  // Replaces the push with a recorder. It locks because the push may arrive on another thread
  // while the test reads the list.
  panel_.phone_notify.push->set(
      [&](PhoneNotificationKind, const std::string& title, const std::string& body, bool) {
        std::lock_guard lock(mutex);
        pushes.emplace_back(title, body);
      });
  auto pushed = [&] {
    // Returns a copy made under the lock, so the caller can inspect it without holding the mutex.
    std::lock_guard lock(mutex);
    return pushes;
  };
  MirrorPhone phone(channel_);
  frame();
  (void)phone.take();

  (void)spawn_job("sleep 31");
  frame();
  EXPECT_EQ(mirror_of_kind(phone.take(), "BgJobs").size(), 1u);
  // The push need not have arrived when the frame returns, so it is waited for, unlike the event
  // above.
  ASSERT_TRUE(settle([&] { return !pushed().empty(); }));
  EXPECT_EQ(pushed().front().first, "project \xE2\x80\x94 background task");
  EXPECT_EQ(pushed().front().second, "sleep 31");

  (void)spawn_job("sleep 32");
  frame();
  // The list still goes out for the second job. Just the notification is held back, because a
  // running job was already in the list sent before.
  EXPECT_EQ(mirror_of_kind(phone.take(), "BgJobs").size(), 1u);
  // A push would have gone out by the time a third frame's went; none did.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(pushed().size(), 1u);
}

TEST_F(PhoneMirror, ACampaignCardGoesOutOnceUntilItsStatusChanges) {
  TranscriptItem card;
  card.role = TurnRole::Summary;
  card.campaign_card = re::CampaignCard{"qst_k", "Kettle", "boil", 3, "create"};
  // Copied from the create card and then given another kind and id, so it must be left out because
  // of its kind and not as a duplicate.
  TranscriptItem review = card;
  review.campaign_card->kind = "ready_for_review";
  review.campaign_card->id = "qst_r";
  // The same create card stands at both ends, to show that a repeated id goes out once.
  panel_.session.transcript = {card, review, card};
  MirrorPhone phone(channel_);
  frame();
  std::vector<Json> cards = mirror_of_kind(until_event(phone, "CampaignCard"), "CampaignCard");
  (void)settle([] { return true; });
  // `until_event` stops at the first card, so this extra round gives a wrongly repeated one a
  // chance to show up before the count is checked.
  for (Json& e : phone.take()) cards.push_back(std::move(e));
  cards = mirror_of_kind(cards, "CampaignCard");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["data"]["id"], "qst_k");
  // The campaign is neither active nor live here.
  EXPECT_EQ(cards[0]["data"]["status"], "ready");
  EXPECT_EQ(cards[0]["data"]["kind"], "create");
  EXPECT_TRUE(cards[0]["data"].contains("placement"));

  frame();
  (void)settle([] { return true; });
  // Cards, live list and active campaign are unchanged, so the signature ends the work before any
  // job is posted.
  EXPECT_TRUE(mirror_of_kind(phone.take(), "CampaignCard").empty());

  // The conductor takes it up: the card goes out as running.
  panel_.active_campaign = "qst_k";
  frame();
  cards = mirror_of_kind(until_event(phone, "CampaignCard"), "CampaignCard");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["data"]["status"], "running");
}

TEST_F(PhoneMirror, ClosingTheWorkspaceEmptiesTheAttentionListOnce) {
  PendingAsk ask;
  ask.id = "q9";
  ask.question = "Go?";
  panel_.session.pending_ask = ask;
  MirrorPhone phone(channel_);
  frame();
  const std::vector<Json> first = mirror_of_kind(phone.take(), "Attention");
  ASSERT_EQ(first.size(), 1u);
  // The list must hold something first; an empty one would leave nothing to clear when the
  // workspace closes.
  ASSERT_FALSE(first[0]["data"].empty()) << first[0].dump();
  EXPECT_EQ(first[0]["data"][0]["kind"], "ask");
  EXPECT_EQ(first[0]["data"][0]["action"], "Open chat");

  // The question is still pending; closing the workspace alone has to empty the list.
  env_.root.reset();
  frame();
  const std::vector<Json> closed = mirror_of_kind(phone.take(), "Attention");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_TRUE(closed[0]["data"].empty());
  frame();
  // The remembered list is now empty, so the second frame without a workspace stays silent.
  EXPECT_TRUE(mirror_of_kind(phone.take(), "Attention").empty());
}

// Missions with ids such as "qst_a0" and "qst_a1", each with the status Active, which the board
// counts as open. Without a campaign they are subject to the limit of 60.
std::vector<Quest> mirror_open_missions(std::size_t count, std::optional<std::string> campaign,
                                        std::string prefix) {
  std::vector<Quest> out;
  for (std::size_t i = 0; i < count; ++i) {
    Quest q;
    q.id = prefix + std::to_string(i);
    q.name = "Mission " + q.id;
    q.status = QuestStatus::Active;
    q.campaign_id = campaign;
    out.push_back(std::move(q));
  }
  return out;
}

TEST_F(PhoneMirror, TheBoardListsSixtyOpenMissionsAndRefreshesEveryFourSeconds) {
  ASSERT_NO_FATAL_FAILURE(
      mossvane::testing::store_quests(root_, mirror_open_missions(70, std::nullopt, "qst_a")));
  MirrorPhone phone(channel_);
  frame();
  std::vector<Json> board = mirror_of_kind(until_event(phone, "Board"), "Board");
  ASSERT_EQ(board.size(), 1u);
  // Ten of the 70 are cut, and the first entry below shows that the list is filled from the front
  // of the store.
  EXPECT_EQ(board[0]["data"].size(), 60u);
  EXPECT_EQ(board[0]["data"][0]["id"], "qst_a0");
  EXPECT_EQ(board[0]["data"][0]["status"], "Hailing");

  // The store changes; the board waits for its 4 s.
  std::vector<Quest> fewer = mirror_open_missions(5, std::nullopt, "qst_b");
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::store_quests(root_, fewer));
  // 3.9 s after the first read began, still inside the interval, so the new store contents must
  // not show.
  gui_.clock.advance(3.9);
  frame();
  (void)settle([] { return true; });
  EXPECT_TRUE(mirror_of_kind(phone.take(), "Board").empty());
  // Makes 4.1 s in total, past the interval without resting on an exact comparison of
  // floating-point values.
  gui_.clock.advance(0.2);
  frame();
  board = mirror_of_kind(until_event(phone, "Board"), "Board");
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0]["data"].size(), 5u);
}

TEST_F(PhoneMirror, AnOpenCampaignIsListedWholeAndAloneAtSeventy) {
  std::vector<Quest> quests = mirror_open_missions(70, "qst_camp", "qst_c");
  Quest archived = mirror_open_missions(1, "qst_camp", "qst_gone")[0];
  archived.archived = true;
  // Put in the middle of the campaign's missions, so that skipping it must not end or shift the
  // listing of those after it.
  quests.insert(quests.begin() + 10, archived);
  // Open missions without a campaign. The campaign's 70 already exceed 60, so none of these may
  // appear.
  for (Quest& q : mirror_open_missions(10, std::nullopt, "qst_o")) quests.push_back(std::move(q));
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::store_quests(root_, quests));
  Campaign campaign;
  campaign.id = "qst_camp";
  campaign.title = "Big push";
  ASSERT_TRUE(save_campaigns(root_, {campaign}).has_value());
  MirrorPhone phone(channel_);
  frame();
  const std::vector<Json> board = mirror_of_kind(until_event(phone, "Board"), "Board");
  ASSERT_EQ(board.size(), 1u);
  const Json& items = board[0]["data"];
  ASSERT_EQ(items.size(), 70u);
  for (const Json& e : items) {
    EXPECT_EQ(e["campaign"], "qst_camp");
    EXPECT_EQ(e["campaign_title"], "Big push");
    EXPECT_NE(e["id"], "qst_gone0");
  }
}

TEST(PhoneBoardRules, ClosedColumnsAndRunningCampaigns) {
  for (const auto& [label, closed] : std::vector<std::pair<std::string, bool>>{
           {"Done", true}, {"Aborted", true}, {"Hailing", false}, {"Review", false}, {"Blocked", false}}) {
    EXPECT_EQ(is_closed_column(label), closed) << label;
  }
  // One source at a time: first the active campaign, then the live list, and last a campaign found
  // in neither.
  EXPECT_TRUE(campaign_is_running("c1", std::string("c1"), {}));
  EXPECT_TRUE(campaign_is_running("c1", std::nullopt, {"c0", "c1"}));
  EXPECT_FALSE(campaign_is_running("c1", std::string("c2"), {"c0"}));
  // A campaign whose missions are all done is closed: its missions are
  // not listed, and the open ones outside it are.
  std::vector<Quest> quests = mirror_open_missions(3, "done", "qst_d");
  // Completed missions stand in a closed column, so this campaign has no open mission left to keep
  // it listed.
  for (Quest& q : quests) q.status = QuestStatus::Completed;
  for (Quest& q : mirror_open_missions(2, std::nullopt, "qst_x")) quests.push_back(std::move(q));
  const std::vector<re::BoardEntry> items = board_items(quests, {});
  // The three finished missions are gone and the two loose ones remain, in store order.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "qst_x0");
}

}  // namespace
}  // namespace mossvane
