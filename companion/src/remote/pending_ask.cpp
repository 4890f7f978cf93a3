/*
 * Holds at most one open question and lets its token be spent once. Checking and emptying happen
 * under one lock in redeem, so of two answers sent at the same moment only one gets true.
 */
#include "remote/pending_ask.hpp"

#include <openssl/crypto.h>

#include <utility>

#include "base/base64.hpp"
#include "base/uuid.hpp"

namespace mossvane::companion {

std::string PendingAskSlot::open(std::string id) {
  std::string token = base64url_encode(std::span<const std::uint8_t>(random_bytes(16)));
  std::lock_guard lock(mutex_);
  ask_ = PendingAsk{std::move(id), token};
  return token;
}

void PendingAskSlot::withdraw(std::string_view id) {
  std::lock_guard lock(mutex_);
  // The id is compared so that a late withdrawal of a replaced question leaves the newer one open.
  if (ask_ && ask_->id == id) ask_.reset();
}

bool PendingAskSlot::redeem(std::string_view id, std::string_view token) {
  std::lock_guard lock(mutex_);
  // The sizes must agree first, since CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  if (!ask_ || ask_->id != id || ask_->token.size() != token.size()) return false;
  // The token is a credential: compared without an early exit.
  if (CRYPTO_memcmp(ask_->token.data(), token.data(), token.size()) != 0) return false;
  ask_.reset();
  return true;
}

std::optional<std::string> PendingAskSlot::pending_id() {
  std::lock_guard lock(mutex_);
  if (!ask_) return std::nullopt;
  return ask_->id;
}

}  // namespace mossvane::companion
