#include "run/run_event_sink.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "providers/api_message.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;

class CountingWaker final : public Waker {
 public:
  void request_repaint() override {
    std::lock_guard lock(mu);
    immediate += 1;
  }
  void request_repaint_after(std::uint32_t ms) override {
    std::lock_guard lock(mu);
    delayed.push_back(ms);
  }
  std::mutex mu;
  int immediate = 0;
  std::vector<std::uint32_t> delayed;
};

class FixedClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return now; }
  double now = 10.0;
};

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
    p.notify = notify;
    p.events = std::move(ch.sender);
    p.repaint = throttle;
    p.repaint_interval_ms = interval;
    p.waker = waker;
    p.clock = &clock;
    sink = std::make_unique<SessionRunEventSink>(std::move(p));
    notify.push->set([this](PhoneNotificationKind k, const std::string& t, const std::string& b) {
      pushes.push_back({k, t, b});
    });
  }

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
  std::shared_ptr<CountingWaker> waker = std::make_shared<CountingWaker>();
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

  mirror->store(true);
  sink->emit(history);
  sink->emit(re::OpenWorkspace{});
  sink->emit(re::Text{"streamed"});
  const auto texts = phone_texts(phone);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("RemoteHistory"), std::string::npos);
  EXPECT_EQ(texts[0].find("\"History\""), std::string::npos);
  EXPECT_NE(texts[1].find("streamed"), std::string::npos);

  const auto events = queued();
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
  sink->emit(re::Error{"boom"});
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
  EXPECT_EQ(pushes.size(), 5u);
}

TEST_F(RunEventSinkTest, ThrottlesRepaintsAndSurvivesAClosedConversation) {
  sink->emit(re::Text{"a"});
  clock.now += 0.001;
  sink->emit(re::Text{"b"});
  EXPECT_EQ(waker->immediate, 1);
  ASSERT_EQ(waker->delayed.size(), 1u);
  EXPECT_EQ(waker->delayed[0], 99u);

  clock.now += 0.2;
  interval->store(0);                  // treated as 1 ms
  receiver = Receiver<RemoteEvent>();  // the conversation is gone
  sink->emit(re::Text{"c"});
  EXPECT_EQ(waker->immediate, 2);
  clock.now += 0.0005;
  sink->emit(re::Text{"d"});
  ASSERT_EQ(waker->delayed.size(), 2u);
  EXPECT_EQ(waker->delayed[1], 1u);
}

TEST(RunEventSinkName, ProjectNameFallsBackToTheProduct) {
  EXPECT_EQ(project_display_name("/home/me/shop"), "shop");
  EXPECT_EQ(project_display_name("/home/me/shop/"), "shop");
  EXPECT_EQ(project_display_name("/"), "Mossvane");
  EXPECT_EQ(project_display_name(std::string("/tmp/\xFF\xFE")), "Mossvane");
}

}  // namespace
}  // namespace mossvane
