/*
 * Checks the sink from its outputs: the events queued for the panel, the texts that reach a phone,
 * the hook calls and the repaint requests. The fixture wires one sink to in-memory channels, a
 * recording waker and a clock moved by hand, so throttling is tested without real waiting. Tests
 * change the mirror flag, the interval and the hooks while the sink is live, relying on state
 * shared between fixture and sink. The test with two conversations runs real threads through one
 * hub to show that answers are routed by question id.
 */
#include "run/run_event_sink.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "providers/api_message.hpp"
#include "run/operator_channel.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;

// Stands in for the interface: it counts immediate requests and keeps the delay of each postponed
// one, under a mutex because a sink may be called from several threads.
class RepaintRecordingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override {
    std::lock_guard lock(mu);
    immediate += 1;
  }
  void request_repaint_after(std::uint32_t ms, std::source_location = {}) override {
    std::lock_guard lock(mu);
    delayed.push_back(ms);
  }
  std::mutex mu;
  int immediate = 0;
  std::vector<std::uint32_t> delayed;
};

// Time stands still until a test writes now, which makes the computed repaint delays exact.
class FixedClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return now; }
  double now = 10.0;
};

// One captured hook call; the hook's last argument, a bool, is not kept.
struct Notification {
  PhoneNotificationKind kind;
  std::string title;
  std::string body;
};

class RunEventSinkTest : public ::testing::Test {
 protected:
  RunEventSinkTest() {
    auto ch = make_channel<RemoteEvent>();
    receiver = std::move(ch.receiver);
    RunEventSinkParts p;
    p.workspace_root = "/srv/projects/demo";
    p.label = project_display_name("/srv/projects/demo");
    p.mirror = mirror;
    p.phones = phones;
    // The copy shares its hook slots with the fixture's notify, so a hook set after the sink is
    // built is still called.
    p.notify = notify;
    p.events = std::move(ch.sender);
    p.repaint = throttle;
    p.repaint_interval_ms = interval;
    p.waker = waker;
    p.clock = &clock;
    sink = std::make_unique<SessionRunEventSink>(std::move(p));
    notify.push->set([this](PhoneNotificationKind k, const std::string& t, const std::string& b, bool) {
      pushes.push_back({k, t, b});
    });
  }

  // Receives until no message is left, so a second call returns only what was queued since the
  // first.
  std::vector<RemoteEvent> queued() {
    std::vector<RemoteEvent> out;
    for (auto r = receiver.try_recv(); r.has_message(); r = receiver.try_recv()) out.push_back(*r.value);
    return out;
  }

  std::vector<std::string> phone_texts(PhoneEventReceiver& rx) {
    std::vector<std::string> out;
    for (auto r = rx.try_recv(); r.kind == PhoneRecv::Kind::Message; r = rx.try_recv())
      out.push_back(*r.text);
    return out;
  }

  SharedFlag mirror = make_shared_flag(false);
  PhoneEventSender phones = new_phone_event_channel(16);
  PhoneNotifyHandles notify;
  std::shared_ptr<RepaintThrottle> throttle = std::make_shared<RepaintThrottle>();
  std::shared_ptr<std::atomic<std::uint64_t>> interval = std::make_shared<std::atomic<std::uint64_t>>(100);
  std::shared_ptr<RepaintRecordingWaker> waker = std::make_shared<RepaintRecordingWaker>();
  // Declared before sink and so destroyed after it: the sink holds a raw pointer to the clock and
  // reads it when its destructor resolves questions.
  FixedClock clock;
  Receiver<RemoteEvent> receiver;
  std::unique_ptr<SessionRunEventSink> sink;
  std::vector<Notification> pushes;
};

TEST_F(RunEventSinkTest, MirrorsOnlyWhileInFrontAndQueuesEverything) {
  PhoneEventReceiver phone = phones.subscribe();
  const re::History history{{api_message::User{"Phone: hi"}, api_message::Assistant{"hello", {}}}};
  sink->emit(history);
  EXPECT_TRUE(phone_texts(phone).empty());

  // The sink loads the flag for each event, so this takes effect with the next emit.
  mirror->store(true);
  sink->emit(history);
  sink->emit(re::OpenWorkspace{});
  sink->emit(re::Text{"streamed"});
  const auto texts = phone_texts(phone);
  // Three events were emitted while in front but only two texts arrive: OpenWorkspace is queued
  // for the panel and not mirrored.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("RemoteHistory"), std::string::npos);
  // The quotes matter: "RemoteHistory" also contains History, but not straight after an opening
  // quote.
  EXPECT_EQ(texts[0].find("\"History\""), std::string::npos);
  EXPECT_NE(texts[1].find("streamed"), std::string::npos);

  const auto events = queued();
  // The panel's queue does not depend on the flag, so it also holds the history sent before it was
  // set.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(events[0].is<re::History>());
  EXPECT_TRUE(events[1].is<re::History>());
  EXPECT_TRUE(events[2].is<re::OpenWorkspace>());
}

