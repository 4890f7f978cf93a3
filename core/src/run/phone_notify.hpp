// Phone notifications as the rest of the desktop raises them: a kind chosen
// by the caller (never guessed from the title), a title and a body that
// pass through secret redaction, and the panel's callback slots that carry
// them to Web Push and to the ntfy topic. The slots are filled at start-up
// by the phone companion; an empty slot sends nothing on that channel.
//
// Threads: any. Each slot's lock is held only to copy its callback out; the
// callbacks run after it is released. A send that is not inline returns at
// once (the callbacks post their work to threads of their own); an inline
// send (the boot thread, a job) waits for the network, up to 10 s a request.
// Nothing here reports failure: notifications are best effort.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/context.hpp"

namespace mossvane {

// Which subscriptions take a notification: each kind is gated by one of a
// phone's preferences; `Every` goes to every subscription (a withdrawn
// question).
enum class PhoneNotificationKind : std::uint8_t {
  Question = 0,
  Completion = 1,
  Failure = 2,
  Attention = 3,
  Every = 255
};

// The panel's phone notification handles, shared by all runs. Each slot
// may hold no callback.
struct PhoneNotifyHandles {
  using AskPush =
      std::function<void(const std::string& title, const std::string& body, const std::string& question_id,
                         const std::vector<std::string>& options)>;
  using AskCancel = std::function<void(const std::string& question_id)>;
  // `now`: send on the calling thread instead of a thread of its own.
  using Notify = std::function<void(PhoneNotificationKind kind, const std::string& title,
                                    const std::string& body, bool now)>;

  // The push of a question (registered by the phone companion).
  std::shared_ptr<Guarded<AskPush>> ask_push_hook = std::make_shared<Guarded<AskPush>>();
  // Withdraws the push of an answered question.
  std::shared_ptr<Guarded<AskCancel>> ask_cancel_hook = std::make_shared<Guarded<AskCancel>>();
  // The notice hook: Web Push to the phones whose preferences take the kind.
  std::shared_ptr<Guarded<Notify>> push = std::make_shared<Guarded<Notify>>();
  // The ntfy topic post.
  std::shared_ptr<Guarded<Notify>> topic = std::make_shared<Guarded<Notify>>();
};

// A notification title as it may leave the machine: secrets redacted, and
// CR, LF and NUL (which no header value may carry) turned into spaces.
std::string notification_title(std::string_view title);

// Web Push through the notice hook, then the ntfy post, with the title and
// body redacted. `inline_send` runs both on the calling thread: only for the
// boot thread and jobs, never the interface thread.
void send_phone_notification(const PhoneNotifyHandles& handles, PhoneNotificationKind kind,
                             std::string_view title, std::string_view body, bool inline_send);

// The hook in a slot, copied out so that it is called after the slot's lock
// is released; empty when there is no slot.
template <class F>
F hook_copy(const std::shared_ptr<Guarded<F>>& slot) {
  if (!slot) return F{};
  return slot->get();
}

// A status change (a run, a campaign or a background task ended): the
// caller's kind, sent off the calling thread.
void notify_phone_status(const PhoneNotifyHandles& handles, PhoneNotificationKind kind,
                         std::string_view title, std::string_view body);

}  // namespace mossvane
