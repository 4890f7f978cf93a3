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
#include "commands/sign_ins.hpp"

namespace mossvane {

// Starts the gh check when it never ran (or was reset), re-checks every 2 s
// while a GitHub sign-in is awaited, and reads the rest from the snapshot.
SubscriptionStatus connected_subscriptions(AgentPanel& panel, const PanelGui& gui);

void run_provider_auth_action(AgentPanel& panel, ProviderAuthAction action, const PanelGui& gui);

}  // namespace mossvane
