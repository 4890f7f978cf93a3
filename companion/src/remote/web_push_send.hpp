// Delivery of one payload to a list of push subscriptions: each message is
// encrypted for its phone, authorised with a fresh VAPID token and POSTed to
// the subscription's endpoint. Endpoints the push service reports gone (404
// or 410) are pruned from the live store after the batch, with one save.
//
// Threads: runs wholly on the calling thread (never the interface thread:
// each request may take up to 10 s). Every failure is silent and ends only
// that subscription's message, except a VAPID key that is not a valid
// 32-byte scalar, which sends nothing at all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/web_push_crypto.hpp"
#include "remote/web_push_store.hpp"

namespace mossvane::companion {

// The "sub" of every VAPID token: the contact push services may write to
// about this sender. Set at build time (MOSSVANE_WEB_PUSH_CONTACT).
std::string_view web_push_contact();

// Where a job's randomness and time come from; tests fix them.
struct WebPushSources {
  std::function<VapidKeyPair()> ephemeral_key;  // default: a fresh P-256 pair
  std::function<PushSalt()> salt;               // default: 16 random bytes
  std::function<std::int64_t()> now_unix;       // default: the system clock
};

WebPushSources system_web_push_sources();

struct WebPushJob {
  std::string vapid_private;                    // copy of "vapid_priv"
  std::vector<PushSubscription> subscriptions;  // already chosen by kind
  std::string payload;
  std::shared_ptr<WebPushState> state;  // public key, pruning, saving
  std::uint32_t ttl = 0;                // seconds
  WebPushSources sources = system_web_push_sources();
};

void encrypt_and_send_web_push(const WebPushJob& job);

}  // namespace mossvane::companion
