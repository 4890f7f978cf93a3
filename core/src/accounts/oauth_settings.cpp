/*
 * Keeps one process-wide OAuth settings record behind a mutex: `oauth_settings` hands out copies,
 * and `set_oauth_settings` replaces the whole record.
 */
#include "accounts/oauth_settings.hpp"

#include <mutex>

namespace mossvane {

namespace {

std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}

OAuthSettings& settings_slot() {
  // Holds the defaults until `set_oauth_settings` is first called.
  static OAuthSettings s = default_oauth_settings();
  return s;
}

}  // namespace

OAuthSettings default_oauth_settings() { return OAuthSettings{}; }

OAuthSettings oauth_settings_from(const Settings& s) {
  OAuthSettings o;
  o.xai_auth_base_url = s.oauth_xai_auth_base_url;
  o.xai_client_id = s.oauth_xai_client_id;
  o.chatgpt_auth_base_url = s.oauth_chatgpt_auth_base_url;
  o.chatgpt_client_id = s.oauth_chatgpt_client_id;
  o.xai_callback_port = s.oauth_xai_callback_port;
  o.chatgpt_callback_port = s.oauth_chatgpt_callback_port;
  return o;
}

OAuthSettings oauth_settings() {
  std::lock_guard lock(settings_mutex());
  // The copy is made while the lock is still held, so no caller sees a half-replaced record.
  return settings_slot();
}

void set_oauth_settings(OAuthSettings settings) {
  std::lock_guard lock(settings_mutex());
  settings_slot() = std::move(settings);
}

}  // namespace mossvane
