// A fake authorization server on the loopback interface that plays xAI and
// ChatGPT for tests: the discovery document, the authorize page (which
// redirects the "browser" back to the loopback callback with a code), the
// token endpoint (authorization code with a PKCE S256 check, refresh, device
// code polls), userinfo, revocation and device authorization. `browser()` is
// a URL opener that behaves like a browser on another thread: it follows the
// authorize address and the redirect to the callback, and keeps the page it
// was shown. While the object lives, the OAuth settings point at it (client
// ids set, callback ports 0); the previous settings come back afterwards.
//
// Threads: handlers run on the server's connection threads; every setter
// and reader takes the object's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/oauth_loopback.hpp"
#include "accounts/oauth_settings.hpp"
#include "base/json.hpp"
#include "loopback_http_server.hpp"

namespace mossvane::testing {

inline constexpr const char* kFakeXaiClientId = "0b5bd3b8-7f0e-4d6a-9a77-9a2f8c5e1d42";
inline constexpr const char* kFakeChatGptClientId = "app_fake_chatgpt_client_0001";

class FakeOAuthServer {
 public:
  FakeOAuthServer();
  ~FakeOAuthServer();
  FakeOAuthServer(const FakeOAuthServer&) = delete;
  FakeOAuthServer& operator=(const FakeOAuthServer&) = delete;

  LoopbackHttpServer& http() { return http_; }
  std::string base_url() const { return http_.base_url(); }

  // What the authorize page does with the browser.
  enum class AuthorizeMode {
    kApprove,    // redirect with a code and the state
    kDeny,       // redirect with error=access_denied and the state
    kWrongState  // redirect with a code and another state
  };
  void set_authorize_mode(AuthorizeMode mode);

  // Serve the discovery document (endpoints under "/disco/..." so a test
  // can tell them from the built-in ones). Off: 404.
  void set_discovery(bool on);

  // The JSON the token endpoint answers a successful grant with (any grant).
  void set_token_reply(Json reply);
  // Answer every grant with this status and body instead.
  void fail_token_requests(int status, std::string body);
  // Wait this long before answering a grant.
  void set_token_delay(std::chrono::milliseconds delay);
  void set_userinfo(int status, Json claims);

  // Device authorization: the reply of the device endpoint, and the answers
  // of the token polls in order (once used up, polls get the token reply).
  void set_device_reply(int status, Json reply);
  void enqueue_device_poll(ScriptedResponse response);

  // A URL opener acting as the operator's browser.
  UrlOpener browser();
  // Waits for the browser threads; the pages they were shown, in order.
  std::vector<std::string> browser_pages();
  std::size_t browser_opens() const { return opens_.load(); }

  // Counters and records.
  std::size_t token_requests(std::string_view grant_type) const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const { return http_.requests_to(path); }
  // The code challenge and method the authorize page last received.
  std::string last_challenge() const;

 private:
  ScriptedResponse authorize(const RecordedRequest& r);
  ScriptedResponse token(const RecordedRequest& r);
  ScriptedResponse device(const RecordedRequest& r);

  LoopbackHttpServer http_;
  OAuthSettings previous_;

  mutable std::mutex mu_;
  AuthorizeMode mode_ = AuthorizeMode::kApprove;
  bool discovery_ = false;
  Json token_reply_;
  std::optional<std::pair<int, std::string>> token_failure_;
  std::chrono::milliseconds token_delay_{0};
  int userinfo_status_ = 200;
  Json userinfo_;
  int device_status_ = 200;
  Json device_reply_;
  std::deque<ScriptedResponse> device_polls_;
  // code -> (challenge, redirect_uri)
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> codes_;
  std::string last_challenge_;
  std::vector<std::thread> browsers_;
  std::vector<std::string> pages_;
  std::atomic<std::size_t> opens_{0};
  std::atomic<int> next_code_{1};
};

}  // namespace mossvane::testing
