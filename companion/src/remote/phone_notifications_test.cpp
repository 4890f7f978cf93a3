/*
 * Checks which push messages the desktop sends to subscribed phones, what they contain once
 * decrypted, and how an answer sent from a phone comes back. The delivery tests subscribe made-up
 * phones at a scripted loopback server through PushWorld, send, and then read the recorded
 * requests in arrival order. The answer tests start a real companion server through Desktop and
 * post to it over HTTP. Both share one WebPushState, which holds the subscriptions and the single
 * pending question whose token an answer must carry. Question and withdrawal pushes run on threads
 * of their own, so a test waits for their arrival before it reads or sends more.
 */
#include "remote/phone_notifications.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/base64.hpp"
#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "loopback_http_server.hpp"
#include "net/http_client.hpp"
#include "push_phone.hpp"
#include "remote/notification_sends.hpp"
#include "remote/phone_companion.hpp"
#include "run/run_event_sink.hpp"
#include "temp_dir.hpp"
#include "web_push_peers.hpp"

namespace mossvane::companion {
namespace {

using testing::LoopbackHttpServer;
using testing::PushPhone;
using testing::ScriptedResponse;

// One desktop store and one push endpoint for a test. Member order matters: the initializer of
// state builds its file path from dir, so dir has to be declared first, and since members are
// destroyed in reverse it is also the last to go.
struct PushWorld {
  testing::TempDir dir;
  std::shared_ptr<WebPushState> state =
      load_webpush_store(dir / std::string(kWebPushFileName), WebPushOptions{.allow_loopback_http = true});
  LoopbackHttpServer server;
  PushPhone phone;

