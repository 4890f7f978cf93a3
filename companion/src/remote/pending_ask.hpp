// The one question a phone may answer from a notification: its id and a
// one-time answer token (16 random bytes, base64url). A newer question
// replaces it; a withdrawal with its id or an accepted answer empties it.
// It lives only in memory.
//
// Threads: any; one lock, held only to compare, replace or empty.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane::companion {

struct PendingAsk {
  std::string id;
  std::string token;
};

class PendingAskSlot {
 public:
  // A new token for this question, which replaces any earlier one.
  std::string open(std::string id);
  // Empties the slot when it holds this question.
  void withdraw(std::string_view id);
  // True, and the token used up, when both match the pending question.
  bool redeem(std::string_view id, std::string_view token);
  // The id of the question answerable now, if any.
  std::optional<std::string> pending_id();

 private:
  std::mutex mutex_;
  std::optional<PendingAsk> ask_;
};

}  // namespace mossvane::companion
