// Model lists, sign-ins and the GitHub command line as the panel knows
// them. Whatever waits on something (the sign-in files, the secret store's
// names, gh, the model lists' endpoints, cache writes) runs as a job; the
// interface reads `AgentPanel.connections`, the snapshot the last check
// sent, and the model lists and status lines the drain applied.
//
// Threads: the interface thread; the jobs run on the agent runtime and
// report through the panel's result channels. Nothing fails: failures
// become status lines.
#pragma once

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

// The snapshot now (blocking: a job calls it).
ConnectionSnapshot read_connection_snapshot(const std::vector<Account>& accounts, const GhCli& gh,
                                            const ConnectionProbe& probe = {});

// Starts a check of sign-ins, accounts and gh (at start, after sign-ins,
// sign-outs, account saves and gh re-checks), reading through
// `panel.connection_probe`. A check already running is followed by one more.
void start_connection_check(AgentPanel& panel);
inline void refresh_gh_cli_status(AgentPanel& panel) { start_connection_check(panel); }
// A sign-in, sign-out or account save changed what is connected: the
// cached answer goes and a check starts.
void connections_changed(AgentPanel& panel);
// While a GitHub sign-in through gh is awaited and no account is known,
// checks gh again once 2 s have passed since the last check; true when it
// started one.
bool recheck_gh_login(AgentPanel& panel, const PanelGui& gui);
// What phones are told of the Grok sign-in: connected while one is stored,
// expired when its access token has run out (from the snapshot; none
// known yet reads as not connected).
remote_event::ProviderAuthStatus grok_auth_status(const std::optional<ConnectionSnapshot>& connections);

// Applies arrived snapshots; true when one arrived. Phones are told of the
// Grok sign-in when a sign-in result asked for it or the sign-in changed.
bool drain_connection_results(AgentPanel& panel, const PanelGui& gui);

void refresh_grok_models(AgentPanel& panel, const PanelGui& gui);
void refresh_copilot_models(AgentPanel& panel, const PanelGui& gui);
bool drain_model_refresh_results(AgentPanel& panel);
bool drain_signin_results(AgentPanel& panel, const PanelGui& gui);

// Whether any model route can be used, from the snapshot (cached until a
// sign-in, sign-out or gh re-check).
bool has_connected_model(AgentPanel& panel);

}  // namespace mossvane
