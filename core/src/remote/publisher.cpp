#include "remote/publisher.hpp"

#include <atomic>
#include <string>

#include "base/utf8.hpp"
#include "remote/remote_event.hpp"
#include "remote/server_frame.hpp"

namespace mossvane {

namespace {

std::atomic<std::uint64_t> g_serializations{0};

constexpr std::string_view kPhonePrefix = "Phone:";

}  // namespace

void broadcast_phone_event(const PhoneEventSender& channel, const RemoteEvent& event) {
  if (channel.receiver_count() == 0) return;
  std::string text;
  text.reserve(128);
  g_serializations.fetch_add(1, std::memory_order_relaxed);
  if (!write_event_frame(event, text)) return;
  channel.send(std::move(text));
}

remote_event::RemoteHistory remote_history_from_messages(std::string_view root,
                                                         std::span<const ApiMessage> messages) {
  remote_event::RemoteHistory history;
  history.root = std::string(root);
  // Once the model has answered in words without asking for a tool, the run
  // may still send it a wrap-up prompt the operator never sees; what it says
  // to that (up to the next user message) is kept off the answer on the
  // desktop, so the phone leaves it out too.
  bool answered = false;
  for (const ApiMessage& message : messages) {
    if (const auto* user = message.get_if<api_message::User>()) {
      answered = false;
      std::string_view text = trim_unicode(user->text);
      if (text.substr(0, kPhonePrefix.size()) == kPhonePrefix) {
        text = trim_unicode(text.substr(kPhonePrefix.size()));
      }
      history.items.emplace_back(remote_event::history_item::User{std::string(text)});
    } else if (const auto* assistant = message.get_if<api_message::Assistant>()) {
      const bool words = assistant->content && !trim_unicode(*assistant->content).empty();
      if (words && !answered) history.items.emplace_back(remote_event::history_item::Assistant{*assistant->content});
      if (words && assistant->tool_calls.empty()) answered = true;
    }
  }
  return history;
}

void mirror_run_event(const PhoneEventSender& channel, const RemoteEvent& event, std::string_view root) {
  // A run's `Progression` reaches phones once, from the panel after it has
  // applied the end (with what the run learned); the run's own copy, sent
  // just before `End`, would show the level up twice.
  if (event.is<remote_event::OpenWorkspace>() || event.is<remote_event::AppControl>() ||
      event.is<remote_event::WorkingNotes>() || event.is<remote_event::Progression>())
    return;
  if (const auto* history = event.get_if<remote_event::History>()) {
    if (channel.receiver_count() == 0) return;
    broadcast_phone_event(channel, RemoteEvent{remote_history_from_messages(root, history->items)});
    return;
  }
  broadcast_phone_event(channel, event);
}

std::uint64_t phone_event_serialization_count() { return g_serializations.load(std::memory_order_relaxed); }

}  // namespace mossvane
