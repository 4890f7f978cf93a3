/*
 * Plays both authorization servers on one loopback HTTP server and points the OAuth settings at
 * it. In a sign-in, a thread from browser() fetches the authorize address, authorize() stores a
 * new code with its challenge and redirect address, and token() later checks the exchange against
 * that entry. The handlers build their replies from fields the setters change under mu_, so a
 * setter affects the requests that come after it.
 */
#include "fake_oauth_server.hpp"

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/hash.hpp"
#include "net/http_client.hpp"

namespace mossvane::testing {

namespace {

// Returns the first value when a key is repeated. Callers add value_or(""), so a missing field and
// an empty one count the same.
std::optional<std::string> form_value(const FormFields& fields, std::string_view key) {
  for (const auto& [k, v] : fields) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// The PKCE S256 transform: base64url over the raw digest bytes, not over their hex text, so that
// the result can be compared with the challenge the client sent.
std::string s256(std::string_view verifier) {
  const auto digest = sha256(verifier);
  return base64url_encode(std::span<const std::uint8_t>(digest.data(), digest.size()));
}

}  // namespace

FakeOAuthServer::FakeOAuthServer() : previous_(oauth_settings()) {
  token_reply_ = Json{{"access_token", "access-1"},
                      {"refresh_token", "refresh-1"},
                      {"expires_in", 3600},
                      {"scope", "openid profile"}};
  userinfo_ = Json{{"sub", "user-sub-1"}, {"email", "op@example.test"}, {"name", "Op Erator"}};
  device_reply_ = Json{{"device_code", "dev-code-1"},
                       {"user_code", "ABCD-EFGH"},
                       {"verification_uri", "https://example.test/device"},
                       {"verification_uri_complete", "https://example.test/device?code=ABCD-EFGH"},
                       {"expires_in", 600},
                       {"interval", 5}};

  // Starts from a copy so that settings not named here keep their values.
  OAuthSettings s = previous_;
  s.xai_auth_base_url = http_.base_url();
  s.chatgpt_auth_base_url = http_.base_url();
  s.xai_client_id = kFakeXaiClientId;
  s.chatgpt_client_id = kFakeChatGptClientId;
  // Binding to port 0 lets the system choose a free port. The fake need not know it, because
  // authorize() takes the redirect address from the request.
  s.xai_callback_port = 0;
  s.chatgpt_callback_port = 0;
  set_oauth_settings(s);

  // The flag is read on each request, so discovery can be switched on after construction; until
  // then this answers 404.
  http_.route("GET", "/.well-known/openid-configuration", [this](const RecordedRequest&) {
    std::lock_guard lock(mu_);
    if (!discovery_) return ScriptedResponse::text(404, "not found");
    const std::string b = http_.base_url();
    return ScriptedResponse::json(200, Json{{"issuer", b},
                                            {"authorization_endpoint", b + "/disco/authorize"},
                                            {"token_endpoint", b + "/disco/token"},
                                            {"userinfo_endpoint", b + "/disco/userinfo"},
                                            {"revocation_endpoint", b + "/disco/revoke"},
                                            {"device_authorization_endpoint", b + "/disco/device"}});
  });
  for (const char* prefix : {"/oauth2", "/disco"}) {
    const std::string p = prefix;
    const std::string authorize_path = p == "/disco" ? "/disco/authorize" : "/oauth2/authorize";
    http_.route("GET", authorize_path, [this](const RecordedRequest& r) { return authorize(r); });
    http_.route("POST", p + "/token", [this](const RecordedRequest& r) { return token(r); });
    // Gives /oauth2/device/code and /disco/device; the latter must match the address in the
    // discovery document.
    http_.route("POST", p + (p == "/disco" ? "/device" : "/device/code"),
                [this](const RecordedRequest& r) { return device(r); });
    http_.route("POST", p + "/revoke", ScriptedResponse::text(200, ""));
    http_.route("GET", p + "/userinfo", [this](const RecordedRequest& r) {
      std::lock_guard lock(mu_);
      // rfind with position 0 tests only the start of the header. A missing header becomes an
      // empty string and gets 401.
      if (r.header("Authorization").value_or("").rfind("Bearer ", 0) != 0) {
        return ScriptedResponse::text(401, "no token");
      }
      return ScriptedResponse::json(userinfo_status_, userinfo_);
    });
  }
  // ChatGPT's server.
  http_.route("GET", "/oauth/authorize", [this](const RecordedRequest& r) { return authorize(r); });
  http_.route("POST", "/oauth/token", [this](const RecordedRequest& r) { return token(r); });
}

// The order matters. The browser threads use this object and may still be waiting for a page, so
// they are joined while the server runs. The server is then stopped explicitly, because http_ is
// declared before the mutex and replies its handlers use and would be destroyed after them.
FakeOAuthServer::~FakeOAuthServer() {
  browser_pages();
  http_.stop();
  set_oauth_settings(previous_);
}

void FakeOAuthServer::set_authorize_mode(AuthorizeMode mode) {
  std::lock_guard lock(mu_);
  mode_ = mode;
}

void FakeOAuthServer::set_discovery(bool on) {
  std::lock_guard lock(mu_);
  discovery_ = on;
}

void FakeOAuthServer::set_token_reply(Json reply) {
  std::lock_guard lock(mu_);
  token_reply_ = std::move(reply);
}

// Stays in force for the object's life; a later set_token_reply() does not lift it. Queued device
// polls are still answered first.
void FakeOAuthServer::fail_token_requests(int status, std::string body) {
  std::lock_guard lock(mu_);
  token_failure_ = std::make_pair(status, std::move(body));
}

void FakeOAuthServer::set_token_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  token_delay_ = delay;
}

void FakeOAuthServer::set_userinfo(int status, Json claims) {
  std::lock_guard lock(mu_);
  userinfo_status_ = status;
  userinfo_ = std::move(claims);
}

void FakeOAuthServer::set_device_reply(int status, Json reply) {
  std::lock_guard lock(mu_);
  device_status_ = status;
  device_reply_ = std::move(reply);
}

void FakeOAuthServer::enqueue_device_poll(ScriptedResponse response) {
  std::lock_guard lock(mu_);
  device_polls_.push_back(std::move(response));
}

std::string FakeOAuthServer::last_challenge() const {
  std::lock_guard lock(mu_);
  return last_challenge_;
}

// Counts requests from the server's own record, over the token paths of both providers and of
// discovery, whether or not the grant succeeded.
std::size_t FakeOAuthServer::token_requests(std::string_view grant_type) const {
  std::size_t n = 0;
  for (const char* path : {"/oauth2/token", "/disco/token", "/oauth/token"}) {
    for (const auto& r : http_.requests_to(path)) {
      if (form_value(r.form(), "grant_type").value_or("") == grant_type) ++n;
    }
  }
  return n;
}

ScriptedResponse FakeOAuthServer::authorize(const RecordedRequest& r) {
  const FormFields q = parse_form(r.query);
  const std::string redirect = form_value(q, "redirect_uri").value_or("");
  const std::string state = form_value(q, "state").value_or("");
  std::lock_guard lock(mu_);
  if (form_value(q, "code_challenge_method").value_or("") != "S256" || redirect.empty()) {
    return ScriptedResponse::text(400, "bad authorize request");
  }
  last_challenge_ = form_value(q, "code_challenge").value_or("");
  const std::string code = fmt::format("code-{}", next_code_++);
  // Stored in every mode, also when the browser is then denied. Codes run code-1, code-2 and so
  // on.
  codes_.push_back({code, {last_challenge_, redirect}});
  std::string location;
  // The state was parsed out of the query, so it is encoded again; otherwise an "&" in it would
  // end the parameter early.
  switch (mode_) {
    case AuthorizeMode::kApprove:
      location = redirect + "?code=" + code + "&state=" + form_urlencode_component(state);
      break;
    case AuthorizeMode::kDeny:
      location = redirect + "?error=access_denied&state=" + form_urlencode_component(state);
      break;
    case AuthorizeMode::kWrongState:
      location = redirect + "?code=" + code + "&state=not-the-state";
      break;
  }
  return ScriptedResponse::redirect(302, location);
}

ScriptedResponse FakeOAuthServer::token(const RecordedRequest& r) {
  const FormFields f = r.form();
  const std::string grant = form_value(f, "grant_type").value_or("");
  std::chrono::milliseconds delay;
  ScriptedResponse reply;
  {
    std::lock_guard lock(mu_);
    delay = token_delay_;
    // A queued poll answer goes out as it is, ahead of any set failure and without the token
    // delay. Once the queue is empty, a device poll falls through to the branches below.
    if (grant == "urn:ietf:params:oauth:grant-type:device_code" && !device_polls_.empty()) {
      reply = std::move(device_polls_.front());
      device_polls_.pop_front();
      return reply;
    }
    if (token_failure_) {
      reply = ScriptedResponse::text(token_failure_->first, token_failure_->second, "application/json");
    } else if (grant == "authorization_code") {
      const std::string code = form_value(f, "code").value_or("");
      const std::string verifier = form_value(f, "code_verifier").value_or("");
      bool good = false;
      for (const auto& [c, details] : codes_) {
        if (c == code) {
          // Both must hold: the verifier hashes to the challenge stored with the code, and the
          // redirect address equals the one given to the authorize page.
          good =
              details.first == s256(verifier) && details.second == form_value(f, "redirect_uri").value_or("");
        }
      }
      reply = good ? ScriptedResponse::json(200, token_reply_)
                   : ScriptedResponse::json(400, Json{{"error", "invalid_grant"}});
    } else {
      reply = ScriptedResponse::json(200, token_reply_);
    }
  }
  // The delay travels with the reply instead of being slept here under mu_, which would hold up
  // the setters and the other handlers.
  reply.head_delay = delay;
  return reply;
}

ScriptedResponse FakeOAuthServer::device(const RecordedRequest&) {
  std::lock_guard lock(mu_);
  return ScriptedResponse::json(device_status_, device_reply_);
}

UrlOpener FakeOAuthServer::browser() {
  return [this](const std::string& url) -> Status {
    ++opens_;
    std::lock_guard lock(mu_);
    // Captures the address by value, since the opener returns while the thread is still fetching.
    browsers_.emplace_back([this, url] {
      auto client = HttpClient::create();
      if (!client) return;
      // Must run without mu_: the authorize handler takes that lock to answer this very request,
      // so holding it here would deadlock.
      auto page = client->send(HttpRequest::get(url));
      std::lock_guard inner(mu_);
      // A failed fetch is kept as an "error: " entry, so a test can see why no page came.
      pages_.push_back(page ? page->body : "error: " + page.error().text());
    });
    return ok();
  };
}

// The threads are moved out under the lock but joined without it, since each needs mu_ to store
// its page. Pages stand in the order the fetches finished and are kept, so a second call returns
// them again.
std::vector<std::string> FakeOAuthServer::browser_pages() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(browsers_);
  }
  for (auto& t : threads) t.join();
  std::lock_guard lock(mu_);
  return pages_;
}

}  // namespace mossvane::testing
