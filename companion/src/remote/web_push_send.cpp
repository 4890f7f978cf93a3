/*
 * Turns a job into one encrypted, signed POST per subscription, sent one after another through a
 * single HTTP client. The VAPID private key is decoded once for the batch, while build_request
 * makes a token for each endpoint, since a token is bound to that endpoint's origin. Gone
 * endpoints are gathered during the loop and handed to the job's shared state in one call at the
 * end.
 */
#include "remote/web_push_send.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

#include "base/base64.hpp"
#include "base/uuid.hpp"
#include "net/http_client.hpp"

namespace mossvane::companion {

namespace {

constexpr std::chrono::milliseconds kRequestLimit{10'000};
// Added to the job's clock to give a token's expiry. RFC 8292 allows at most 24 hours, so half of
// that leaves room for a push service whose clock differs from this one.
constexpr std::int64_t kTokenLifetimeSeconds = 12 * 60 * 60;

HttpClientOptions client_options() {
  HttpClientOptions options;
  options.timeout = kRequestLimit;
  options.connect_timeout = kRequestLimit;
  options.idle_timeout = kRequestLimit;
  // A push service that redirects is not followed: the token names its
  // origin, and the body is for this endpoint only.
  options.max_redirects = 0;
  return options;
}

// One message for one subscription; none when the subscription cannot
// take one (bad keys, not a URL) or the key does not sign.
std::optional<HttpRequest> build_request(const WebPushJob& job, const PushSubscription& sub,
                                         std::span<const std::uint8_t, 32> vapid_private,
                                         const std::string& vapid_public) {
  auto phone_public = base64url_decode(sub.p256dh);
  auto auth = base64url_decode(sub.auth);
  // 65 bytes is an uncompressed P-256 point (0x04, X, Y). A point of that length off the curve
  // passes here and is left for encrypt_web_push_body to refuse.
  if (!phone_public || !auth || phone_public->size() != 65 || auth->size() != 16) return std::nullopt;
  VapidKeyPair ephemeral = job.sources.ephemeral_key();
  auto body = encrypt_web_push_body(job.payload, *phone_public, *auth, ephemeral, job.sources.salt());
  // Wiped before the result is looked at, so that the failure return below finds both buffers
  // already cleared.
  OPENSSL_cleanse(ephemeral.private_scalar.data(), ephemeral.private_scalar.size());
  OPENSSL_cleanse(auth->data(), auth->size());
  if (!body) return std::nullopt;
  auto audience = vapid_audience(sub.endpoint);
  if (!audience) return std::nullopt;
  auto token = vapid_token(vapid_private, *audience, job.sources.now_unix() + kTokenLifetimeSeconds,
                           web_push_contact());
  if (!token) return std::nullopt;
  HttpRequest request = HttpRequest::post(sub.endpoint);
  request.header("TTL", std::to_string(job.ttl))
      .header("Content-Encoding", "aes128gcm")
      .header("Content-Type", "application/octet-stream")
      .header("Urgency", "high")
      .header("Authorization", "vapid t=" + *token + ", k=" + vapid_public);
  request.body = std::string(body->begin(), body->end());
  return request;
}

}  // namespace

std::string_view web_push_contact() { return MOSSVANE_WEB_PUSH_CONTACT; }

WebPushSources system_web_push_sources() {
  WebPushSources sources;
  sources.ephemeral_key = generate_vapid_key_pair;
  sources.salt = [] {
    PushSalt salt{};
    const auto bytes = random_bytes(salt.size());
    std::copy(bytes.begin(), bytes.end(), salt.begin());
    return salt;
  };
  sources.now_unix = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  return sources;
}

void encrypt_and_send_web_push(const WebPushJob& job) {
  if (!job.state) return;
  auto key = base64url_decode(job.vapid_private);
  // A wrong length ends the whole batch. A 32-byte value that is out of range, such as zero,
  // passes here and fails at vapid_token for each subscription.
  if (!key || key->size() != 32) return;
  std::array<std::uint8_t, 32> vapid_private{};
  std::copy(key->begin(), key->end(), vapid_private.begin());
  OPENSSL_cleanse(key->data(), key->size());
  const std::string vapid_public = job.state->vapid_public_key();
  std::vector<std::string> dead;
  if (auto client = HttpClient::create(client_options())) {
    for (const PushSubscription& sub : job.subscriptions) {
      auto request = build_request(job, sub, vapid_private, vapid_public);
      if (!request) continue;
      // Only a push service's word that the endpoint is gone changes
      // anything; every other answer or failure loses this one message.
      auto response = client->send(*request);
      if (response && (response->status == 404 || response->status == 410)) dead.push_back(sub.endpoint);
    }
  }
  OPENSSL_cleanse(vapid_private.data(), vapid_private.size());
  // Skipped when nothing is gone, because prune_push_subscriptions saves the file even if it
  // removes nothing.
  if (!dead.empty()) job.state->prune_push_subscriptions(dead);
}

}  // namespace mossvane::companion
