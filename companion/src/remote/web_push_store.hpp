// The Web Push store: this installation's VAPID key pair (P-256) and the push
// subscriptions phones registered, each with the notifications its phone
// wants while the operator is away. Mirrored in "webpush.json" in the
// per-user configuration folder, rewritten after every change and once at
// start-up.
//
// Reading keeps what reads: keys that read are kept with every subscription
// that reads, and a bad subscription is dropped alone; only when the keys
// themselves are missing or empty is a new pair made. A file that was there
// but did not read is kept as "webpush.json.bad" before it is replaced.
//
// A subscription is stored only with an https endpoint (the desktop POSTs to
// whatever is stored) and keys a message can be encrypted for (a 65-byte
// uncompressed P-256 point and a 16-byte secret), at most 32 of them, the
// oldest dropped first.
//
// Threads: any. One lock over the store, held briefly; files are written
// from a snapshot outside it, one write at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_reader.hpp"
#include "base/result.hpp"
#include "remote/pending_ask.hpp"

namespace mossvane::companion {

inline constexpr std::string_view kWebPushFileName = "webpush.json";
inline constexpr std::size_t kMaxPushSubscriptions = 32;
inline constexpr std::string_view kPushEndpointNotHttps = "the push endpoint must be an https address";
inline constexpr std::string_view kPushKeyNotAPoint =
    "the subscription's p256dh key must be a 65-byte uncompressed P-256 point in base64url";
inline constexpr std::string_view kPushSecretNot16Bytes =
    "the subscription's auth secret must be 16 bytes in base64url";

struct NotificationPreferences {
  bool asks = true;
  bool failures = true;
  bool attention = true;
  bool completion = true;
  bool operator==(const NotificationPreferences&) const = default;
};

struct PushSubscription {
  std::string endpoint;  // identity: one entry per endpoint
  std::string p256dh;    // base64url, decoded only when sending
  std::string auth;
  NotificationPreferences away;
  bool operator==(const PushSubscription&) const = default;
};

struct WebPushStore {
  std::string vapid_priv;              // 32-byte scalar, base64url without padding
  std::string vapid_pub;               // 65-byte uncompressed point, base64url
  std::vector<PushSubscription> subs;  // oldest first
  bool operator==(const WebPushStore&) const = default;
};

struct VapidKeyPair {
  std::array<std::uint8_t, 32> private_scalar{};
  std::array<std::uint8_t, 65> public_point{};
};

// A fresh P-256 key pair from the operating system's random source.
VapidKeyPair generate_vapid_key_pair();

// The text of the first member `key` of a JSON object when it is a string,
// else null; how the phone's JSON texts (subscriptions, push frames, answers)
// are read.
const std::string* text_member(const record::Node& object, std::string_view key);

// The browser's subscription object with the phone's "away" preferences:
// none without a text "endpoint" and an object "keys" holding the texts
// "p256dh" and "auth". An "away" that does not read means every kind.
std::optional<PushSubscription> parse_push_subscription(const record::Node& value);

struct WebPushOptions {
  // Accept "http://" endpoints on a loopback host (tests' push services).
  bool allow_loopback_http = false;
};

class WebPushState {
 public:
  WebPushState(WebPushStore store, std::optional<std::filesystem::path> path, WebPushOptions options = {});

  // The "vapid_pub" text.
  std::string vapid_public_key() const;
  WebPushStore snapshot() const;

  // Adds (replacing one with the same endpoint) and saves. Refused, with
  // nothing stored and the reason in the error, for an endpoint that is not
  // https (or loopback http when allowed) or keys no message could be
  // encrypted for.
  Status add_push_subscription(PushSubscription subscription);
  // Removes every subscription with this endpoint and saves; an empty
  // endpoint changes and writes nothing.
  void remove_push_subscription(std::string_view endpoint);
  // Removes every subscription whose endpoint is listed (whatever was added
  // or removed since they were chosen) and saves once.
  void prune_push_subscriptions(const std::vector<std::string>& endpoints);

  Status save_webpush_store();
  const std::optional<std::filesystem::path>& path() const { return path_; }
  // The question answerable from a notification (its own lock).
  PendingAskSlot& pending_ask() const { return pending_ask_; }

 private:
  friend std::shared_ptr<WebPushState> load_webpush_store(std::optional<std::filesystem::path> path,
                                                          WebPushOptions options);
  Status check_push_subscription(const PushSubscription& subscription) const;

  const std::optional<std::filesystem::path> path_;
  const WebPushOptions options_;
  std::mutex save_mutex_;
  mutable std::mutex mutex_;
  WebPushStore store_;
  bool keep_unreadable_file_ = false;
  mutable PendingAskSlot pending_ask_;
};

// Loads "webpush.json" from `path` (none: a store for this run only, never
// written) and saves it back.
std::shared_ptr<WebPushState> load_webpush_store(std::optional<std::filesystem::path> path,
                                                 WebPushOptions options = {});

}  // namespace mossvane::companion
