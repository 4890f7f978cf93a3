// The phone companion's notification senders: notices, questions with a
// one-time answer token, and their withdrawals, each as a Web Push payload
// to the subscriptions whose preferences take its kind; and the
// registration of these senders (and of the ntfy post) in the panel's
// notification slots.
//
// Threads: any. A send that is not `now` copies what it needs under the
// store lock and returns at once, the delivery running on a short-lived
// thread of its own; a `now` send delivers on the calling thread (the boot
// thread, a job: never the interface thread). Nothing reports failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "remote/ntfy.hpp"
#include "remote/web_push_send.hpp"
#include "remote/web_push_store.hpp"
#include "run/phone_notify.hpp"

namespace mossvane::companion {

using NotificationKind = PhoneNotificationKind;

inline constexpr std::uint32_t kQuestionTimeToLive = 600;
inline constexpr std::uint32_t kNoticeTimeToLive = 86'400;

// Whether a phone with these preferences takes the kind (`Every`: always).
bool takes_notification(const NotificationPreferences& away, NotificationKind kind);

// Sends the payload to every subscription that takes the kind. False when
// none does, or when the payload is longer than one push message holds
// (logged; no job, no thread); true once the job ran (`now`) or started.
bool send_web_push(const std::shared_ptr<WebPushState>& state, std::string payload, std::uint32_t ttl,
                   NotificationKind kind, bool now, WebPushSources sources = system_web_push_sources());

// The senders below shorten the body, then the title (on a character
// boundary, ending in "…"), until the payload fits one push message.

// {"title","body"}, kept a day.
void push_notice(const std::shared_ptr<WebPushState>& state, NotificationKind kind, std::string_view title,
                 std::string_view body);
void push_notice_now(const std::shared_ptr<WebPushState>& state, NotificationKind kind,
                     std::string_view title, std::string_view body);
// {"title","body","ask":{"id","options","token"}} with a new answer token
// (which replaces the pending question's), to phones that take questions.
void push_ask_notification(const std::shared_ptr<WebPushState>& state, std::string_view title,
                           std::string_view body, std::string_view question_id,
                           const std::vector<std::string>& options);
// {"cancel":{"id"}} to every phone; the pending question goes when it is
// this one.
void push_ask_cancel(const std::shared_ptr<WebPushState>& state, std::string_view question_id);

// Fills the panel's slots: the notice hook (inline when asked), the
// question and withdrawal hooks, and the ntfy post.
void register_phone_notifications(const PhoneNotifyHandles& handles, std::shared_ptr<WebPushState> state,
                                  std::shared_ptr<NtfyTopicSlot> ntfy);

}  // namespace mossvane::companion
