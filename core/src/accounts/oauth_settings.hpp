// Where the subscription sign-ins talk to: the authorization servers' base
// addresses, the application's public OAuth client ids at xAI and ChatGPT,
// and the loopback ports registered for the browser callbacks. They are
// settings rather than constants so a deployment (and a test, pointing them
// at 127.0.0.1) can change them without a rebuild.
//
// Threads: any; reads return a snapshot copy, `set_oauth_settings` swaps the
// whole record under a lock. Nothing here fails.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings.hpp"

namespace mossvane {

struct OAuthSettings {
  // Scheme and host of xAI's authorization server, no path; the endpoints
  // and the discovery document hang below it.
  std::string xai_auth_base_url = std::string(kDefaultXaiAuthBaseUrl);
  // The public client id registered for this application at xAI (a UUID).
  // Empty until one is configured: the sign-ins then refuse to start.
  std::string xai_client_id;
  // ChatGPT's authorization server; "/oauth/authorize" and "/oauth/token"
  // are joined to it.
  std::string chatgpt_auth_base_url = std::string(kDefaultChatgptAuthBaseUrl);
  // The public client id registered for this application at ChatGPT.
  // Empty until one is configured, like the xAI one.
  std::string chatgpt_client_id;
  // Loopback ports of the browser callbacks (0 picks a free port; tests only,
  // since the real servers accept only the registered redirect addresses).
  std::uint16_t xai_callback_port = kDefaultXaiCallbackPort;
  std::uint16_t chatgpt_callback_port = kDefaultChatgptCallbackPort;

  bool operator==(const OAuthSettings&) const = default;
};

// The values the settings record holds (its "oauth_*" keys).
OAuthSettings oauth_settings_from(const Settings& settings);

// The built-in values.
OAuthSettings default_oauth_settings();

// The values in force now.
OAuthSettings oauth_settings();
void set_oauth_settings(OAuthSettings settings);

}  // namespace mossvane
