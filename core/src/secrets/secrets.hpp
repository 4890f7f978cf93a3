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

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace mossvane {

// Service names under which the credential store keeps our entries. The
// legacy one belongs to the former product: it is read and deleted, never
// written.
inline constexpr const char* kSecretService = "dev.Mossvane";
inline constexpr const char* kLegacySecretService = "dev.Fernvale.FernvaleWorkloft";

// The secrets file in the configuration folder.
inline constexpr const char* kSecretsFileName = "account-secrets.enc";

// Reads the secret stored under `name`: secrets file first, then the
// credential store. nullopt when it is nowhere.
std::optional<std::string> read_secret(const std::string& name);

// Stores a secret: in the credential store, checked by reading it back;
// only when the store refuses or is unavailable, in the secrets file. The
// error text (from the file fallback) is in Error::message.
Status write_secret(const std::string& name, const std::string& value);

// The credential-store write with read-back check: on success any copy in
// the secrets file is removed (so the file cannot shadow the new value);
// on failure, or when that copy cannot be removed, the secret goes to the
// secrets file instead.
Status write_secret_to_keyring(const std::string& name, const std::string& value);

// Stores a secret in the secrets file only.
Status write_secret_to_file(const std::string& name, const std::string& value);

// Drops `name` from the secrets file (nothing when it is not there). An
// error when the file held it and could not be rewritten without it.
Status remove_secret_from_file(const std::string& name);

// Deletes `name` everywhere: the credential store (both services) and the
// file. An error when it can still be found in one of them afterwards.
Status delete_secret(const std::string& name);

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

// ---------------------------------------------------------------------------
// Further operations of the store.

// Name -> stored text (base64 of the masked bytes), ordered by name bytes.
using SecretsFile = std::map<std::string, std::string>;

// The secrets file's entries; a missing, unreadable or unparsable file (or
// no configuration folder) gives an empty map. Nothing is reported.
SecretsFile load_secrets_file();

// Replaces the secrets file with `entries` (atomically, mode 0600, folder
// 0700). An existing file that cannot be read or parsed is first kept as
// "account-secrets.enc.bad" so its content is never silently lost. Errors:
// "no config directory" or the system's text of the failing step.
Status save_secrets_file(const SecretsFile& entries);

// The mask keystream of `name` for `length` bytes (SHA-256 blocks keyed by
// the mask key, see set_secrets_mask_key).
std::string secret_keystream(const std::string& name, std::size_t length);

// Masks (or unmasks: the operation is its own inverse) `bytes` for `name`.
std::string mask_secret(const std::string& name, const std::string& bytes);

// The text that keys the secrets file's mask. The file is only obfuscated:
// anyone with the key reads it, which is why secrets go there only when the
// credential store is unavailable. The value is a setting; files written
// with one value read back only with the same value.
inline constexpr const char* kDefaultSecretsMaskKey = "dev.Mossvane/account-secrets/v1";
void set_secrets_mask_key(std::string key);
std::string secrets_mask_key();

// Where the configuration folder is. By default the XDG configuration
// folder of the product; tests point it at a temporary folder, or at
// nothing (nullopt) to model a machine without a home folder. Passing an
// empty function restores the default.
using ConfigDirSource = std::function<std::optional<std::filesystem::path>()>;
void set_secrets_config_dir_source(ConfigDirSource source);
std::optional<std::filesystem::path> secrets_config_dir();

// The credential store now installed (the libsecret one unless a test
// installed another).
std::shared_ptr<CredentialStore> credential_store();

// The Secret Service (libsecret) store. Every call runs libsecret's
// asynchronous API on a private main context with a cancellable that fires
// after `deadline`, so a locked keyring's unlock prompt or a stuck daemon
// can hold a worker thread at most that long. Entries carry the
// attributes "service" and "account".
inline constexpr std::chrono::milliseconds kCredentialStoreDeadline{10000};
std::shared_ptr<CredentialStore> make_libsecret_credential_store(
    std::chrono::milliseconds deadline = kCredentialStoreDeadline);

// The in-memory store, with switches that let tests model a credential
// store that is missing, refuses writes or loses what it was given.
class InMemoryCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string& service, const std::string& account) override;
  Status set(const std::string& service, const std::string& account, const std::string& value) override;
  Status remove(const std::string& service, const std::string& account) override;

  // Every call fails (reads find nothing), like a machine without D-Bus.
  void set_unavailable(bool unavailable);
  // Writes fail; reads still work.
  void set_refuse_writes(bool refuse);
  // Removes fail and keep the entry; reads still work.
  void set_refuse_removes(bool refuse);
  // Writes report success but keep nothing (a store that loses content).
  void set_drop_writes(bool drop);
  // Forgets every entry.
  void clear();
  // Direct access for checks, bypassing the switches.
  std::optional<std::string> peek(const std::string& service, const std::string& account) const;
  void put(const std::string& service, const std::string& account, const std::string& value);
  std::size_t size() const;
  // Number of set() calls that reached the store (successful or not).
  std::size_t write_count() const;
  // Number of get() calls that reached the store.
  std::size_t read_count() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  bool unavailable_ = false;
  bool refuse_writes_ = false;
  bool refuse_removes_ = false;
  bool drop_writes_ = false;
  std::size_t write_count_ = 0;
  std::size_t read_count_ = 0;
};

}  // namespace mossvane