TEST_F(RunEventSinkTest, RaisesTheNotificationsEachEventDeserves) {
  sink->emit(re::AskUser{"q1", "Proceed?", {}, false, std::nullopt});
  sink->emit(re::AskUser{"q2", "Which?", {"A", "B"}, false, std::nullopt});
  sink->emit(re::End{"idle"});
  sink->emit(re::End{"error"});
  sink->emit(re::End{"done"});
  // Emitted after the three ends on purpose of order: the sink remembers an Error, and "done"
  // would then be a failure instead of a completion.
  sink->emit(re::Error{"boom"});
  // Six events give five pushes, because the "idle" end counts as a pause and raises nothing.
  ASSERT_EQ(pushes.size(), 5u);
  EXPECT_EQ(pushes[0].kind, PhoneNotificationKind::Question);
  EXPECT_EQ(pushes[0].title, "demo is asking you");
  EXPECT_EQ(pushes[0].body, "Proceed?");
  EXPECT_EQ(pushes[1].body, "Which? \xE2\x80\x94 A \xC2\xB7 B");
  EXPECT_EQ(pushes[2].kind, PhoneNotificationKind::Failure);
  EXPECT_EQ(pushes[2].title, "demo \xE2\x80\x94 run finished");
  EXPECT_EQ(pushes[3].kind, PhoneNotificationKind::Completion);
  EXPECT_EQ(pushes[4].kind, PhoneNotificationKind::Failure);
  EXPECT_EQ(pushes[4].title, "demo \xE2\x80\x94 run error");
  EXPECT_EQ(pushes[4].body, "boom");

  // A question push hook takes over from the generic push.
  std::vector<std::string> asked;
  std::vector<std::string> withdrawn;
  notify.ask_push_hook->set([&](const std::string&, const std::string&, const std::string& id,
                                const std::vector<std::string>&) { asked.push_back(id); });
  notify.ask_cancel_hook->set([&](const std::string& id) { withdrawn.push_back(id); });
  sink->emit(re::AskUser{"q3", "Again?", {}, false, std::nullopt});
  sink->emit(re::AskResolved{"q3"});
  EXPECT_EQ(asked, std::vector<std::string>{"q3"});
  EXPECT_EQ(withdrawn, std::vector<std::string>{"q3"});
  // Still five: the question went to its own hook and the resolution only to the cancel hook.
  EXPECT_EQ(pushes.size(), 5u);
}

TEST(RunEndNotification, KindFollowsTheStopReasonAndTheRunsErrors) {
  struct Row {
    const char* stop_reason;
    bool reported_error;
    PhoneNotificationKind kind;
  };
  // The error reasons match by substring, as in "network-error", while the failed starts are
  // compared whole. "EndTurn" and "max-turns-reached" match no rule and fall through to
  // completion.
  const std::vector<Row> rows = {
      {"error", false, PhoneNotificationKind::Failure},
      {"network-error", false, PhoneNotificationKind::Failure},
      {"internal-error", false, PhoneNotificationKind::Failure},
      {"client-error", false, PhoneNotificationKind::Failure},
      {"not-signed-in", false, PhoneNotificationKind::Failure},
      {"context-prep-failed", false, PhoneNotificationKind::Failure},
      {"http-401", true, PhoneNotificationKind::Failure},
      {"mission needs you", false, PhoneNotificationKind::Attention},
      {"EndTurn", false, PhoneNotificationKind::Completion},
      {"max-turns-reached", false, PhoneNotificationKind::Completion},
  };
  for (const Row& row : rows) {
    // The streamed reason names the failing row.
    EXPECT_EQ(end_notification_kind(row.stop_reason, row.reported_error), row.kind) << row.stop_reason;
  }
}