  // A subscription at "/<name>" with these preferences.
  void subscribe(const std::string& name, NotificationPreferences away = {}) {
    // The route comes first, so a push sent right after the subscription already finds an endpoint
    // that replies 201. The subscription name doubles as the path, which is how reached() can tell
    // the phones apart.
    server.route("POST", "/" + name, ScriptedResponse::text(201, ""));
    ASSERT_TRUE(state->add_push_subscription(phone.subscription(server.url("/" + name), away)));
  }
  std::vector<std::string> reached() const {
    std::vector<std::string> paths;
    // Drops the leading slash, so a request to "/asks" is listed as "asks". A phone that got two
    // messages is listed twice.
    for (const auto& request : server.requests()) paths.push_back(request.path.substr(1));
    return paths;
  }
};

// The arguments are positional and must keep the field order of NotificationPreferences; with four
// bools, a swapped pair would still compile and test the wrong kind.
NotificationPreferences only(bool asks, bool failures, bool attention, bool completion) {
  return NotificationPreferences{asks, failures, attention, completion};
}

TEST(PhoneNotifications, EachKindReachesThePhonesThatTakeIt) {
  using K = NotificationKind;
  struct Row {
    K kind;
    std::vector<std::string> reached;
  };
  // The expected names follow the order of the subscribe calls below, because the comparison is on
  // whole vectors. Every goes to each phone, even to "none", which has all four flags off; "all"
  // uses the default preferences and gets all five kinds.
  const std::vector<Row> rows = {
      {K::Question, {"all", "asks"}},
      {K::Completion, {"all", "completion"}},
      {K::Failure, {"all", "failures"}},
      {K::Attention, {"all", "attention"}},
      {K::Every, {"all", "asks", "failures", "attention", "completion", "none"}},
  };
  for (const Row& row : rows) {
    // A fresh world per row, so requests from the previous kind cannot show up in this one.
    PushWorld w;
    w.subscribe("all");
    w.subscribe("asks", only(true, false, false, false));
    w.subscribe("failures", only(false, true, false, false));
    w.subscribe("attention", only(false, false, true, false));
    // Every other flag on: completion alone decides.
    w.subscribe("completion", only(false, false, false, true));
    w.subscribe("none", only(false, false, false, false));
    push_notice_now(w.state, row.kind, "title", "body");
    // Read without waiting: push_notice_now has to have delivered by the time it returns, unlike
    // the question pushes in the later tests.
    EXPECT_EQ(w.reached(), row.reached) << static_cast<int>(row.kind);
  }
  PushWorld w;
  w.subscribe("all_but_completion", only(true, true, true, false));
  push_notice_now(w.state, K::Completion, "done", "EndTurn");
  EXPECT_TRUE(w.reached().empty());
}

TEST(PhoneNotifications, NoSubscriptionOrNoneThatTakesTheKindStartsNoJob) {
  PushWorld w;
  EXPECT_FALSE(send_web_push(w.state, "{}", kNoticeTimeToLive, NotificationKind::Every, false));
  w.subscribe("quiet", only(true, true, true, false));
  EXPECT_FALSE(send_web_push(w.state, "{}", kNoticeTimeToLive, NotificationKind::Completion, false));
  // The last argument makes the call wait for delivery, which is why the request count can be read
  // straight afterwards. The count of 1 also shows that the two calls returning false sent
  // nothing.
  EXPECT_TRUE(send_web_push(w.state, "{}", kNoticeTimeToLive, NotificationKind::Failure, true));
  EXPECT_EQ(w.server.request_count(), 1u);
}

TEST(PhoneNotifications, PayloadsAndTimesToLive) {
  PushWorld w;
  w.subscribe("phone");
  push_notice_now(w.state, NotificationKind::Failure, "pages \xE2\x80\x94 run error", "boom");
  push_ask_notification(w.state, "pages is asking you", "Proceed? \xE2\x80\x94 Yes \xC2\xB7 No", "q-1",
                        {"Yes", "No"});
  // The question push must have arrived before the withdrawal is started. Both run on their own
  // threads, so without this wait the two could swap places and the indexes below would point at
  // the wrong messages.
  ASSERT_TRUE(w.server.wait_for_requests(2));
  push_ask_cancel(w.state, "q-1");
  ASSERT_TRUE(w.server.wait_for_requests(3));
  const auto requests = w.server.requests();
  ASSERT_EQ(requests.size(), 3u);

  // A plain notice may wait a day at the push service (86400 seconds); a question and its
  // withdrawal are kept for ten minutes (600 seconds).
  EXPECT_EQ(requests[0].header("TTL"), "86400");
  EXPECT_EQ(dump_json(w.phone.open_json(requests[0].body)), R"({"title":"pages — run error","body":"boom"})");

  EXPECT_EQ(requests[1].header("TTL"), "600");
  const Json question = w.phone.open_json(requests[1].body);
  ASSERT_TRUE(question.is_object());
  const std::string token = question["ask"].value("token", "");
  // 16 bytes in unpadded base64url take 22 characters: 15 bytes make 20, and the last byte makes 2
  // more.
  EXPECT_EQ(token.size(), 22u);
  EXPECT_EQ(base64url_decode(token).value_or(std::vector<std::uint8_t>{}).size(), 16u);
  EXPECT_EQ(dump_json(question),
            R"({"title":"pages is asking you","body":"Proceed? — Yes · No","ask":{"id":"q-1",)"
            R"("options":["Yes","No"],"token":")" +
                token + R"("}})");

  EXPECT_EQ(requests[2].header("TTL"), "600");
  EXPECT_EQ(dump_json(w.phone.open_json(requests[2].body)), R"({"cancel":{"id":"q-1"}})");
}

