#include "run/run_event_sink.hpp"

#include <algorithm>
#include <cmath>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "remote/publisher.hpp"

namespace mossvane {

namespace re = remote_event;

namespace {

template <class F>
F hook_copy(const std::shared_ptr<Guarded<F>>& slot) {
  if (!slot) return F{};
  return slot->get();  // cloned out; called after the lock is released
}

}  // namespace

PhoneNotificationKind end_notification_kind(std::string_view stop_reason) {
  if (stop_reason == "error" || stop_reason == "not-signed-in" || stop_reason == "context-prep-failed") {
    return PhoneNotificationKind::Failure;
  }
  return PhoneNotificationKind::Completion;
}

std::string project_display_name(const std::filesystem::path& workspace) {
  std::string name = workspace.filename().string();
  if (name.empty()) name = workspace.parent_path().filename().string();  // a trailing separator
  if (name.empty() || !utf8_is_valid(name)) return "Mossvane";
  return name;
}

void SessionRunEventSink::emit(RemoteEvent event) {
  try {
    if (p_.mirror && p_.mirror->load() && p_.phones) mirror_run_event(*p_.phones, event, p_.workspace_root);
    notify(event);
    if (p_.hub && p_.operator_channel) {
      if (const auto* ask = event.get_if<re::AskUser>())
        p_.hub->register_question(ask->id, p_.operator_channel);
      if (const auto* done = event.get_if<re::AskResolved>()) p_.hub->forget_question(done->id);
    }
  } catch (...) {
    // A phone or a hook that fails must never stop the run or lose the event.
  }
  (void)p_.events.send(std::move(event));  // false: the conversation is gone
  repaint();
}

void SessionRunEventSink::notify(const RemoteEvent& event) {
  if (const auto* ask = event.get_if<re::AskUser>()) {
    const std::string title = p_.label + " is asking you";
    const std::string body =
        ask->options.empty() ? ask->question
                             : ask->question + " \xE2\x80\x94 " + join_strings(ask->options, " \xC2\xB7 ");
    if (auto push = hook_copy(p_.notify.ask_push_hook)) {
      push(title, body, ask->id, ask->options);
    } else if (auto generic = hook_copy(p_.notify.push)) {
      generic(PhoneNotificationKind::Question, title, body);
    }
    if (auto topic = hook_copy(p_.notify.topic)) topic(PhoneNotificationKind::Question, title, body);
  } else if (const auto* resolved = event.get_if<re::AskResolved>()) {
    if (auto cancel = hook_copy(p_.notify.ask_cancel_hook)) cancel(resolved->id);
  } else if (const auto* end = event.get_if<re::End>()) {
    if (end->stop_reason == "parked-on-bg" || end->stop_reason == "handed-off" || end->stop_reason == "idle")
      return;
    const std::string title = p_.label + " \xE2\x80\x94 run finished";
    const PhoneNotificationKind kind = end_notification_kind(end->stop_reason);
    if (auto generic = hook_copy(p_.notify.push)) generic(kind, title, end->stop_reason);
    if (auto topic = hook_copy(p_.notify.topic)) topic(kind, title, end->stop_reason);
  } else if (const auto* error = event.get_if<re::Error>()) {
    const std::string title = p_.label + " \xE2\x80\x94 run error";
    if (auto generic = hook_copy(p_.notify.push)) generic(PhoneNotificationKind::Failure, title, error->text);
    if (auto topic = hook_copy(p_.notify.topic)) topic(PhoneNotificationKind::Failure, title, error->text);
  }
}

void SessionRunEventSink::repaint() {
  if (!p_.waker) return;
  std::uint64_t interval_ms = p_.repaint_interval_ms ? p_.repaint_interval_ms->load() : 1;
  if (interval_ms < 1) interval_ms = 1;
  const double now = p_.clock ? p_.clock->now_seconds() : interface_clock().now_seconds();
  if (!p_.repaint) {
    p_.waker->request_repaint();
    return;
  }
  std::lock_guard lock(p_.repaint->mutex);
  if (now >= p_.repaint->next_at) {
    p_.repaint->next_at = now + static_cast<double>(interval_ms) / 1000.0;
    p_.waker->request_repaint();
  } else {
    const double wait_ms = std::round((p_.repaint->next_at - now) * 1000.0);
    p_.waker->request_repaint_after(static_cast<std::uint32_t>(std::max(1.0, wait_ms)));
  }
}

}  // namespace mossvane
