#include "accounts/oauth_settings.hpp"

#include <mutex>

namespace mossvane {

namespace {

std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}

OAuthSettings& settings_slot() {
  static OAuthSettings s = default_oauth_settings();
  return s;
}

}  // namespace

OAuthSettings default_oauth_settings() { return OAuthSettings{}; }

OAuthSettings oauth_settings() {
  std::lock_guard lock(settings_mutex());
  return settings_slot();
}

void set_oauth_settings(OAuthSettings settings) {
  std::lock_guard lock(settings_mutex());
  settings_slot() = std::move(settings);
}

}  // namespace mossvane