TEST(PhoneNotifications, LongTextsAreShortenedToFitOnePushMessage) {
  PushWorld w;
  w.subscribe("phone");
  // Three-byte characters, so a cut in the middle of one would show.
  std::string long_body;
  // Five bytes a round, 10000 in all, well over one message. The letters stand before the escapes
  // on purpose: after \x94, "ab" would be read as more hex digits of the same escape.
  for (int i = 0; i < 2000; ++i) long_body += "ab\xE2\x80\x94";
  const std::string long_title(5000, 't');
  push_notice_now(w.state, NotificationKind::Failure, "run error", long_body);
  push_notice_now(w.state, NotificationKind::Failure, long_title, long_body);
  push_ask_notification(w.state, "pages is asking you", long_body, "q-long", {"Yes", "No"});
  ASSERT_TRUE(w.server.wait_for_requests(3));
  const auto requests = w.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<Json> opened;
  for (const auto& request : requests) {
    // The limit is on the encrypted body as posted, so it covers the encryption overhead as well
    // as the JSON text.
    EXPECT_LE(request.body.size(), 4096u);
    opened.push_back(w.phone.open_json(request.body));
    ASSERT_TRUE(opened.back().is_object()) << request.body.size();
  }
  // Checks that a text was cut and returns what was kept of it. The ellipsis is three bytes in
  // UTF-8, hence the 3 removed at the end; the callers then compare the rest with the start of the
  // original text.
  const auto shortened = [&](const Json& text) {
    const std::string value = text;
    EXPECT_TRUE(value.ends_with("\xE2\x80\xA6")) << value.size();
    EXPECT_TRUE(utf8_is_valid(value));
    return value.substr(0, value.size() - 3);
  };
  EXPECT_EQ(opened[0]["title"], "run error");
  EXPECT_TRUE(long_body.starts_with(shortened(opened[0]["body"])));
  // Guards against cutting far more than needed: with a short title, most of the 4096 bytes should
  // still go to the body.
  EXPECT_GT(opened[0]["body"].get<std::string>().size(), 3000u);
  // The body goes first; the title is cut only when the body alone is not enough.
  EXPECT_EQ(opened[1]["body"], "");
  EXPECT_TRUE(long_title.starts_with(shortened(opened[1]["title"])));
  EXPECT_EQ(opened[2]["title"], "pages is asking you");
  EXPECT_TRUE(long_body.starts_with(shortened(opened[2]["body"])));
  EXPECT_EQ(opened[2]["ask"]["id"], "q-long");
  EXPECT_EQ(opened[2]["ask"]["options"], Json::array({"Yes", "No"}));
  // Shortening may touch the body only. The token must come through whole, and redeeming it
  // against the store proves that it did.
  EXPECT_TRUE(w.state->pending_ask().redeem("q-long", opened[2]["ask"]["token"].get<std::string>()));
}

TEST(PhoneNotifications, APayloadLongerThanOneMessageIsNotSent) {
  PushWorld w;
  w.subscribe("phone");
  // The JSON around the filler is 11 bytes, 9 for the opening up to the value's quote and 2 for
  // the closing quote and brace, so the text is exactly kWebPushMaxPayload long. One more space
  // makes it too long.
  const std::string fits = R"({"body":")" + std::string(kWebPushMaxPayload - 11, 'x') + R"("})";
  ASSERT_EQ(fits.size(), kWebPushMaxPayload);
  EXPECT_TRUE(send_web_push(w.state, fits, kNoticeTimeToLive, NotificationKind::Every, true));
  EXPECT_FALSE(send_web_push(w.state, fits + " ", kNoticeTimeToLive, NotificationKind::Every, true));
  const auto requests = w.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body.size(), 4096u);
  EXPECT_EQ(w.phone.open_json(requests[0].body), *parse_json(fits));
}

TEST(PhoneNotifications, WithdrawalReachesPhonesThatTakeNoQuestions) {
  PushWorld w;
  w.subscribe("asks", only(true, false, false, false));
  w.subscribe("no_asks", only(false, true, true, true));
  push_ask_notification(w.state, "t", "q", "q-7", {});
  ASSERT_TRUE(w.server.wait_for_requests(1));
  EXPECT_EQ(w.reached(), std::vector<std::string>{"asks"});
  push_ask_cancel(w.state, "q-7");
  // Three in total: the one question from before plus a withdrawal to each of the two phones. The
  // withdrawal ignores the preferences, so "no_asks" gets it too.
  ASSERT_TRUE(w.server.wait_for_requests(3));
  EXPECT_EQ(w.reached(), (std::vector<std::string>{"asks", "asks", "no_asks"}));
}