TEST_F(RunEventSinkTest, ARunThatReportedAnErrorEndsAsAFailure) {
  sink->emit(re::End{"network-error"});
  sink->emit(re::Error{"HTTP 401: expired"});
  sink->emit(re::End{"http-401"});
  ASSERT_EQ(pushes.size(), 3u);
  EXPECT_EQ(pushes[0].kind, PhoneNotificationKind::Failure);
  EXPECT_EQ(pushes[1].kind, PhoneNotificationKind::Failure);
  EXPECT_EQ(pushes[1].title, "demo \xE2\x80\x94 run error");
  EXPECT_EQ(pushes[2].kind, PhoneNotificationKind::Failure);
  EXPECT_EQ(pushes[2].title, "demo \xE2\x80\x94 run finished");
}

TEST(RunEventSinkTitles, TitlesAreRedactedAndFitInAHeader) {
  // The key must have a shape that redact_secrets recognises, since the checks below expect it to
  // be replaced.
  const std::string key = std::string("xa") + "i-" + std::string(25, 'q');
  PhoneNotifyHandles notify;
  std::vector<Notification> posted;
  notify.push->set([&](PhoneNotificationKind k, const std::string& t, const std::string& b, bool) {
    posted.push_back({k, t, b});
  });
  notify.topic->set([&](PhoneNotificationKind k, const std::string& t, const std::string& b, bool) {
    posted.push_back({k, t, b});
  });
  // Only the label and the hooks are set, so these emits also pass the sink's checks for a missing
  // mirror flag, hub and waker.
  RunEventSinkParts p;
  // The NUL is added as a counted string, because a plain literal would end at it.
  p.label = "evil\r\nX-Injected: 1" + std::string(1, '\0') + key;
  p.notify = notify;
  SessionRunEventSink sink(std::move(p));
  sink.emit(re::AskUser{"q1", "Use " + key + "?", {"Yes", key}, false, std::nullopt});
  sink.emit(re::Error{"failed with " + key});
  // Two events, each sent to both the push and the topic hook: entries 0 and 1 are the question, 2
  // and 3 the error.
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0].kind, PhoneNotificationKind::Question);
  EXPECT_EQ(posted[2].kind, PhoneNotificationKind::Failure);
  for (const Notification& n : posted) {
    // The explicit length 3 puts the NUL into the searched set.
    EXPECT_EQ(n.title.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << n.title;
    // CR and LF each became a space, hence two after "evil", and the NUL became the one before the
    // redacted key.
    EXPECT_TRUE(n.title.starts_with("evil  X-Injected: 1 [REDACTED]")) << n.title;
    EXPECT_EQ(n.body.find(key), std::string::npos) << n.body;
    EXPECT_NE(n.body.find("[REDACTED]"), std::string::npos) << n.body;
  }
}

// A question still open when the run ends, or when the run's sink goes away
// with no end at all, is resolved: the panel, the hub and the phones let go
// of it.
TEST_F(RunEventSinkTest, QuestionsOfARunThatIsGoneAreResolved) {
  std::vector<std::string> withdrawn;
  notify.ask_cancel_hook->set([&](const std::string& id) { withdrawn.push_back(id); });
  sink->emit(re::AskUser{"q1", "Proceed?", {}, false, std::nullopt});
  sink->emit(re::AskUser{"q2", "Really?", {}, false, std::nullopt});
  sink->emit(re::AskResolved{"q1"});
  sink->emit(re::End{"cancelled"});
  auto events = queued();
  // Two asks, the run's own resolution of q1, the sink's resolution of q2, then the End.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[3], RemoteEvent(re::AskResolved{"q2"}));
  EXPECT_TRUE(events[4].is<re::End>());
  EXPECT_EQ(withdrawn, (std::vector<std::string>{"q1", "q2"}));

  sink->emit(re::AskUser{"q3", "Still there?", {}, false, std::nullopt});
  sink.reset();  // the run went away without an end
  events = queued();
  // Only q3 and its resolution: the End had emptied the list, so the destructor does not resolve
  // q1 or q2 again.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], RemoteEvent(re::AskResolved{"q3"}));
  EXPECT_EQ(withdrawn.back(), "q3");
}

