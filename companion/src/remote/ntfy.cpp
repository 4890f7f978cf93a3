/*
 * Turns the raw topic text in the slot into a URL and posts a notice there. The text is stored
 * untouched and checked only when a URL is built, so a refused topic ends the path before a thread
 * starts. spawn_ntfy_post settles the URL on the calling thread and hands the new thread only
 * values it owns.
 */
#include "remote/ntfy.hpp"

#include <chrono>
#include <utility>

#include "base/ascii.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "net/http_client.hpp"
#include "remote/notification_sends.hpp"
#include "run/phone_notify.hpp"

namespace mossvane::companion {

namespace {

constexpr std::chrono::milliseconds kPostLimit{10'000};

}  // namespace

std::optional<std::string> NtfyTopicSlot::topic() const {
  std::lock_guard lock(mutex_);
  return topic_;
}

void NtfyTopicSlot::replace(std::optional<std::string> topic) {
  std::lock_guard lock(mutex_);
  topic_ = std::move(topic);
}

void set_ntfy_topic(NtfyTopicSlot& slot, std::string_view text) {
  if (trim_unicode(text).empty()) {
    slot.replace(std::nullopt);
  } else {
    slot.replace(std::string(text));
  }
}

std::optional<std::string> ntfy_topic_url(const NtfyTopicSlot& slot) {
  // A copy made under the slot's lock; `trimmed` below views into it, so it has to live until the
  // return.
  const std::optional<std::string> topic = slot.topic();
  if (!topic) return std::nullopt;
  const std::string_view trimmed = trim_unicode(*topic);
  if (!is_ascii_word(trimmed, 64)) return std::nullopt;
  return slot.base_address() + std::string(trimmed);
}

void post_ntfy_notification(const std::string& url, std::string_view title, std::string_view body) {
  HttpClientOptions options;
  options.timeout = kPostLimit;
  options.connect_timeout = kPostLimit;
  options.idle_timeout = kPostLimit;
  // With no redirects allowed, the notice goes to the given URL and nowhere else.
  options.max_redirects = 0;
  auto client = HttpClient::create(options);
  if (!client) return;
  HttpRequest request = HttpRequest::post(url);
  request.header("Title", notification_title(title));
  // Said outright: without it the transfer would call the text a form.
  request.header("Content-Type", "text/plain; charset=utf-8");
  request.body = redact_secrets(body);
  (void)client->send(request);
}

void spawn_ntfy_post(const NtfyTopicSlot& slot, std::string title, std::string body) {
  auto url = ntfy_topic_url(slot);
  if (!url) return;
  // All three strings move into the closure because the detached thread may outlive the slot and
  // the caller.
  spawn_notification_send([url = std::move(*url), title = std::move(title), body = std::move(body)] {
    post_ntfy_notification(url, title, body);
  });
}

}  // namespace mossvane::companion
