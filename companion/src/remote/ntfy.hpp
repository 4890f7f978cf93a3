// Phone notifications through an ntfy topic: the operator names a topic,
// and every notice is posted to it as a plain message whose "Title" header
// is the notice's title. Titles and bodies are redacted before they leave,
// the title loses CR, LF and NUL, and a topic is used only when it is 1 to
// 64 of A-Z, a-z, 0-9, "_" and "-" (it goes into the URL as it is).
//
// Threads: the slot is shared and locked; `post_ntfy_notification` blocks
// its caller for up to 10 s (never the interface thread), and
// `spawn_ntfy_post` posts from a short-lived thread of its own. Failures are
// dropped: a notification is best effort.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane::companion {

// The public ntfy service.
inline constexpr std::string_view kNtfyBaseAddress = "https://ntfy.sh/";

class NtfyTopicSlot {
 public:
  // `base_address` ends in "/"; tests name a loopback server.
  explicit NtfyTopicSlot(std::string base_address = std::string(kNtfyBaseAddress))
      : base_address_(std::move(base_address)) {}

  std::optional<std::string> topic() const;
  void replace(std::optional<std::string> topic);
  const std::string& base_address() const { return base_address_; }

 private:
  const std::string base_address_;
  mutable std::mutex mutex_;
  std::optional<std::string> topic_;
};

// The slot holds the text as given when it has anything besides white
// space, and is emptied otherwise.
void set_ntfy_topic(NtfyTopicSlot& slot, std::string_view text);

// The base address followed by the trimmed topic; none for an empty slot
// or a topic outside the allowed pattern.
std::optional<std::string> ntfy_topic_url(const NtfyTopicSlot& slot);

// One POST of the body with the "Title" header, on the calling thread.
void post_ntfy_notification(const std::string& url, std::string_view title, std::string_view body);

// The post on a new thread, when the slot gives a URL.
void spawn_ntfy_post(const NtfyTopicSlot& slot, std::string title, std::string body);

}  // namespace mossvane::companion
