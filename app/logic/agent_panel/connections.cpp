#include "agent_panel/connections.hpp"

#include <fmt/format.h>

#include "accounts/accounts.hpp"
#include "accounts/auth.hpp"
#include "agent_panel/run_settings.hpp"
#include "git/github.hpp"
#include "providers/model_lists.hpp"
#include "providers/provider_choice.hpp"
#include "remote/publisher.hpp"
#include "run/copilot/model_refresh.hpp"

namespace mossvane {

ConnectionSnapshot read_connection_snapshot(const std::vector<Account>& accounts, const GhCli& gh,
                                            const ConnectionProbe& probe) {
  ConnectionSnapshot snap;
  if (probe.grok_signed_in) {
    snap.grok_signed_in = probe.grok_signed_in();
  } else if (Result<GrokAuth> auth = current_grok_auth()) {
    snap.grok_signed_in = true;
    snap.grok_account = auth->email ? auth->email : auth->name;
    snap.grok_expired = token_expires_soon(auth->expires_at_ms, 0);
  }
  if (probe.codex_signed_in) {
    snap.codex_signed_in = probe.codex_signed_in();
  } else if (auto session = load_codex_session()) {
    snap.codex_signed_in = true;
    snap.codex_account = session->email ? session->email : session->plan;
  }
  std::vector<const Account*> usable;
  if (!probe.account_ready) usable = usable_accounts(accounts);
  for (const Account& a : accounts) {
    bool ready = false;
    if (probe.account_ready) {
      ready = a.enabled && probe.account_ready(a);
    } else {
      for (const Account* u : usable) ready = ready || u->id == a.id;
    }
    snap.accounts.push_back({a, ready});
  }
  snap.cloud_signed_in = probe.cloud_signed_in ? probe.cloud_signed_in() : secret_is_set("cloud:refresh");
  snap.gh_installed = gh_cli_available(gh);
  if (snap.gh_installed) snap.gh_account = gh_signed_in_account(gh);
  return snap;
}

void start_connection_check(AgentPanel& panel) {
  if (panel.connections_checking) {
    panel.connections_recheck = true;
    return;
  }
  panel.connections_checking = true;
  const ConnectionProbe probe = panel.connection_probe;
  AgentRuntime& runtime = ensure_agent_runtime(panel);
  auto sender = panel.connection_results.sender;
  std::vector<Account> accounts = panel.accounts;
  const GhCli gh = panel.gh_cli;
  const bool spawned = runtime.spawn([sender, accounts = std::move(accounts), gh, probe,
                                      waker = runtime.shared_waker()](std::stop_token) mutable {
    ConnectionSnapshot snap;
    try {
      snap = read_connection_snapshot(accounts, gh, probe);
    } catch (...) {
      // A check that failed reports nothing connected.
    }
    (void)sender.send(std::move(snap));
    if (waker) waker->request_repaint();
  });
  if (!spawned) panel.connections_checking = false;
}

void connections_changed(AgentPanel& panel) {
  panel.connected_model_cache.reset();
  start_connection_check(panel);
}

bool recheck_gh_login(AgentPanel& panel, const PanelGui& gui) {
  if (!panel.gh_login_waiting || panel.gh_account || panel.connections_checking) return false;
  if (panel.gh_checked && gui.now() - panel.gh_checked_at < 2.0) return false;
  refresh_gh_cli_status(panel);
  panel.connected_model_cache.reset();
  return true;
}

remote_event::ProviderAuthStatus grok_auth_status(const std::optional<ConnectionSnapshot>& connections) {
  remote_event::ProviderAuthStatus status;
  status.provider = "grok";
  if (connections && connections->grok_signed_in) {
    status.connected = true;
    status.expired = connections->grok_expired;
  }
  return status;
}

bool drain_connection_results(AgentPanel& panel, const PanelGui& gui) {
  const remote_event::ProviderAuthStatus grok_before = grok_auth_status(panel.connections);
  bool arrived = false;
  while (true) {
    auto got = panel.connection_results.receiver.try_recv();
    if (!got.has_message()) break;
    arrived = true;
    ConnectionSnapshot snap = std::move(*got.value);
    panel.gh_installed = snap.gh_installed;
    panel.gh_account = snap.gh_account;
    panel.gh_checked = true;
    panel.gh_checked_at = gui.now();
    if (panel.gh_account) panel.gh_login_waiting = false;
    panel.connected_model_cache.reset();
    panel.connections = std::move(snap);
    panel.connections_checking = false;
  }
  if (!arrived) return false;
  // The chip and the next run follow what is connected now, not only once
  // the model menu is opened: with Grok signed out and one local account,
  // a prompt would otherwise go to Grok and the chip would name it.
  (void)move_off_disconnected_provider(panel, model_connections(panel));
  // Phones hear of the Grok sign-in after a sign-in result, and whenever a
  // check finds it changed (found, lapsed, renewed), so a phone already
  // paired offers to sign in again once the stored sign-in has expired.
  const remote_event::ProviderAuthStatus grok_now = grok_auth_status(panel.connections);
  std::optional<SignInFollowup> followup = std::exchange(panel.signin_followup, std::nullopt);
  if ((grok_now != grok_before || (followup && followup->broadcast_grok)) && panel.phone_events) {
    broadcast_phone_event(*panel.phone_events, RemoteEvent(grok_now));
  }
  // What a sign-in result left waiting for fresh sign-in state.
  if (followup && followup->refresh_grok && grok_now.connected) refresh_grok_models(panel, gui);
  if (std::exchange(panel.connections_recheck, false)) start_connection_check(panel);
  return true;
}

void refresh_grok_models(AgentPanel& panel, const PanelGui& gui) {
  (void)gui;
  if (panel.grok_refreshing) return;
  if (!panel.connections || !panel.connections->grok_signed_in) return;
  panel.grok_refreshing = true;
  panel.grok_status = "Refreshing Grok models\xE2\x80\xA6";
  AgentRuntime& runtime = ensure_agent_runtime(panel);
  auto sender = panel.grok_model_results.sender;
  const bool spawned = runtime.spawn([&runtime, sender](std::stop_token) mutable {
    Result<GrokAuth> auth = current_grok_auth();
    if (!auth) {
      (void)sender.send(GrokModelResult{{}, "Grok model refresh: missing bearer token"});
      runtime.request_repaint();
      return;
    }
    const bool started =
        grok_model_refresh_task(runtime, *auth, [sender, &runtime](ModelListRefresh r) mutable {
          (void)sender.send(GrokModelResult{std::move(r.models), std::move(r.error)});
          runtime.request_repaint();
        });
    if (!started) (void)sender.send(GrokModelResult{{}, "Grok model refresh: the runtime has stopped"});
  });
  if (!spawned) panel.grok_refreshing = false;
}

void refresh_copilot_models(AgentPanel& panel, const PanelGui& gui) {
  (void)gui;
  if (panel.copilot_refreshing) return;
  panel.copilot_refreshing = true;
  panel.copilot_status = "Refreshing Copilot models\xE2\x80\xA6";
  AgentRuntime& runtime = ensure_agent_runtime(panel);
  auto sender = panel.copilot_model_results.sender;
  const bool started = copilot_model_refresh_task(runtime, panel.copilot_client,
                                                  [sender, &runtime](CopilotModelRefresh r) mutable {
                                                    CopilotModelResult result;
                                                    if (r) {
                                                      result.models = std::move(*r);
                                                    } else {
                                                      result.error = r.error().text();
                                                    }
                                                    (void)sender.send(std::move(result));
                                                    runtime.request_repaint();
                                                  });
  if (!started) panel.copilot_refreshing = false;
}

bool drain_model_refresh_results(AgentPanel& panel) {
  bool any = false;
  while (true) {
    auto got = panel.grok_model_results.receiver.try_recv();
    if (!got.has_message()) break;
    any = true;
    GrokModelResult r = std::move(*got.value);
    panel.grok_refreshing = false;
    panel.grok_models_fetched = true;
    if (!r.models.empty()) {
      panel.grok_models = r.models;
      panel.grok_status = fmt::format("{} {} from account", r.models.size(), r.models.size() == 1 ? "model" : "models");
      // The cache file is written by a job; a failed write is ignored.
      if (auto path = grok_models_cache_path()) {
        ensure_agent_runtime(panel).spawn([path = *path, models = std::move(r.models)](std::stop_token) {
          (void)write_grok_model_cache(path, models);
        });
      }
    } else {
      panel.grok_status = r.error.value_or("No models returned \xE2\x80\x94 using offline list");
    }
  }
  while (true) {
    auto got = panel.copilot_model_results.receiver.try_recv();
    if (!got.has_message()) break;
    any = true;
    CopilotModelResult r = std::move(*got.value);
    panel.copilot_refreshing = false;
    if (r.error) {
      panel.copilot_status = *r.error;
    } else if (!r.models.empty()) {
      panel.copilot_status = fmt::format("{} Copilot {} available", r.models.size(),
                                        r.models.size() == 1 ? "model" : "models");
      panel.copilot_models = std::move(r.models);
      bool listed = false;
      for (const CopilotModel& m : panel.copilot_models) listed = listed || m.id == panel.copilot_model;
      if (!listed) {
        panel.copilot_model = panel.copilot_models.front().id;
        ensure_agent_runtime(panel).spawn(
            [model = panel.copilot_model](std::stop_token) { save_copilot_model(model); });
      }
    } else {
      panel.copilot_status = "No Copilot models returned";
    }
  }
  return any;
}

bool drain_signin_results(AgentPanel& panel, const PanelGui& gui) {
  (void)gui;
  bool any = false;
  while (true) {
    auto got = panel.signin_results.receiver.try_recv();
    if (!got.has_message()) break;
    any = true;
    SignInResult r = std::move(*got.value);
    panel.signin_running = false;
    const std::uint8_t provider = std::exchange(panel.signin_provider, std::uint8_t{255});
    SignInFollowup followup;
    followup.broadcast_grok = provider == 0;
    if (r.error) {
      panel.signin_status = "Sign-in failed: " + *r.error;
    } else {
      followup.refresh_grok = true;
      panel.signin_status = "Signed in as " + r.name.value_or("");
    }
    // Whether the sign-in took is read by the next check, off this thread.
    if (panel.signin_followup) {
      followup.broadcast_grok = followup.broadcast_grok || panel.signin_followup->broadcast_grok;
      followup.refresh_grok = followup.refresh_grok || panel.signin_followup->refresh_grok;
    }
    panel.signin_followup = followup;
  }
  if (any) {
    panel.connected_model_cache.reset();
    start_connection_check(panel);
  }
  return any;
}

bool has_connected_model(AgentPanel& panel) {
  if (panel.connected_model_cache) return *panel.connected_model_cache;
  if (!panel.gh_checked && !panel.connections_checking) refresh_gh_cli_status(panel);
  bool connected = false;
  if (panel.connections) {
    const ConnectionSnapshot& c = *panel.connections;
    connected = c.grok_signed_in || c.codex_signed_in || c.gh_account.has_value();
    for (const AccountReadiness& a : c.accounts) connected = connected || (a.ready && a.account.enabled);
  }
  panel.connected_model_cache = connected;
  return connected;
}

}  // namespace mossvane
