// The three subscription sign-ins as the account manager and the menus see
// them: `connected_subscriptions` builds the status from the panel's
// connection snapshot (never waiting on gh or the secret store), and
// `run_provider_auth_action` carries out one sign-in or sign-out. Browser
// sign-ins run on the agent runtime; sign-outs delete credentials on a job
// and then start a fresh connection check; the GitHub sign-in is a command
// queued for the embedded terminal, noticed by re-checking gh every 2 s.
//
// Threads: the interface thread. Nothing fails: every outcome becomes the
// panel's sign-in message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent_panel/agent_panel.hpp"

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

// Starts the gh check when it never ran (or was reset), re-checks every 2 s
// while a GitHub sign-in is awaited, and reads the rest from the snapshot.
SubscriptionStatus connected_subscriptions(AgentPanel& panel, const PanelGui& gui);

void run_provider_auth_action(AgentPanel& panel, ProviderAuthAction action, const PanelGui& gui);

}  // namespace mossvane
