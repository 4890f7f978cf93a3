/*
 * Keeps the VAPID key pair and the push subscriptions in memory under a mutex and mirrors them to
 * a JSON file. Loading takes the pair from the file or makes a new one, and saves at once. Changes
 * to the subscriptions are made under the lock, which is released before the save, since the save
 * takes it again to copy the current state. The changing methods drop the result of that save, so
 * after a failure memory is ahead of the file until a later save succeeds.
 */
#include "remote/web_push_store.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "remote/private_store_file.hpp"
#include "remote/web_push_crypto.hpp"
#include "store/fs_atomic.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane::companion {

namespace {

// Each flag that is missing is true; anything else than an object of
// booleans reads as every kind.
NotificationPreferences read_preferences(const record::Node* away) {
  NotificationPreferences prefs;
  if (away == nullptr || !away->is_object()) return prefs;
  // Flags are collected here while prefs keeps its defaults, so a wrong type never leaves a
  // half-read result: with asks false and failures 1, the false is dropped too and the defaults
  // are returned.
  NotificationPreferences read;
  for (auto [key, flag] :
       {std::pair{"asks", &read.asks}, std::pair{"failures", &read.failures},
        std::pair{"attention", &read.attention}, std::pair{"completion", &read.completion}}) {
    const record::Node* node = away->find(key);
    if (node == nullptr) continue;
    if (node->kind != record::NodeKind::Bool) return prefs;
    *flag = node->boolean;
  }
  return read;
}

// A stored subscription: its keys stand at the top level.
std::optional<PushSubscription> read_stored_subscription(const record::Node& node) {
  // Only the types of the members are tested: unlike a new subscription, a stored one does not
  // pass through check_push_subscription.
  if (!node.is_object()) return std::nullopt;
  const std::string* endpoint = text_member(node, "endpoint");
  const std::string* p256dh = text_member(node, "p256dh");
  const std::string* auth = text_member(node, "auth");
  if (endpoint == nullptr || p256dh == nullptr || auth == nullptr) return std::nullopt;
  return PushSubscription{*endpoint, *p256dh, *auth, read_preferences(node.find("away"))};
}

// The layout must match what load_webpush_store and read_stored_subscription look for.
std::string write_store(const WebPushStore& store) {
  Json subs = Json::array();
  for (const auto& sub : store.subs) {
    Json away = Json::object();
    away["asks"] = sub.away.asks;
    away["failures"] = sub.away.failures;
    away["attention"] = sub.away.attention;
    away["completion"] = sub.away.completion;
    Json entry = Json::object();
    entry["endpoint"] = sub.endpoint;
    entry["p256dh"] = sub.p256dh;
    entry["auth"] = sub.auth;
    entry["away"] = std::move(away);
    subs.push_back(std::move(entry));
  }
  Json doc = Json::object();
  doc["vapid_priv"] = store.vapid_priv;
  doc["vapid_pub"] = store.vapid_pub;
  doc["subs"] = std::move(subs);
  return dump_json(doc, 2);
}

// Both halves are replaced together, since a push service checks the token's signature against the
// public key sent with it.
void give_new_keys(WebPushStore& store) {
  const VapidKeyPair pair = generate_vapid_key_pair();
  store.vapid_priv = base64url_encode(std::span<const std::uint8_t>(pair.private_scalar));
  store.vapid_pub = base64url_encode(std::span<const std::uint8_t>(pair.public_point));
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  auto ip = parse_ip_address(host);
  if (!ip) return false;
  if (!ip->is_v6) return ip->bytes[0] == 127;
  return *ip == *parse_ip_address("::1");
}

}  // namespace

// The pointer leads into the node and is good only while the node lives. A missing member and one
// of another type both give null.
const std::string* text_member(const record::Node& object, std::string_view key) {
  const record::Node* node = object.find(key);
  return node != nullptr && node->is_string() ? &node->text : nullptr;
}

VapidKeyPair generate_vapid_key_pair() {
  // Key generation fails only when the random source or the library is
  // broken; a predictable key would be worse than stopping.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key == nullptr) std::abort();
  VapidKeyPair pair;
  BIGNUM* scalar = nullptr;
  std::size_t point_size = 0;
  // BN_bn2binpad fills up with leading zeros: about one scalar in 256 is shorter than 32 bytes,
  // and without the padding its bytes would stand in the wrong place. The last test insists on the
  // uncompressed point form that the sender's length check expects.
  const bool ok = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &scalar) == 1 &&
                  BN_bn2binpad(scalar, pair.private_scalar.data(), 32) == 32 &&
                  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, pair.public_point.data(),
                                                  pair.public_point.size(), &point_size) == 1 &&
                  point_size == pair.public_point.size() && pair.public_point[0] == 0x04;
  // Clears the private number before freeing it. A null scalar is accepted, so this also runs when
  // the first step failed.
  BN_clear_free(scalar);
  EVP_PKEY_free(key);
  if (!ok) std::abort();
  return pair;
}

// Reads the form a browser gives, with both keys inside "keys". Only types are tested; the values
// are judged when the subscription is added.
std::optional<PushSubscription> parse_push_subscription(const record::Node& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* endpoint = text_member(value, "endpoint");
  const record::Node* keys = value.find("keys");
  if (endpoint == nullptr || keys == nullptr || !keys->is_object()) return std::nullopt;
  const std::string* p256dh = text_member(*keys, "p256dh");
  const std::string* auth = text_member(*keys, "auth");
  if (p256dh == nullptr || auth == nullptr) return std::nullopt;
  return PushSubscription{*endpoint, *p256dh, *auth, read_preferences(value.find("away"))};
}

WebPushState::WebPushState(WebPushStore store, std::optional<std::filesystem::path> path,
                           WebPushOptions options)
    : path_(std::move(path)), options_(options), store_(std::move(store)) {}

