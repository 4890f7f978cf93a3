#include "remote/phone_notifications.hpp"

#include <utility>

#include "base/json.hpp"
#include "remote/notification_sends.hpp"

namespace mossvane::companion {

namespace {

std::string notice_payload(std::string_view title, std::string_view body) {
  Json payload = Json::object();
  payload["title"] = std::string(title);
  payload["body"] = std::string(body);
  return dump_json(payload);
}

void send_notice(const std::shared_ptr<WebPushState>& state, NotificationKind kind, std::string_view title,
                 std::string_view body, bool now) {
  (void)send_web_push(state, notice_payload(title, body), kNoticeTimeToLive, kind, now);
}

}  // namespace

bool takes_notification(const NotificationPreferences& away, NotificationKind kind) {
  switch (kind) {
    case NotificationKind::Question:
      return away.asks;
    case NotificationKind::Completion:
      return away.completion;
    case NotificationKind::Failure:
      return away.failures;
    case NotificationKind::Attention:
      return away.attention;
    case NotificationKind::Every:
      return true;
  }
  return false;
}

bool send_web_push(const std::shared_ptr<WebPushState>& state, std::string payload, std::uint32_t ttl,
                   NotificationKind kind, bool now, WebPushSources sources) {
  if (!state) return false;
  const WebPushStore store = state->snapshot();
  WebPushJob job;
  for (const PushSubscription& sub : store.subs) {
    if (takes_notification(sub.away, kind)) job.subscriptions.push_back(sub);
  }
  if (job.subscriptions.empty()) return false;
  job.vapid_private = store.vapid_priv;
  job.payload = std::move(payload);
  job.state = state;
  job.ttl = ttl;
  job.sources = std::move(sources);
  if (now) {
    encrypt_and_send_web_push(job);
    return true;
  }
  spawn_notification_send([job = std::move(job)] { encrypt_and_send_web_push(job); });
  return true;
}

void push_notice(const std::shared_ptr<WebPushState>& state, NotificationKind kind, std::string_view title,
                 std::string_view body) {
  send_notice(state, kind, title, body, false);
}

void push_notice_now(const std::shared_ptr<WebPushState>& state, NotificationKind kind,
                     std::string_view title, std::string_view body) {
  send_notice(state, kind, title, body, true);
}

void push_ask_notification(const std::shared_ptr<WebPushState>& state, std::string_view title,
                           std::string_view body, std::string_view question_id,
                           const std::vector<std::string>& options) {
  if (!state) return;
  // The token is kept even when no phone takes the question: the slot
  // always names the newest question.
  const std::string token = state->pending_ask().open(std::string(question_id));
  Json ask = Json::object();
  ask["id"] = std::string(question_id);
  ask["options"] = options;
  ask["token"] = token;
  Json payload = Json::object();
  payload["title"] = std::string(title);
  payload["body"] = std::string(body);
  payload["ask"] = std::move(ask);
  (void)send_web_push(state, dump_json(payload), kQuestionTimeToLive, NotificationKind::Question, false);
}

void push_ask_cancel(const std::shared_ptr<WebPushState>& state, std::string_view question_id) {
  if (!state) return;
  state->pending_ask().withdraw(question_id);
  const Json payload = Json{{"cancel", Json{{"id", std::string(question_id)}}}};
  (void)send_web_push(state, dump_json(payload), kQuestionTimeToLive, NotificationKind::Every, false);
}

void register_phone_notifications(const PhoneNotifyHandles& handles, std::shared_ptr<WebPushState> state,
                                  std::shared_ptr<NtfyTopicSlot> ntfy) {
  handles.push->set([state](NotificationKind kind, const std::string& title, const std::string& body,
                            bool now) { send_notice(state, kind, title, body, now); });
  handles.ask_push_hook->set([state](const std::string& title, const std::string& body, const std::string& id,
                                     const std::vector<std::string>& options) {
    push_ask_notification(state, title, body, id, options);
  });
  handles.ask_cancel_hook->set([state](const std::string& id) { push_ask_cancel(state, id); });
  handles.topic->set([ntfy](NotificationKind, const std::string& title, const std::string& body, bool now) {
    if (!ntfy) return;
    if (!now) {
      spawn_ntfy_post(*ntfy, title, body);
    } else if (auto url = ntfy_topic_url(*ntfy)) {
      post_ntfy_notification(*url, title, body);
    }
  });
}

}  // namespace mossvane::companion
