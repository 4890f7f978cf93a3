// Points the per-user folders at a fresh temporary home for one test: HOME,
// XDG_CONFIG_HOME and XDG_DATA_HOME are set (and restored afterwards), the secret store's
// configuration folder follows them, and an in-memory credential store is
// installed. For tests only; one sandbox at a time per process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "secrets/secrets.hpp"
#include "temp_dir.hpp"

namespace mossvane::testing {

class ConfigSandbox {
 public:
  ConfigSandbox() {
    save_env("HOME", home_);
    save_env("XDG_CONFIG_HOME", xdg_);
    save_env("XDG_DATA_HOME", data_);
    ::setenv("XDG_DATA_HOME", (tmp_.path() / "data").c_str(), 1);
    ::setenv("HOME", (tmp_.path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp_.path() / "xdg").c_str(), 1);
    set_secrets_config_dir_source([dir = config_dir()] { return std::optional<std::filesystem::path>(dir); });
    store_ = std::make_shared<InMemoryCredentialStore>();
    set_credential_store(store_);
  }
  ~ConfigSandbox() {
    restore_env("HOME", home_);
    restore_env("XDG_CONFIG_HOME", xdg_);
    restore_env("XDG_DATA_HOME", data_);
    set_secrets_config_dir_source({});
    set_credential_store(nullptr);
  }
  ConfigSandbox(const ConfigSandbox&) = delete;
  ConfigSandbox& operator=(const ConfigSandbox&) = delete;

  // <XDG_CONFIG_HOME>/mossvane (not created).
  std::filesystem::path config_dir() const { return tmp_.path() / "xdg" / "mossvane"; }
  std::filesystem::path xdg_config_home() const { return tmp_.path() / "xdg"; }
  std::filesystem::path file(const std::string& name) const { return config_dir() / name; }
  InMemoryCredentialStore& store() const { return *store_; }
  const TempDir& tmp() const { return tmp_; }

 private:
  static void save_env(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore_env(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      ::setenv(name, slot->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  TempDir tmp_;
  std::optional<std::string> home_;
  std::optional<std::string> xdg_;
  std::optional<std::string> data_;
  std::shared_ptr<InMemoryCredentialStore> store_;
};

}  // namespace mossvane::testing
