// The sign-ins as one panel shows them and another carries them out: the
// status the account manager and the menus draw, and the sign-in or
// sign-out they ask for, which the agent panel runs.
//
// Any thread; plain values. Nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mossvane {

// What the account manager and the menus show of the sign-ins.
struct SubscriptionStatus {
  std::optional<std::string> grok;  // e-mail, else name, else "Signed in"
  bool grok_expired = false;        // the access token has expired
  std::optional<std::string> codex;
  std::optional<std::string> copilot;  // the GitHub login
  bool gh_available = false;
  std::optional<std::string> signing_in;  // "grok", "codex" or "copilot"
  std::optional<std::string> message;
};

// One request of the account manager or the panel, in this order.
enum class ProviderAuthAction : std::uint8_t {
  None,
  SignInGrok,
  SignOutGrok,
  SignInChatGpt,
  SignOutChatGpt,
  SignInCopilot,
  SignOutCopilot,
};

inline constexpr const char* kGhLoginTerminalCommand = "gh auth login --web --git-protocol https";

}  // namespace mossvane
