/*
 * Sends each event of a run down one path: emit records open questions and errors, deliver hands
 * the event to phones, hooks and hub and then queues it, and repaint wakes the interface. The
 * questions and the error flag are shared by the run's threads under state_mu_, while the repaint
 * throttle carries its own mutex. An End first resolves the questions still open, and the
 * destructor does the same for a run that never got one.
 */
#include "run/run_event_sink.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/perf.hpp"
#include "base/redact.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "remote/publisher.hpp"
#include "sessions/run_perf.hpp"

namespace mossvane {

namespace re = remote_event;

PhoneNotificationKind end_notification_kind(std::string_view stop_reason, bool reported_error) {
  // Failure is tested first, so a reason holding both an error and "needs you" counts as a
  // failure.
  if (reported_error || stop_reason.find(re::kStopError) != std::string_view::npos ||
      stop_reason.starts_with(re::kStopHttpPrefix) || stop_reason == re::kStopNotSignedIn ||
      stop_reason == re::kStopContextPrepFailed) {
    return PhoneNotificationKind::Failure;
  }
  if (stop_reason.find("needs you") != std::string_view::npos) return PhoneNotificationKind::Attention;
  return PhoneNotificationKind::Completion;
}

std::string project_display_name(const std::filesystem::path& workspace) {
  std::string name = workspace.filename().string();
  if (name.empty()) name = workspace.parent_path().filename().string();  // a trailing separator
  // For "/" both lookups come back empty, so the fallback name is used.
  if (name.empty() || !utf8_is_valid(name)) return "Mossvane";
  return name;
}

SessionRunEventSink::~SessionRunEventSink() {
  // The run is gone without an end that resolved its questions.
  try {
    for (std::string& id : take_open_questions()) deliver(re::AskResolved{std::move(id)});
  } catch (...) {
    // Nothing is left to tell.
  }
}

std::vector<std::string> SessionRunEventSink::take_open_questions() {
  std::lock_guard lock(state_mu_);
  // Emptying the list in the same locked step keeps a later End or the destructor from resolving a
  // question twice.
  return std::exchange(open_questions_, {});
}

void SessionRunEventSink::emit(RemoteEvent event) {
  {
    // The lock ends before anything is delivered: notify locks state_mu_ again for an End, and a
    // std::mutex taken twice by one thread would deadlock.
    std::lock_guard lock(state_mu_);
    if (const auto* ask = event.get_if<re::AskUser>()) {
      open_questions_.push_back(ask->id);
    } else if (const auto* done = event.get_if<re::AskResolved>()) {
      std::erase(open_questions_, done->id);
    } else if (event.is<re::Error>()) {
      reported_error_ = true;
    }
  }
  if (event.is<re::End>()) {
    // These go straight to deliver, since the list is already empty, and ahead of the End, so the
    // queue holds the resolutions first.
    for (std::string& id : take_open_questions()) deliver(re::AskResolved{std::move(id)});
  }
  deliver(std::move(event));
}

void SessionRunEventSink::deliver(RemoteEvent event) {
  try {
    // Everything that reads the event comes before the send below, which moves it away.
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
  perf_count("stream", 1);
  repaint();
}

void SessionRunEventSink::notify(const RemoteEvent& event) {
  // Titles and bodies leave the machine, whoever built the event: no secrets
  // in them.
  if (const auto* ask = event.get_if<re::AskUser>()) {
    const std::string title = notification_title(p_.label + " is asking you");
    std::vector<std::string> options;
    options.reserve(ask->options.size());
    for (const std::string& option : ask->options) options.push_back(redact_secrets(option));
    const std::string body = redact_secrets(options.empty() ? ask->question
                                                            : ask->question + " \xE2\x80\x94 " +
                                                                  join_strings(options, " \xC2\xB7 "));
    // The question hook replaces the generic push, so one question is not pushed twice; the topic
    // gets it either way.
    if (auto push = hook_copy(p_.notify.ask_push_hook)) {
      push(title, body, ask->id, options);
    } else if (auto generic = hook_copy(p_.notify.push)) {
      generic(PhoneNotificationKind::Question, title, body, false);
    }
    if (auto topic = hook_copy(p_.notify.topic)) topic(PhoneNotificationKind::Question, title, body, false);
  } else if (const auto* resolved = event.get_if<re::AskResolved>()) {
    if (auto cancel = hook_copy(p_.notify.ask_cancel_hook)) cancel(resolved->id);
  } else if (const auto* end = event.get_if<re::End>()) {
    // A run that only paused (parked, handed off, idle) has not finished.
    if (run_perf_keeps_capture(end->stop_reason)) return;
    // reported_error_ is never cleared, so an End that notifies after an Error is a failure
    // whatever its reason.
    bool reported_error = false;
    {
      std::lock_guard lock(state_mu_);
      reported_error = reported_error_;
    }
    notify_phone_status(p_.notify, end_notification_kind(end->stop_reason, reported_error),
                        p_.label + " \xE2\x80\x94 run finished", end->stop_reason);
  } else if (const auto* error = event.get_if<re::Error>()) {
    notify_phone_status(p_.notify, PhoneNotificationKind::Failure, p_.label + " \xE2\x80\x94 run error",
                        error->text);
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
    // With a 100 ms interval an event at 10.0 repaints at once and sets next_at to 10.1; one at
    // 10.001 asks for a repaint in 99 ms and leaves next_at alone.
    p_.repaint->next_at = now + static_cast<double>(interval_ms) / 1000.0;
    p_.waker->request_repaint();
  } else {
    const double wait_ms = std::round((p_.repaint->next_at - now) * 1000.0);
    // Less than half a millisecond left rounds to 0 and is raised to 1.
    p_.waker->request_repaint_after(static_cast<std::uint32_t>(std::max(1.0, wait_ms)));
  }
}

}  // namespace mossvane
