/*
 * Drives notifications from the phone_notify calls through a registered topic slot to a loopback
 * server and reads back what arrived. The Ntfy fixture ties the three together, so a test only
 * sets a topic, sends and looks at the requests. The last test leaves the server out and checks
 * the default address alone.
 */
#include "remote/ntfy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback_http_server.hpp"
#include "remote/phone_notifications.hpp"
#include "run/phone_notify.hpp"

namespace mossvane::companion {
namespace {

using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

// `server` must stay the first member: members are built in declaration order, and the initializer
// of `slot` asks it for its URL.
struct Ntfy {
  LoopbackHttpServer server;
  std::shared_ptr<NtfyTopicSlot> slot = std::make_shared<NtfyTopicSlot>(server.url("/"));
  PhoneNotifyHandles handles;
  Ntfy() {
    server.route("POST", "/alerts_1", ScriptedResponse::text(200, "{}"));
    register_phone_notifications(handles, nullptr, slot);
  }
};

// A token the redaction knows, assembled so no scanner mistakes the source
// for a leak.
const std::string kToken = std::string("gh") + "p_" + std::string(36, 'a');

TEST(Ntfy, PostCarriesTheRedactedTitleAndBodyToTheTrimmedTopic) {
  Ntfy n;
  set_ntfy_topic(*n.slot, "  alerts_1 \t");
  EXPECT_EQ(n.slot->topic(), "  alerts_1 \t");  // kept as given, trimmed when used
  EXPECT_EQ(ntfy_topic_url(*n.slot), n.server.url("/alerts_1"));
  // The final `true` has the post finish before the call returns, so the requests can be read at
  // once.
  send_phone_notification(n.handles, PhoneNotificationKind::Completion,
                          "pages \xE2\x80\x94 run finished\nInjected: 1", "EndTurn with " + kToken, true);
  const auto requests = n.server.requests_to("/alerts_1");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // The line feed in the title arrives as a space, so "Injected: 1" stays inside the Title value
  // and forms no header of its own.
  EXPECT_EQ(requests[0].header("Title"), "pages \xE2\x80\x94 run finished Injected: 1");
  EXPECT_FALSE(requests[0].header("Injected"));
  EXPECT_EQ(requests[0].body, "EndTurn with [REDACTED]");
}

TEST(Ntfy, PostsFromItsOwnThreadWhenNotInline) {
  Ntfy n;
  set_ntfy_topic(*n.slot, "alerts_1");
  notify_phone_status(n.handles, PhoneNotificationKind::Attention, "campaign needs you", "Stopped: x");
  // This post runs on another thread, so the test waits for it before it reads the requests.
  ASSERT_TRUE(n.server.wait_for_requests(1));
  const auto requests = n.server.requests_to("/alerts_1");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "Stopped: x");
}

TEST(Ntfy, BlankAndRefusedTopicsPostNothing) {
  // The first three are blank and empty the slot. The others are stored but give no URL: they hold
  // a character outside the pattern or, with 65 letters, are one over the limit.
  const std::vector<std::string> topics = {
      "",
      "   ",
      "\t\n",
      "a/b",
      "a?b",
      "a#b",
      "a b",
      "a%2Fb",
      "caf\xC3\xA9",
      "x.y",
      std::string(65, 'a'),
      "../admin",
  };
  for (const std::string& topic : topics) {
    // A new server for each topic, so the count of zero speaks for that topic alone.
    Ntfy n;
    set_ntfy_topic(*n.slot, topic);
    EXPECT_FALSE(ntfy_topic_url(*n.slot)) << topic;
    send_phone_notification(n.handles, PhoneNotificationKind::Failure, "t", "b", true);
    EXPECT_EQ(n.server.request_count(), 0u) << topic;
  }
  Ntfy n;
  set_ntfy_topic(*n.slot, std::string(64, 'a'));
  EXPECT_EQ(ntfy_topic_url(*n.slot), n.server.url("/" + std::string(64, 'a')));
  // A blank text removes the topic set just above.
  set_ntfy_topic(*n.slot, " ");
  EXPECT_FALSE(n.slot->topic());
}

TEST(Ntfy, PublicServiceIsTheDefaultBase) {
  NtfyTopicSlot slot;
  set_ntfy_topic(slot, "mossvane-alerts");
  EXPECT_EQ(ntfy_topic_url(slot), "https://ntfy.sh/mossvane-alerts");
}

}  // namespace
}  // namespace mossvane::companion
