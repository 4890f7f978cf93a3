/*
 * Feeds raw frame texts to the dispatcher and looks at what they leave behind: the stored push
 * endpoints, the requests pending in the hub and the number of wake calls. Together the cases show
 * that a text affects the push store or the hub, not both, and that dropped texts affect neither.
 */
#include "remote/phone_dispatch.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "remote/push_test_keys.hpp"

namespace mossvane::companion {
namespace {

// Starts with one valid subscription, so a case can show a removal as well as an addition. The
// wake callback holds a pointer to this object, which must therefore stay where it was built.
struct Fixture {
  RemoteHub hub;
  int wakes = 0;
  std::shared_ptr<WebPushState> push = load_webpush_store(std::nullopt);
  Fixture() {
    hub.set_wake([this] { ++wakes; });
    EXPECT_TRUE(push->add_push_subscription(PushSubscription{"https://push/E",
                                                             std::string(phone_testing::kTestP256dh),
                                                             std::string(phone_testing::kTestAuth),
                                                             {}}));
  }
  std::vector<std::string> endpoints() const {
    std::vector<std::string> out;
    for (const auto& sub : push->snapshot().subs) out.push_back(sub.endpoint);
    return out;
  }
};

TEST(PhoneDispatch, KeepAliveAndPushFrames) {
  const std::string keys = R"("keys":{"p256dh":")" + std::string(phone_testing::kTestP256dh) +
                           R"(","auth":")" + std::string(phone_testing::kTestAuth) + R"("})";
  // Blanks around the keep-alive are accepted but one inside it is not, so the second row returns
  // false. Type names are case-sensitive. Both push frames work with their fields nested in "data"
  // or at the top level, and a subscription lacking a key or using an http endpoint changes
  // nothing.
  const struct {
    std::string text;
    bool keep_alive;
    std::vector<std::string> endpoints;
  } cases[] = {
      {"  {\"type\":\"Ping\"}\n", true, {"https://push/E"}},
      {R"({"type": "Ping"})", false, {"https://push/E"}},
      {R"({"type":"UnsubscribePush","data":{"endpoint":"https://push/E"}})", false, {}},
      {R"({"type":"UnsubscribePush","endpoint":"https://push/E"})", false, {}},
      {R"({"type":"UnsubscribePush","data":{}})", false, {"https://push/E"}},
      {R"({"type":"unsubscribepush","endpoint":"https://push/E"})", false, {"https://push/E"}},
      {R"({"type":"SubscribePush","endpoint":"https://push/F",)" + keys + "}",
       false,
       {"https://push/E", "https://push/F"}},
      {R"({"type":"SubscribePush","data":{"endpoint":"https://push/F",)" + keys + "}}",
       false,
       {"https://push/E", "https://push/F"}},
      // Keys no message could be encrypted for are not stored.
      {R"({"type":"SubscribePush","data":{"endpoint":"https://push/F","keys":{"p256dh":"k","auth":"a"}}})",
       false,
       {"https://push/E"}},
      {R"({"type":"SubscribePush","data":{"endpoint":"https://push/F","keys":{"p256dh":"k"}}})",
       false,
       {"https://push/E"}},
      {R"({"type":"SubscribePush","data":{"endpoint":"http://push/F",)" + keys + "}}",
       false,
       {"https://push/E"}},
  };
  for (const auto& c : cases) {
    // A new fixture for each row keeps one row's subscriptions and wake count out of the next.
    Fixture f;
    EXPECT_EQ(dispatch_client_frame(c.text, f.hub, f.push.get()), c.keep_alive) << c.text;
    EXPECT_EQ(f.endpoints(), c.endpoints) << c.text;
    EXPECT_EQ(f.wakes, 0) << c.text;
    // Push frames and keep-alives must leave the hub's requests empty.
    EXPECT_EQ(f.hub.pending(), PhoneRequests{}) << c.text;
  }
}

TEST(PhoneDispatch, CommandsAreFiledAndEveryFiledFrameWakesOnce) {
  // The blank mission id wakes the panel once although the pending requests stay empty. Two
  // objects in one text are not read as two commands: the whole text is dropped without a wake.
  const struct {
    const char* text;
    int wakes;
    PhoneRequests expected;
  } cases[] = {
      {R"({"type":"FocusMission","data":{"id":"  "}})", 1, {}},
      {R"({"type":"Resync"} {"type":"Resync"})", 0, {}},
      {R"({"type":"Hello"})", 0, {}},
      {R"({"type":"Pong"})", 0, {}},
      {"not json", 0, {}},
      {R"( {"type":"Resync"} )", 1,
       [] {
         PhoneRequests r;
         r.resync = true;
         return r;
       }()},
      {R"({"type":"SetMode","data":{"mode":"plan"}})", 1,
       [] {
         PhoneRequests r;
         r.mode = "plan";
         return r;
       }()},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_FALSE(dispatch_client_frame(c.text, f.hub, f.push.get()));
    EXPECT_EQ(f.wakes, c.wakes) << c.text;
    EXPECT_EQ(f.hub.pending(), c.expected) << c.text;
  }
}

TEST(PhoneDispatch, CancelSetsTheRunsFlagAndWakesOnce) {
  Fixture f;
  SharedFlag cancel = make_shared_flag();
  // The test keeps its own handle on the flag it gives the hub, so it can see Cancel set it
  // directly, with no call to take_requests in between.
  f.hub.set_run_handles(std::make_shared<OperatorChannel>(), std::make_shared<SteeringQueue>(), cancel);
  EXPECT_FALSE(dispatch_client_frame(R"({"type":"Cancel"})", f.hub, f.push.get()));
  EXPECT_TRUE(cancel->load());
  EXPECT_EQ(f.wakes, 1);

  EXPECT_FALSE(dispatch_client_frame(R"({"type":"Prompt","data":{"text":"one"}})", f.hub, nullptr));
  EXPECT_FALSE(dispatch_client_frame(R"({"type":"Prompt","data":{"text":"two"}})", f.hub, nullptr));
  // With no push store this frame is still consumed and wakes nothing.
  EXPECT_FALSE(dispatch_client_frame(
      R"({"type":"SubscribePush","endpoint":"https://x","keys":{"p256dh":"k","auth":"a"}})", f.hub, nullptr));
  EXPECT_EQ(f.hub.take_requests().prompts, (std::vector<PhonePrompt>{{"one", {}}, {"two", {}}}));
  // One wake for the cancel and one for each of the two prompts, which wait in the order they
  // came.
  EXPECT_EQ(f.wakes, 3);
}

}  // namespace
}  // namespace mossvane::companion
