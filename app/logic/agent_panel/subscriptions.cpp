/*
 * Turns sign-in and sign-out requests into background work, and the panel's state into the status
 * that menus show. An action sets the panel's message and flags at once on the calling thread,
 * then hands slow work to the agent runtime or a panel job. A browser sign-in reports back through
 * the signin_results channel, while a sign-out job returns a closure that is later applied to the
 * panel. Building the status can itself start a gh check, which is how a GitHub sign-in or
 * sign-out gets noticed once gh_checked is cleared.
 */
#include "agent_panel/subscriptions.hpp"

#include <fmt/format.h>

#include <cstring>

#include "accounts/auth.hpp"
#include "accounts/browser_sign_in.hpp"
#include "accounts/oauth.hpp"
#include "agent_panel/connections.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/run_settings.hpp"
#include "git/github.hpp"
#include "providers/provider_choice.hpp"
#include "remote/publisher.hpp"

namespace mossvane {

namespace {

constexpr const char* kGithubHost = "github.com";

// Both browser providers share one slot. signin_running is set before the job is spawned, so a
// second request of either kind only changes the message and starts no flow.
void start_browser_sign_in(AgentPanel& panel, SubscriptionProvider provider, const PanelGui& gui) {
  const bool grok = provider == SubscriptionProvider::Grok;
  if (panel.signin_running) {
    panel.signin_status = grok ? "Grok sign-in is already in progress."
                               : "Another subscription sign-in is already in progress.";
    gui.request_repaint();
    return;
  }
  panel.signin_running = true;
  panel.signin_provider = static_cast<std::uint8_t>(provider);
  panel.signin_status =
      grok ? "Opening browser\xE2\x80\xA6" : "Opening browser for ChatGPT sign-in\xE2\x80\xA6";
  AgentRuntime& runtime = ensure_agent_runtime(panel);
  // The job works on copies of the flow, sender and waker and leaves the panel alone, because it
  // runs off the interface thread. A sign_in_flow set on the panel replaces the real browser flow.
  const bool started =
      runtime.spawn([&runtime, provider, flow = panel.sign_in_flow, sender = panel.signin_results.sender,
                     waker = gui.waker](std::stop_token) mutable {
        SignInOutcome outcome;
        if (flow) {
          outcome = flow(provider);
        } else {
          BrowserSignInEnv env;
          env.runtime = &runtime;
          outcome = provider == SubscriptionProvider::Grok ? run_grok_browser_sign_in(env)
                                                           : run_codex_browser_sign_in(env);
        }
        SignInResult result;
        // The outcome's text is the account name on success and the reason on failure, so just one
        // of the two result fields is filled.
        if (outcome.ok) {
          result.name = std::move(outcome.text);
        } else {
          result.error = std::move(outcome.text);
        }
        (void)sender.send(std::move(result));
        // Waking comes after the send, so the frame it causes can find the result already queued.
        if (waker) waker->request_repaint();
      });
  // Without a job no result will arrive to end the sign-in, so the slot is freed here. Otherwise
  // later attempts would be refused as still in progress.
  if (!started) {
    panel.signin_running = false;
    panel.signin_provider = 255;
    panel.signin_status = "Sign-in failed: the program is closing";
  }
}

// Runs `forget` on a job; the check that follows sees the sign-in gone. A
// sign-in the secret store still holds afterwards replaces the sign-out's
// message: the provider would otherwise read as signed out while its token
// stays on this computer.
void sign_out_on_job(AgentPanel& panel, const PanelGui& gui, std::string provider,
                     std::function<Status()> forget) {
  (void)post_panel_job(
      panel, gui, [provider = std::move(provider), forget = std::move(forget)]() -> PanelUpdate {
        std::optional<std::string> kept;
        if (Status forgotten = forget(); !forgotten) {
          kept = fmt::format(
              "Signed out, but the {} sign-in could not be removed from this computer's secret store: {}",
              provider, forgotten.error().text());
        }
        // The caller has already set its signed-out message, so this closure replaces it only on
        // failure. The connections are checked again in both cases, since the snapshot may predate
        // the sign-out.
        return [kept = std::move(kept)](AgentPanel& p, const PanelGui&) {
          if (kept) p.signin_status = *kept;
          connections_changed(p);
        };
      });
}

// The panel falls back to the built-in models at once, without waiting for the job. The active
// provider stays as it is, unlike in sign_out_chatgpt.
void sign_out_grok(AgentPanel& panel, const PanelGui& gui) {
  sign_out_on_job(panel, gui, "Grok", [waker = gui.waker] {
    // Taken before it is forgotten, so its token can still be revoked.
    const std::optional<GrokSession> session = current_grok_session();
    // This status alone decides the message. The revocation follows the local removal and its
    // outcome is not reported.
    Status forgotten = forget_grok_session();
    if (session) {
      NullWaker none;
      revoke_grok_token(*session, waker ? *waker : static_cast<Waker&>(none));
    }
    return forgotten;
  });
  panel.grok_models = builtin_grok_models();
  panel.grok_models_fetched = false;
  panel.grok_refreshing = false;
  panel.grok_status.reset();
  panel.signin_status = "Signed out.";
  if (panel.phone_events) {
    broadcast_phone_event(*panel.phone_events, RemoteEvent(remote_event::ProviderAuthStatus{"grok", false}));
  }
  gui.request_repaint();
}

void sign_out_chatgpt(AgentPanel& panel, const PanelGui& gui) {
  sign_out_on_job(panel, gui, "ChatGPT", [] { return forget_codex_session(); });
  panel.codex_models = chatgpt_default_models();
  panel.signin_status = "Signed out of ChatGPT.";
  // Only a panel that uses ChatGPT with no account selected needs another provider. Grok is
  // preferred: with both others signed in, Codex becomes Grok; with just gh_account set it becomes
  // Copilot; with neither it stays Codex and nothing is saved.
  if (panel.provider != SubscriptionProvider::Codex || panel.selected_account) return;
  const bool grok = panel.connections && panel.connections->grok_signed_in;
  if (grok) {
    panel.provider = SubscriptionProvider::Grok;
  } else if (panel.gh_account) {
    panel.provider = SubscriptionProvider::Copilot;
  } else {
    return;
  }
  save_choice_on_job(panel, "active-provider", [p = panel.provider] { save_active_provider(p); });
}

void sign_out_github(AgentPanel& panel, const PanelGui& gui) {
  (void)post_panel_job(panel, gui, [gh = panel.gh_cli]() -> PanelUpdate {
    std::string message;
    GhResult<std::string> out = run_gh({"auth", "logout", "--hostname", kGithubHost}, ".", gh);
    if (out) {
      message = "Signed out of GitHub.";
    } else {
      const GhError& e = out.error();
      switch (e.kind) {
        case GhError::Kind::Failed:
          message = "gh logout: " + e.stderr_text;
          break;
        case GhError::Kind::NotInstalled:
          message = std::string("gh logout: ") + std::strerror(ENOENT);
          break;
        default:
          message = "gh logout: " + (e.system_error.empty() ? e.description : e.system_error);
          break;
      }
    }
    return [message = std::move(message)](AgentPanel& p, const PanelGui&) {
      p.signin_status = message;
      // Clearing this lets the next status build ask gh again instead of relying on the old
      // answer.
      p.gh_checked = false;
      connections_changed(p);
    };
  });
}

}  // namespace

SubscriptionStatus connected_subscriptions(AgentPanel& panel, const PanelGui& gui) {
  if (!panel.gh_checked && !panel.connections_checking) refresh_gh_cli_status(panel);
  (void)recheck_gh_login(panel, gui);
  SubscriptionStatus status;
  if (panel.connections) {
    const ConnectionSnapshot& c = *panel.connections;
    if (c.grok_signed_in) {
      // An empty optional means signed out, so a session without a known account name gets a
      // placeholder text.
      status.grok = c.grok_account.value_or("Signed in");
      status.grok_expired = c.grok_expired;
    }
    if (c.codex_signed_in) status.codex = c.codex_account.value_or("Signed in");
  }
  status.copilot = panel.gh_account;
  status.gh_available = panel.gh_installed;
  // A running browser sign-in takes precedence over an awaited GitHub login, which in turn stops
  // showing once gh_account is known.
  if (panel.signin_running) {
    switch (panel.signin_provider) {
      case static_cast<std::uint8_t>(SubscriptionProvider::Grok):
        status.signing_in = "grok";
        break;
      case static_cast<std::uint8_t>(SubscriptionProvider::Codex):
        status.signing_in = "codex";
        break;
      default:
        break;
    }
  } else if (panel.gh_login_waiting && !panel.gh_account) {
    status.signing_in = "copilot";
  }
  status.message = panel.signin_status;
  return status;
}

void run_provider_auth_action(AgentPanel& panel, ProviderAuthAction action, const PanelGui& gui) {
  // Cleared ahead of the switch, so each action drops it, even None.
  panel.connected_model_cache.reset();
  switch (action) {
    case ProviderAuthAction::None:
      return;
    case ProviderAuthAction::SignInGrok:
      start_browser_sign_in(panel, SubscriptionProvider::Grok, gui);
      return;
    case ProviderAuthAction::SignInChatGpt:
      start_browser_sign_in(panel, SubscriptionProvider::Codex, gui);
      return;
    case ProviderAuthAction::SignOutGrok:
      sign_out_grok(panel, gui);
      return;
    case ProviderAuthAction::SignOutChatGpt:
      sign_out_chatgpt(panel, gui);
      return;
    case ProviderAuthAction::SignInCopilot:
      panel.terminal_command = kGhLoginTerminalCommand;
      panel.signin_status =
          "Complete GitHub sign-in in the embedded terminal \xE2\x80\x94 this updates on its own.";
      // An earlier gh answer would hide the new login, so it is discarded, and the waiting flag
      // makes the status read "copilot" until an account appears.
      panel.gh_checked = false;
      panel.gh_login_waiting = true;
      return;
    case ProviderAuthAction::SignOutCopilot:
      sign_out_github(panel, gui);
      return;
  }
}

}  // namespace mossvane
