/*
 * Signs a user in through the browser with the OAuth authorization-code flow and PKCE, once for
 * xAI and once for ChatGPT. Each attempt binds a loopback port, opens the authorization page,
 * waits for the redirect, exchanges the code for tokens and saves the session, and the first step
 * that fails ends it with a text to show. The run functions return the outcome, the wrappers
 * around them pass it to the reply, and the start functions do the same inside a runtime task.
 */
#include "accounts/browser_sign_in.hpp"

#include <fmt/format.h>

#include "accounts/auth.hpp"
#include "accounts/oauth.hpp"
#include "accounts/oauth_settings.hpp"
#include "accounts/provider_text.hpp"
#include "base/utf8.hpp"
#include "net/http_client.hpp"

namespace mossvane {

namespace {

// Waits for the redirect on the runtime's blocking pool (so a task thread is
// never parked in the accept loop), or here without a runtime.
Result<std::string> wait_for_callback(const BrowserSignInEnv& env, LoopbackListener listener,
                                      const std::string& state, const CallbackPages& pages, bool log) {
  if (env.runtime == nullptr)
    return await_loopback_callback(std::move(listener), state, pages, log, env.wait);
  // Copied because env is const. A stop token the caller supplied is kept; only one that can never
  // be triggered is replaced by the runtime's, so the wait can still be ended.
  CallbackWaitOptions wait = env.wait;
  if (!wait.stop.stop_possible()) wait.stop = env.runtime->stop_token();
  // The listener moves into the job, and the lambda is mutable so that it can be moved on from
  // there. The pages are held by reference, which relies on the join below keeping this call alive
  // while the job runs. The job's own stop token is ignored; stopping goes through wait.stop.
  auto job = env.runtime->spawn_blocking(
      [listener = std::move(listener), state, &pages, log, wait](std::stop_token) mutable {
        return await_loopback_callback(std::move(listener), state, pages, log, wait);
      });
  if (!job.valid()) return fail_text("job cancelled");
  // Two results are nested here: the outer one says whether the job ran to its end, the inner one
  // is the callback's own code or error.
  auto joined = job.join();
  if (!joined) return std::move(joined).error();  // the job panicked or was dropped
  return std::move(joined).value();
}

}  // namespace

// The order of steps matters: the port is bound before the URL is built, because the redirect
// address contains it, and before the browser opens, so that a quick redirect finds someone
// listening. The call blocks until the redirect arrives or the wait ends.
SignInOutcome run_grok_browser_sign_in(const BrowserSignInEnv& env) {
  const OAuthSettings settings = oauth_settings();
  // Checked first, so that a missing setting costs no network request and reserves no port.
  if (settings.xai_client_id.empty()) {
    return SignInOutcome::failure("Grok sign-in is not set up: no xAI OAuth client id is configured.");
  }
  auto client = HttpClient::create(oauth_http_options());
  if (!client) return SignInOutcome::failure(client.error().text());
  const XaiOAuthEndpoints endpoints = discover_xai_endpoints(*client);
  // The challenge and the state travel in the browser URL, while the verifier stays here until the
  // token exchange.
  const PkceValues pkce = make_pkce_values();

  auto listener = LoopbackListener::bind(settings.xai_callback_port);
  if (!listener) {
    oauth_debug_log("could not reserve registered callback port");
    return SignInOutcome::failure(fmt::format(
        "Could not reserve Grok's sign-in callback port {}: {}. Close any running Grok Build sign-in, "
        "then retry.",
        settings.xai_callback_port, listener.error().text()));
  }
  // Kept in one string because the token request has to repeat the redirect address of the
  // authorization request exactly, or the server rejects the code.
  const std::string redirect_uri = fmt::format("http://127.0.0.1:{}/callback", listener->port());
  oauth_debug_log("started browser sign-in using registered loopback callback");

  auto url = append_query_params(endpoints.authorization, {{"client_id", settings.xai_client_id},
                                                           {"response_type", "code"},
                                                           {"redirect_uri", redirect_uri},
                                                           {"scope", std::string(kXaiScope)},
                                                           {"state", pkce.state},
                                                           {"code_challenge", pkce.challenge},
                                                           {"code_challenge_method", "S256"}});
  if (!url) return SignInOutcome::failure(url.error().text());
  if (auto opened = env.open_url(*url); !opened) {
    oauth_debug_log("could not open browser");
    return SignInOutcome::failure("Could not open browser: " + opened.error().text());
  }
  oauth_debug_log("opened browser and waiting for callback");

  // The listener is moved away here and must not be used afterwards. The state goes along so that
  // the redirect can be matched to this attempt.
  auto code = wait_for_callback(env, std::move(listener).value(), pkce.state, xai_callback_pages(), true);
  if (!code) return SignInOutcome::failure(code.error().text());

  HttpRequest exchange = HttpRequest::post(endpoints.token);
  // The server hashes the verifier and compares it with the challenge sent earlier, so a code is
  // of no use without the values made for this attempt.
  exchange.form({{"grant_type", "authorization_code"},
                 {"code", *code},
                 {"redirect_uri", redirect_uri},
                 {"client_id", settings.xai_client_id},
                 {"code_verifier", pkce.verifier}});
  auto resp = client->send(exchange);
  if (!resp) return SignInOutcome::failure(resp.error().text());
  // send fails only when no reply came back; a reply with an error status is a result too and has
  // to be tested separately, before its body is parsed as tokens.
  if (!resp->is_success()) {
    oauth_debug_log(fmt::format("token exchange failed with HTTP {}", resp->status));
    return SignInOutcome::failure(fmt::format("Token exchange failed: HTTP {}", resp->status));
  }
  oauth_debug_log("token exchange succeeded");
  auto tokens = parse_token_response(resp->body);
  if (!tokens) return SignInOutcome::failure(tokens.error().text());

  // The profile only adds name, email and ids. There is no failure branch, because a session
  // without these claims is still complete enough to save.
  const Json claims = fetch_grok_userinfo(*client, endpoints, tokens->access_token);
  oauth_debug_log("sign-in completed and session is ready to save");
  const GrokSession session = grok_session_from_tokens(*tokens, claims);
  // The save fills the cache before it writes, so after a failure here the session can still serve
  // runs in this process although the outcome says it failed.
  if (auto saved = save_grok_session(session); !saved) return SignInOutcome::failure(saved.error().text());
  // Reads storage again and compares tokens, which catches another session written over this one
  // since the save.
  auto confirmed = confirm_saved_grok_session(tokens->access_token);
  if (!confirmed) return SignInOutcome::failure(confirmed.error().text());
  // The first text present is shown: the email, else the name, else "signed in". Without an email,
  // a name of "Ann Lee" is what the user sees.
  return SignInOutcome::success(confirmed->email.value_or(confirmed->name.value_or("signed in")));
}

// Follows the xAI path with three steps fewer: both endpoints are built from the configured base
// URL instead of being discovered, account details come from the ID token instead of a profile
// request, and the save's own read-back is the only confirmation.
SignInOutcome run_codex_browser_sign_in(const BrowserSignInEnv& env) {
  const OAuthSettings settings = oauth_settings();
  if (settings.chatgpt_client_id.empty()) {
    return SignInOutcome::failure("ChatGPT sign-in is not set up: no ChatGPT OAuth client id is configured.");
  }
  auto client = HttpClient::create(oauth_http_options());
  if (!client) return SignInOutcome::failure(client.error().text());
  const PkceValues pkce = make_pkce_values();

  auto listener = LoopbackListener::bind(settings.chatgpt_callback_port);
  if (!listener) {
    return SignInOutcome::failure(
        fmt::format("Could not bind localhost:{} for sign-in ({}). Is Codex/another sign-in already running?",
                    settings.chatgpt_callback_port, listener.error().text()));
  }
  // Host name and path differ from the xAI redirect, so the two strings cannot be shared. This
  // one, too, is sent twice and has to be the same both times.
  const std::string redirect_uri = fmt::format("http://localhost:{}/auth/callback", listener->port());
  // Paths starting with a slash are appended below; a base that kept its own trailing slash would
  // give "//oauth/token".
  const std::string base(provider_text::trim_trailing_slashes(settings.chatgpt_auth_base_url));

  auto url = append_query_params(base + "/oauth/authorize", {{"response_type", "code"},
                                                             {"client_id", settings.chatgpt_client_id},
                                                             {"redirect_uri", redirect_uri},
                                                             {"scope", std::string(kChatGptScope)},
                                                             {"code_challenge", pkce.challenge},
                                                             {"code_challenge_method", "S256"},
                                                             {"id_token_add_organizations", "true"},
                                                             {"state", pkce.state},
                                                             {"originator", "codex_cli_rs"}});
  if (!url) return SignInOutcome::failure(url.error().text());
  if (auto opened = env.open_url(*url); !opened) {
    return SignInOutcome::failure("Could not open browser: " + opened.error().text());
  }

  auto code =
      wait_for_callback(env, std::move(listener).value(), pkce.state, chatgpt_callback_pages(), false);
  if (!code) return SignInOutcome::failure(code.error().text());

  HttpRequest exchange = HttpRequest::post(base + "/oauth/token");
  exchange.form({{"grant_type", "authorization_code"},
                 {"code", *code},
                 {"redirect_uri", redirect_uri},
                 {"client_id", settings.chatgpt_client_id},
                 {"code_verifier", pkce.verifier}});
  auto resp = client->send(exchange);
  if (!resp) return SignInOutcome::failure(resp.error().text());
  if (!resp->is_success()) {
    // The body may hold any bytes, so it is made valid UTF-8 before it is cut and put into a
    // message. The limit of 200 keeps a whole error page out of the text.
    const std::string body = utf8_sanitize(resp->body);
    return SignInOutcome::failure(
        fmt::format("Token exchange failed: HTTP {} {}", resp->status, utf8_cut(body, 200)));
  }
  auto tokens = parse_token_response(resp->body);
  if (!tokens) return SignInOutcome::failure(tokens.error().text());
  const CodexSession session = codex_session_from_tokens(*tokens);
  if (auto saved = save_codex_session(session); !saved) return SignInOutcome::failure(saved.error().text());
  // Falls back from the email to the plan and then to the fixed name, since an ID token that is
  // missing or unreadable leaves both claims absent.
  return SignInOutcome::success(session.email.value_or(session.plan.value_or("ChatGPT")));
}

namespace {

// The outcome is delivered exactly once, even when something unexpected
// escapes the attempt.
template <class Run>
void deliver_guarded(const SignInReply& reply, Run run) {
  // Declared outside the try block so that all three paths meet at the single delivery below. That
  // delivery is outside as well: if it threw, no handler here would deliver a second time.
  SignInOutcome outcome;
  try {
    outcome = run();
  } catch (const std::exception& e) {
    outcome = SignInOutcome::failure(std::string("Sign-in failed: ") + e.what());
  } catch (...) {
    outcome = SignInOutcome::failure("Sign-in failed.");
  }
  reply.deliver(std::move(outcome));
}

}  // namespace

// Runs the whole attempt on the calling thread and returns only after the outcome was delivered.
void grok_browser_sign_in(const SignInReply& reply, const BrowserSignInEnv& env) {
  deliver_guarded(reply, [&] { return run_grok_browser_sign_in(env); });
}

void codex_browser_sign_in(const SignInReply& reply, const BrowserSignInEnv& env) {
  deliver_guarded(reply, [&] { return run_codex_browser_sign_in(env); });
}

// The returned flag is the runtime's answer to the spawn, not the result of the sign-in, which
// arrives later through the reply. The task holds the runtime by reference, so the runtime has to
// outlive it.
bool start_grok_browser_sign_in(AgentRuntime& runtime, SignInReply reply, UrlOpener open_url) {
  return runtime.spawn([&runtime, reply = std::move(reply), open_url = std::move(open_url)](std::stop_token) {
    BrowserSignInEnv env;
    env.open_url = open_url;
    // Setting the runtime is what sends the wait for the redirect to the blocking pool; left null,
    // the accept loop would run on this task's thread.
    env.runtime = &runtime;
    grok_browser_sign_in(reply, env);
  });
}

// Same contract as the xAI starter: true means the attempt was queued, and success or failure
// comes through the reply.
bool start_codex_browser_sign_in(AgentRuntime& runtime, SignInReply reply, UrlOpener open_url) {
  return runtime.spawn([&runtime, reply = std::move(reply), open_url = std::move(open_url)](std::stop_token) {
    BrowserSignInEnv env;
    // Copied, not moved: the lambda is not mutable, so its captures are const.
    env.open_url = open_url;
    env.runtime = &runtime;
    codex_browser_sign_in(reply, env);
  });
}

}  // namespace mossvane
