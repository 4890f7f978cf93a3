/*
 * These tests send notifications through recording callbacks placed in both channel slots and
 * compare what each channel received. They check that the kind and inline flag arrive as the
 * caller gave them, that text is redacted first, and that missing callbacks are tolerated.
 */
#include "run/phone_notify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossvane {
namespace {

struct Sent {
  PhoneNotificationKind kind;
  std::string title;
  std::string body;
  bool now;
  bool operator==(const Sent&) const = default;
};

// The callbacks capture `this`, so a recorder must stay where it was built; a copy would share the
// slots and still record into the first object.
struct NotificationRecorder {
  PhoneNotifyHandles handles;
  std::vector<Sent> pushes;
  std::vector<Sent> posts;
  NotificationRecorder() {
    handles.push->set([this](PhoneNotificationKind k, const std::string& t, const std::string& b, bool now) {
      pushes.push_back({k, t, b, now});
    });
    handles.topic->set([this](PhoneNotificationKind k, const std::string& t, const std::string& b, bool now) {
      posts.push_back({k, t, b, now});
    });
  }
};

// A token the redaction knows, assembled so no scanner mistakes the source
// for a leak.
const std::string kToken = std::string("gh") + "p_" + std::string(36, 'a');

TEST(PhoneNotify, KindIsTheCallersWhateverTheTitleSays) {
  using K = PhoneNotificationKind;
  struct Row {
    K kind;
    const char* title;
  };
  const std::vector<Row> rows = {
      {K::Completion, "error-pages \xE2\x80\x94 run finished"},
      {K::Completion, "ERROR in capitals"},
      {K::Completion, "the campaign needs you"},
      {K::Attention, "error and needs you"},
      {K::Failure, ""},
      {K::Completion, ""},
      {K::Question, "pages is asking you"},
  };
  for (const Row& row : rows) {
    NotificationRecorder r;
    notify_phone_status(r.handles, row.kind, row.title, "body");
    // The title is expected unchanged, so a row's title must hold nothing that redaction or the
    // line break rule would alter.
    const Sent expected{row.kind, row.title, "body", false};
    EXPECT_EQ(r.pushes, std::vector<Sent>{expected}) << row.title;
    EXPECT_EQ(r.posts, std::vector<Sent>{expected}) << row.title;
  }
}

TEST(PhoneNotify, InlineFlagReachesBothChannels) {
  NotificationRecorder r;
  send_phone_notification(r.handles, PhoneNotificationKind::Attention, "Mossvane restarted",
                          "Desktop Mossvane is coming back.", true);
  send_phone_notification(r.handles, PhoneNotificationKind::Attention, "later", "b", false);
  ASSERT_EQ(r.pushes.size(), 2u);
  ASSERT_EQ(r.posts.size(), 2u);
  EXPECT_TRUE(r.pushes[0].now);
  EXPECT_TRUE(r.posts[0].now);
  EXPECT_FALSE(r.pushes[1].now);
  EXPECT_FALSE(r.posts[1].now);
}

TEST(PhoneNotify, TitleAndBodyAreRedactedAndTheTitleHoldsNoLineBreaks) {
  NotificationRecorder r;
  send_phone_notification(r.handles, PhoneNotificationKind::Failure,
                          "key " + kToken + "\r\nInjected:" + std::string(1, '\0') + "x",
                          "token " + kToken + "\nline two", false);
  ASSERT_EQ(r.posts.size(), 1u);
  // CR and LF give the two spaces before "Injected", and the NUL gives the one before "x".
  EXPECT_EQ(r.posts[0].title, "key [REDACTED]  Injected: x");
  EXPECT_EQ(r.posts[0].body, "token [REDACTED]\nline two");
  EXPECT_EQ(r.pushes, r.posts);
}

TEST(PhoneNotify, EmptySlotsSendNothingAndDoNotFail) {
  // Here the slots exist but hold no callback, while `none` below has no slots at all; `hook_copy`
  // yields an empty function for both.
  PhoneNotifyHandles empty;
  send_phone_notification(empty, PhoneNotificationKind::Every, "t", "b", true);
  PhoneNotifyHandles none{nullptr, nullptr, nullptr, nullptr};
  notify_phone_status(none, PhoneNotificationKind::Completion, "t", "b");
  NotificationRecorder r;
  // Clearing one slot must not stop the other channel, so the push is still recorded.
  r.handles.topic->set({});
  notify_phone_status(r.handles, PhoneNotificationKind::Completion, "t", "b");
  EXPECT_EQ(r.pushes.size(), 1u);
  EXPECT_TRUE(r.posts.empty());
}

}  // namespace
}  // namespace mossvane