// Two conversations ask the same question at once; the phone's answer to
// one of them reaches that one only.
TEST(RunEventSinkQuestions, TwoConversationsAskingTheSameQuestionKeepTheirAnswersApart) {
  // Declared before the conversations, so the folder outlives their threads, which are joined when
  // they are destroyed.
  testing::TempDir dir;
  auto hub = std::make_shared<RemoteHub>();
  struct Conversation {
    std::shared_ptr<OperatorChannel> channel = std::make_shared<OperatorChannel>();
    Receiver<RemoteEvent> events;
    std::shared_ptr<SessionRunEventSink> sink;
    ToolContext context;
    AskOutcome outcome;
    std::thread run;
    ~Conversation() {
      // A failed ASSERT leaves the test early, and destroying a std::thread that is still joinable
      // would terminate the process.
      if (!run.joinable()) return;
      context.cancel_flag->store(true);  // a failed expectation must not leave the ask waiting
      run.join();
    }
  };
  auto start = [&](Conversation& c) {
    auto ch = make_channel<RemoteEvent>();
    c.events = std::move(ch.receiver);
    RunEventSinkParts p;
    p.hub = hub;
    p.operator_channel = c.channel;
    p.events = std::move(ch.sender);
    c.sink = std::make_shared<SessionRunEventSink>(std::move(p));
    c.context.workspace_root = dir.path();
    c.context.brain_root = dir.path();
    c.context.operator_channel = c.channel;
    c.context.cancel_flag = make_shared_flag();
    c.context.ask_timeout_secs = 20;  // a broken routing ends in a time-out, not a hang
    // The thread works on the conversation by reference, so the object must stay in place until
    // the join.
    c.run = std::thread([&c] {
      AskTimings fast;
      fast.poll = std::chrono::milliseconds(2);
      c.outcome = handle_ask_user("approve-hooks",
                                  Json{{"question", "This workspace has hooks \xE2\x80\x94 allow?"},
                                       {"options", {"Deny", "Allow once"}}},
                                  c.context, c.sink.get(), fast);
    });
  };
  // Polls up to 5000 times with 2 ms pauses, about ten seconds, skips events of other kinds and
  // returns an empty id if no question came.
  auto asked_id = [](Conversation& c) -> std::string {
    for (int i = 0; i < 5000; ++i) {
      auto r = c.events.try_recv();
      if (r.has_message()) {
        if (const auto* ask = r.value->get_if<re::AskUser>()) return ask->id;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
  };
  Conversation first;
  Conversation second;
  start(first);
  // The sink registers a question with the hub before it queues the event, so once the id is seen
  // here an answer can be routed.
  const std::string first_id = asked_id(first);
  start(second);
  const std::string second_id = asked_id(second);
  ASSERT_FALSE(first_id.empty());
  ASSERT_FALSE(second_id.empty());
  EXPECT_NE(first_id, second_id);

  record_phone_request(*hub, client_frame::Answer{first_id, "Allow once"});
  // The join comes before the outcome is read, since the run's thread writes it.
  first.run.join();
  EXPECT_EQ(first.outcome.text, "The operator answered: Allow once");
  EXPECT_EQ(second.channel->open_question(), std::optional<std::string>(second_id))
      << "the other conversation's question is still waiting";

  record_phone_request(*hub, client_frame::Answer{second_id, "Deny"});
  second.run.join();
  EXPECT_EQ(second.outcome.text, "The operator answered: Deny");
}

TEST_F(RunEventSinkTest, ThrottlesRepaintsAndSurvivesAClosedConversation) {
  sink->emit(re::Text{"a"});
  clock.now += 0.001;
  sink->emit(re::Text{"b"});
  EXPECT_EQ(waker->immediate, 1);
  ASSERT_EQ(waker->delayed.size(), 1u);
  // The first event at 10.0 set the next repaint to 10.1; at 10.001 there are 99 ms left.
  EXPECT_EQ(waker->delayed[0], 99u);

  // At 10.201 the mark of 10.1 has passed, so the next event repaints at once.
  clock.now += 0.2;
  interval->store(0);                  // treated as 1 ms
  // Sending now finds no receiver, and the repaint must be requested all the same.
  receiver = Receiver<RemoteEvent>();  // the conversation is gone
  sink->emit(re::Text{"c"});
  EXPECT_EQ(waker->immediate, 2);
  clock.now += 0.0005;
  sink->emit(re::Text{"d"});
  ASSERT_EQ(waker->delayed.size(), 2u);
  // The mark is 10.202 and the clock 10.2015: half a millisecond is left, and the delay is at
  // least 1 ms.
  EXPECT_EQ(waker->delayed[1], 1u);
}

TEST(RunEventSinkName, ProjectNameFallsBackToTheProduct) {
  EXPECT_EQ(project_display_name("/home/me/shop"), "shop");
  // The trailing slash makes the last component empty, so the parent's name is taken.
  EXPECT_EQ(project_display_name("/home/me/shop/"), "shop");
  EXPECT_EQ(project_display_name("/"), "Mossvane");
  // The bytes 0xFF and 0xFE never occur in valid UTF-8.
  EXPECT_EQ(project_display_name(std::string("/tmp/\xFF\xFE")), "Mossvane");
}

}  // namespace
}  // namespace mossvane