TEST(PhoneNotifications, QuestionWithOnlyTheNoticeHookIsAPlainNotice) {
  PushWorld w;
  w.subscribe("phone");
  PhoneNotifyHandles handles;
  register_phone_notifications(handles, w.state, nullptr);
  // With the question and withdrawal hooks emptied, only the notice hook is left for the sink. The
  // message then has no "ask" part and no token, and it carries the time to live of a notice.
  handles.ask_push_hook->set({});
  handles.ask_cancel_hook->set({});
  // rx is not read, but it stays in scope so that the channel still has a receiver while the sink
  // emits.
  auto [tx, rx] = make_channel<RemoteEvent>();
  RunEventSinkParts parts;
  parts.label = "pages";
  parts.notify = handles;
  parts.events = tx;
  SessionRunEventSink sink(std::move(parts));
  sink.emit(remote_event::AskUser{"q-9", "Ship it?", {"Yes", "No"}, false, std::nullopt});
  ASSERT_TRUE(w.server.wait_for_requests(1));
  const auto requests = w.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("TTL"), "86400");
  EXPECT_EQ(dump_json(w.phone.open_json(requests[0].body)),
            R"({"title":"pages is asking you","body":"Ship it? — Yes · No"})");
}

// The companion server with a push store, for "/push/answer".
struct Desktop {
  // The handle is declared last and so destroyed first, before the channel, hub and store that the
  // server was started with.
  PhoneEventSender events = new_phone_event_channel();
  std::shared_ptr<RemoteHub> hub = std::make_shared<RemoteHub>();
  std::shared_ptr<WebPushState> push;
  PhoneCompanionHandle handle;

  explicit Desktop(std::shared_ptr<WebPushState> store) : push(std::move(store)) {
    ListenerOptions options;
    options.base_port = static_cast<std::uint16_t>(testing::free_loopback_port());
    // First and last port are the same, so the server has one port to try, and the sleeper that
    // returns at once removes any waiting between attempts.
    options.last_port = options.base_port;
    options.sleeper = [](std::chrono::milliseconds) {};
    handle = start_phone_companion(PhoneServerState{events, hub, load_paired_devices(std::nullopt),
                                                    std::make_shared<PhoneWorkspaceRoot>(), push},
                                   transport::None{}, options);
  }
  int answer(const Json& body) const {
    auto client = HttpClient::create();
    auto reply = client->send(HttpRequest::post(*handle.hosting_address + "/push/answer").json(body));
    EXPECT_TRUE(reply);
    // 0 is not an HTTP status, so a failed request cannot be mistaken for an expected reply.
    if (!reply) return 0;
    if (reply->status == 204 || reply->status == 401) {
      EXPECT_TRUE(reply->body.empty()) << reply->body;
    }
    return reply->status;
  }
  int answer(const std::string& id, const std::string& token, const std::string& text) const {
    return answer(Json{{"id", id}, {"token", token}, {"text", text}});
  }
};

// The push service decrypts what the desktop sends; the token the phone
// answers with is the one it received.
// Sends run on detached threads: each test process waits for its last ones
// before it exits.
class WaitForSends : public ::testing::Environment {
 public:
  void TearDown() override { EXPECT_TRUE(wait_for_notification_sends(std::chrono::seconds(30))); }
};
// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so the pointer is kept only to give the call a place to run.
[[maybe_unused]] ::testing::Environment* const kWaitForSends =
    ::testing::AddGlobalTestEnvironment(new WaitForSends);

