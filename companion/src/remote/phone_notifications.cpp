/*
 * Turns notices, questions and withdrawals into JSON payloads and sends them by Web Push to the
 * phones whose preferences take the kind. All of them end in send_web_push, which picks the
 * subscriptions from one snapshot of the store and delivers either on the calling thread or on a
 * new one. The registration at the end connects these senders, and the separate ntfy post, to the
 * panel's slots, which is how the rest of the program reaches them.
 */
#include "remote/phone_notifications.hpp"

#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "remote/notification_sends.hpp"

namespace mossvane::companion {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// {"title","body"} and, when given, "ask": the body and then the title cut
// shorter until the payload fits one push message. Each cut removes at least
// the excess in raw bytes, which JSON escaping only makes longer.
std::string fitted_payload(std::string_view title, std::string_view body, const Json* ask = nullptr) {
  // The body stands first because the loop below cuts in array order; the title is touched only
  // once the body is empty and the payload still too long.
  std::string texts[] = {std::string(body), std::string(title)};
  const auto build = [&] {
    Json payload = Json::object();
    payload["title"] = texts[1];
    payload["body"] = texts[0];
    if (ask != nullptr) payload["ask"] = *ask;
    return dump_json(payload);
  };
  std::string payload = build();
  for (std::string& text : texts) {
    while (payload.size() > kWebPushMaxPayload && !text.empty()) {
      // The ellipsis takes 3 bytes back, so they are added to the cut: 10 bytes over means cutting
      // 13, and a 200-byte body keeps at most 187 and ends at 190. A cut is at least 4 bytes, so
      // the text shrinks on each pass and the loop ends.
      const std::size_t cut = payload.size() - kWebPushMaxPayload + kEllipsis.size();
      // A text no longer than the cut is emptied, without an ellipsis, which ends its loop.
      // Otherwise the boundary moves down so that no UTF-8 character is split.
      const std::size_t keep = text.size() > cut ? utf8_floor_boundary(text, text.size() - cut) : 0;
      text = keep == 0 ? std::string() : text.substr(0, keep) + std::string(kEllipsis);
      payload = build();
    }
  }
  // The ask part is never shortened, so the payload can still be too long here; send_web_push then
  // logs it and sends nothing.
  return payload;
}

void send_notice(const std::shared_ptr<WebPushState>& state, NotificationKind kind, std::string_view title,
                 std::string_view body, bool now) {
  (void)send_web_push(state, fitted_payload(title, body), kNoticeTimeToLive, kind, now);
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
    // Withdrawals use this kind, so they also reach phones that have questions switched off.
    case NotificationKind::Every:
      return true;
  }
  // Reached only by a value outside the enumerators above, which no phone takes.
  return false;
}

bool send_web_push(const std::shared_ptr<WebPushState>& state, std::string payload, std::uint32_t ttl,
                   NotificationKind kind, bool now, WebPushSources sources) {
  if (!state) return false;
  if (payload.size() > kWebPushMaxPayload) {
    logf(LogPrefix::Remote, "a push payload of {} bytes is longer than the {} one message holds; not sent",
         payload.size(), kWebPushMaxPayload);
    return false;
  }
  // One snapshot supplies both the subscriptions and the signing key, so the two belong together
  // even if the store changes during the send.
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
  // The thread owns its job outright, so the caller may return at once. The true below means that
  // delivery began, not that a phone received anything.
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
  // The token was opened before this point because the payload has to carry it to the phone along
  // with the question's id and options.
  Json ask = Json::object();
  ask["id"] = std::string(question_id);
  ask["options"] = options;
  ask["token"] = token;
  const std::string payload = fitted_payload(title, body, &ask);
  (void)send_web_push(state, payload, kQuestionTimeToLive, NotificationKind::Question, false);
}

void push_ask_cancel(const std::shared_ptr<WebPushState>& state, std::string_view question_id) {
  if (!state) return;
  // The slot is cleared before the phones are told. The cancel message goes out even when another
  // question is the pending one, as phones may still show the older question.
  state->pending_ask().withdraw(question_id);
  const Json payload = Json{{"cancel", Json{{"id", std::string(question_id)}}}};
  (void)send_web_push(state, dump_json(payload), kQuestionTimeToLive, NotificationKind::Every, false);
}

void register_phone_notifications(const PhoneNotifyHandles& handles, std::shared_ptr<WebPushState> state,
                                  std::shared_ptr<NtfyTopicSlot> ntfy) {
  // The hooks hold shared pointers by value, which keeps the store alive for as long as the slots
  // keep the hooks. A null store is allowed: the hooks then send nothing.
  handles.push->set(
      [state](NotificationKind kind, const std::string& title, const std::string& body, bool now) {
        send_notice(state, kind, title, body, now);
      });
  handles.ask_push_hook->set([state](const std::string& title, const std::string& body, const std::string& id,
                                     const std::vector<std::string>& options) {
    push_ask_notification(state, title, body, id, options);
  });
  handles.ask_cancel_hook->set([state](const std::string& id) { push_ask_cancel(state, id); });
  // The kind is ignored here: ntfy has no per-phone preferences, so each notice given to this slot
  // is posted.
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
