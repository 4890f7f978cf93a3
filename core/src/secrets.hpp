// The secret store: API keys, tokens and MCP secrets kept under a name.
// Secrets live in the system credential store (libsecret, service
// "dev.Mossvane") and, where that store refuses or is unavailable, in the
// masked secrets file "account-secrets.enc" in the configuration folder.
// Reads look in the file first, then the credential store (copying entries
// found under the legacy service forward).
//
// Threads: any worker thread; never the interface thread (the credential
// store talks D-Bus and may wait up to its deadline). Failures come back as
// values: a missing secret is std::nullopt, a failed write is an Error whose
// message is the text to show.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace mossvane {

// Reads the secret stored under `name`: secrets file first, then the
// credential store. nullopt when it is nowhere.
std::optional<std::string> read_secret(const std::string& name);

// Stores a secret: credential store first; when that fails, the secrets file.
// The error text is in Error::message.
Status write_secret(const std::string& name, const std::string& value);

// Stores a secret in the credential store only and removes any copy of it
// from the secrets file.
Status write_secret_to_keyring(const std::string& name, const std::string& value);

// Stores a secret in the secrets file only.
Status write_secret_to_file(const std::string& name, const std::string& value);

// Drops `name` from the secrets file (nothing when it is not there).
void remove_secret_from_file(const std::string& name);

// Deletes `name` everywhere: the credential store (both services) and the file.
void delete_secret(const std::string& name);

// Where the secrets file lives; nullopt when no configuration folder is known.
std::optional<std::filesystem::path> secrets_file_path();

// The credential store seam: libsecret in production, an in-memory fake in
// tests. Implementations must be safe to call from several threads.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<std::string> get(const std::string& service, const std::string& account) = 0;
  virtual Status set(const std::string& service, const std::string& account, const std::string& value) = 0;
  virtual Status remove(const std::string& service, const std::string& account) = 0;
};

// Installs the process-wide credential store (tests install the fake).
// Passing nullptr restores the libsecret store.
void set_credential_store(std::shared_ptr<CredentialStore>);

// A credential store that keeps everything in memory for the life of the
// object: what tests of every module install.
std::shared_ptr<CredentialStore> make_in_memory_credential_store();

}  // namespace mossvane
