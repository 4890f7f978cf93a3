// The browser sign-ins of the two subscriptions: xAI ("grok") and ChatGPT
// ("codex"). Each runs the OAuth authorization-code grant with PKCE (S256)
// and a loopback redirect: it opens the authorization page in the desktop's
// browser, waits for the redirect on the registered local port, checks the
// state, exchanges the code for tokens and stores the sign-in.
//
// Threads: a sign-in blocks its caller for as long as the operator takes in
// the browser (up to the listener's deadline): run it as a task on the agent
// runtime (`start_*` does that). The listener itself waits on the runtime's
// blocking pool.
//
// Failures: every failure becomes a failure outcome carrying the message to
// show; nothing is stored unless the whole exchange succeeded.
#pragma once

#include "accounts/oauth_loopback.hpp"
#include "accounts/runtime.hpp"

namespace mossvane {

inline constexpr std::string_view kChatGptScope =
    "openid profile email offline_access api.connectors.read api.connectors.invoke";

struct BrowserSignInEnv {
  UrlOpener open_url = desktop_url_opener();
  // The listener waits on this runtime's blocking pool; null waits on the
  // calling thread.
  AgentRuntime* runtime = nullptr;
  CallbackWaitOptions wait;
};

// One xAI browser sign-in to the end; the outcome carries the account label
// (e-mail, else name, else "signed in") or the failure message.
SignInOutcome run_grok_browser_sign_in(const BrowserSignInEnv& env);
// The same for ChatGPT (label: e-mail, else plan, else "ChatGPT").
SignInOutcome run_codex_browser_sign_in(const BrowserSignInEnv& env);

// Run one sign-in and deliver its outcome (then a repaint).
void grok_browser_sign_in(const SignInReply& reply, const BrowserSignInEnv& env);
void codex_browser_sign_in(const SignInReply& reply, const BrowserSignInEnv& env);

// Start a sign-in as a task on `runtime` (its listener on the same
// runtime's blocking pool). False when the runtime is shutting down.
bool start_grok_browser_sign_in(AgentRuntime& runtime, SignInReply reply,
                                UrlOpener open_url = desktop_url_opener());
bool start_codex_browser_sign_in(AgentRuntime& runtime, SignInReply reply,
                                 UrlOpener open_url = desktop_url_opener());

}  // namespace mossvane