std::string WebPushState::vapid_public_key() const {
  std::lock_guard lock(mutex_);
  return store_.vapid_pub;
}

// A full copy, so a caller can go through the list without the lock; later changes do not show in
// it.
WebPushStore WebPushState::snapshot() const {
  std::lock_guard lock(mutex_);
  return store_;
}

// Reads options_ and none of the data under mutex_, so add_push_subscription can call it before
// locking. The first check that fails gives the error text.
Status WebPushState::check_push_subscription(const PushSubscription& subscription) const {
  auto url = parse_absolute_url(subscription.endpoint);
  const bool endpoint_ok =
      url && !url->host.empty() &&
      (url->scheme == "https" ||
       (options_.allow_loopback_http && url->scheme == "http" && is_loopback_host(url->host_for_lookup())));
  if (!endpoint_ok) return fail_text(std::string(kPushEndpointNotHttps));
  auto p256dh = base64url_decode(subscription.p256dh);
  if (!p256dh || !is_p256_public_point(*p256dh)) return fail_text(std::string(kPushKeyNotAPoint));
  auto auth = base64url_decode(subscription.auth);
  if (!auth || auth->size() != 16) return fail_text(std::string(kPushSecretNot16Bytes));
  return {};
}

Status WebPushState::add_push_subscription(PushSubscription subscription) {
  if (auto checked = check_push_subscription(subscription); !checked) return checked;
  {
    std::lock_guard lock(mutex_);
    // A known endpoint is taken out and put back at the end, so it stands once and counts as
    // newest: adding A, B, A leaves B, A. As this comes before the size test, renewing an entry in
    // a full list pushes out no other.
    std::erase_if(store_.subs, [&](const auto& s) { return s.endpoint == subscription.endpoint; });
    store_.subs.push_back(std::move(subscription));
    if (store_.subs.size() > kMaxPushSubscriptions) {
      // The oldest stand in front and go first. More than one can go, because a loaded file is not
      // cut to the limit.
      store_.subs.erase(
          store_.subs.begin(),
          store_.subs.begin() + static_cast<std::ptrdiff_t>(store_.subs.size() - kMaxPushSubscriptions));
    }
  }
  (void)save_webpush_store();
  return {};
}

void WebPushState::remove_push_subscription(std::string_view endpoint) {
  // An empty endpoint returns without a save, while an unknown one removes nothing but still
  // saves.
  if (endpoint.empty()) return;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(store_.subs, [&](const auto& s) { return s.endpoint == endpoint; });
  }
  (void)save_webpush_store();
}

void WebPushState::prune_push_subscriptions(const std::vector<std::string>& endpoints) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(store_.subs,
                  [&](const auto& s) { return std::ranges::find(endpoints, s.endpoint) != endpoints.end(); });
  }
  (void)save_webpush_store();
}

Status WebPushState::save_webpush_store() {
  if (!path_) return {};
  // Held from the copy to the end of the write, so that saves land in order; otherwise a thread
  // with an older text could write last and bring a removed subscription back. It is taken before
  // mutex_, which callers must have released, and mutex_ is held only for the copy so that readers
  // do not wait for the disk.
  std::lock_guard save_lock(save_mutex_);
  std::string text;
  bool keep_unreadable = false;
  {
    std::lock_guard lock(mutex_);
    text = write_store(store_);
    keep_unreadable = keep_unreadable_file_;
  }
  auto status = write_private_store_file(*path_, text, keep_unreadable, "Web Push keys and subscriptions");
  // Lowered only after a successful write, so a failed attempt leaves the request to keep the old
  // file standing for the next save.
  if (status && keep_unreadable) {
    std::lock_guard lock(mutex_);
    keep_unreadable_file_ = false;
  }
  return status;
}

std::shared_ptr<WebPushState> load_webpush_store(std::optional<std::filesystem::path> path,
                                                 WebPushOptions options) {
  WebPushStore store;
  bool unreadable = false;
  if (path) {
    auto text = read_text_if_present(*path);
    std::optional<record::Node> root;
    // A failed read counts as unreadable. A missing file does not: that is a first start, which
    // gets new keys without a log line.
    if (!text) {
      unreadable = true;
    } else if (*text) {
      if (auto parsed = record::parse(**text)) root = std::move(*parsed);
    }
    const std::string* priv = root && root->is_object() ? text_member(*root, "vapid_priv") : nullptr;
    const std::string* pub = root && root->is_object() ? text_member(*root, "vapid_pub") : nullptr;
    // Subscriptions are taken over only together with both keys, since a browser ties a
    // subscription to the public key it was made with. Text that does not parse, or lacks a key,
    // ends in the branch below.
    if (priv != nullptr && pub != nullptr) {
      store.vapid_priv = *priv;
      store.vapid_pub = *pub;
      if (const record::Node* subs = root->find("subs"); subs != nullptr && subs->is_array()) {
        for (const auto& item : subs->items) {
          if (auto sub = read_stored_subscription(item)) store.subs.push_back(std::move(*sub));
        }
      }
    } else if (text && *text) {
      unreadable = true;
    }
  }
  if (store.vapid_priv.empty() || store.vapid_pub.empty()) give_new_keys(store);
  // unreadable is set only when a path was given, so path can be dereferenced here; the line below
  // moves it away.
  if (unreadable) {
    logf(LogPrefix::Remote, "Web Push keys in {} could not be read; a new key pair was made", path->string());
  }
  auto state = std::make_shared<WebPushState>(std::move(store), std::move(path), options);
  // Must be set before the first save, which reads it to decide whether the old file is to be
  // kept.
  state->keep_unreadable_file_ = unreadable;
  (void)state->save_webpush_store();
  return state;
}

}  // namespace mossvane::companion