TEST(PhoneNotifications, AnswerFromTheNotificationReachesTheWaitingQuestion) {
  testing::WebPushTestingService service;
  ASSERT_TRUE(service.ready());
  testing::TempDir dir;
  auto state =
      load_webpush_store(dir / std::string(kWebPushFileName), WebPushOptions{.allow_loopback_http = true});
  const auto sub = service.subscribe(state->vapid_public_key());
  ASSERT_TRUE(sub);
  ASSERT_TRUE(state->add_push_subscription(PushSubscription{sub->endpoint, sub->p256dh, sub->auth, {}}));
  Desktop desktop(state);
  ASSERT_TRUE(desktop.handle.hosting_address);
  auto first_channel = std::make_shared<OperatorChannel>();
  auto second_channel = std::make_shared<OperatorChannel>();
  // Each question is opened on its own channel and registered in the hub under its id. Having both
  // registered lets the test show that a refused answer reaches neither.
  first_channel->open("q-1", {"Yes", "No"});
  second_channel->open("q-2", {});
  desktop.hub->register_question("q-1", first_channel);
  desktop.hub->register_question("q-2", second_channel);

  // The token the phone received with this question (sends run on threads
  // of their own, so arrival order is not fixed).
  auto token_of = [&](const std::string& id) {
    // Polls for up to 10 seconds (200 times 50 ms). On a timeout it records a failure and returns
    // an empty string, which the ASSERT on the first token turns into an early stop.
    for (int i = 0; i < 200; ++i) {
      for (const std::string& message : service.messages(sub->client_hash)) {
        auto payload = parse_json(message);
        if (payload && payload->contains("ask") && (*payload)["ask"].value("id", "") == id) {
          return (*payload)["ask"].value("token", "");
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no question " << id << " reached the phone";
    return std::string();
  };
  push_ask_notification(state, "pages is asking you", "Proceed?", "q-1", {"Yes", "No"});
  const std::string first = token_of("q-1");
  push_ask_notification(state, "pages is asking you", "And this?", "q-2", {});
  const std::string second = token_of("q-2");
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);

  EXPECT_EQ(desktop.answer("q-1", first, "Yes"), 401);   // replaced by the newer question
  EXPECT_EQ(desktop.answer("q-1", second, "Yes"), 401);  // the token of another question
  push_ask_cancel(state, "q-other");                     // another id leaves it answerable
  // Still accepted after two refusals and the withdrawal of another id: a failed attempt does not
  // use up the pending token, only a successful one does.
  EXPECT_EQ(desktop.answer("q-2", second, "go ahead"), 204);
  EXPECT_EQ(desktop.answer("q-2", second, "again"), 401);  // used up
  const auto answered = second_channel->take();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->question_id, "q-2");
  EXPECT_EQ(answered->text, "go ahead");
  EXPECT_FALSE(first_channel->take());

  push_ask_notification(state, "t", "b", "q-3", {});
  const std::string third = token_of("q-3");
  push_ask_cancel(state, "q-3");
  EXPECT_EQ(desktop.answer("q-3", third, "late"), 401);
}

TEST(PhoneNotifications, AnswerBodyMustHoldThreeTexts) {
  auto state = load_webpush_store(std::nullopt);
  Desktop desktop(state);
  // Opens the pending question directly, with no push. The hub knows no "q-1" here, yet the last
  // answer gets 204, because the status depends on the body and the token alone.
  const std::string token = state->pending_ask().open("q-1");
  const std::vector<Json> refused = {
      Json{{"id", "q-1"}, {"token", token}},
      Json{{"id", "q-1"}, {"text", "yes"}},
      Json{{"id", "q-1"}, {"token", token}, {"text", 5}},
      Json::array({"q-1", token, "yes"}),
  };
  for (const Json& body : refused) EXPECT_EQ(desktop.answer(body), 422) << dump_json(body);
  // The same token works after four refused bodies, so a malformed request does not spend it.
  // Unknown members such as "extra" are ignored.
  EXPECT_EQ(desktop.answer(Json{{"id", "q-1"}, {"token", token}, {"text", "yes"}, {"extra", true}}), 204);
}

}  // namespace
}  // namespace mossvane::companion
