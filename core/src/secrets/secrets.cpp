#include "secrets/secrets.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace {

// ---------------------------------------------------------------------------
// Process-wide state.

// Guards every load-modify-save of the secrets file and the file lookup of
// read_secret. Never held while the credential store is asked.
std::mutex& secrets_file_mutex() {
  static std::mutex m;
  return m;
}

struct Settings {
  std::mutex mutex;
  std::string mask_key = kDefaultSecretsMaskKey;
  ConfigDirSource config_dir_source;
  std::shared_ptr<CredentialStore> store;
};

Settings& settings() {
  static Settings s;
  return s;
}

// Rust-style display text of an OS error: "<message> (os error <n>)".
std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

Error store_os_error(int err) { return errno_error(err, os_error_text(err)); }

// ---------------------------------------------------------------------------
// The secrets file.

enum class FileState { kMissing, kGood, kBad };

struct LoadedFile {
  FileState state = FileState::kMissing;
  SecretsFile entries;
};

// Reads and parses the file; caller holds the secrets-file mutex.
LoadedFile load_locked(const std::filesystem::path& path) {
  LoadedFile out;
  auto text = read_text_with_retry(path);
  if (!text) {
    out.state = text.error().code == std::error_code(ENOENT, std::system_category()) ? FileState::kMissing
                                                                                     : FileState::kBad;
    return out;
  }
  out.state = FileState::kBad;
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_object()) return out;
  SecretsFile entries;
  for (const auto& [key, value] : parsed->items()) {
    if (!value.is_string()) return out;
    entries[key] = value.get<std::string>();
  }
  out.state = FileState::kGood;
  out.entries = std::move(entries);
  return out;
}

// Makes the folder (and missing parents) with mode 0700 and keeps the
// secrets folder itself private even when someone created it more open.
Status ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    if (dir.has_parent_path() && dir.parent_path() != dir) {
      if (auto st = ensure_private_dir(dir.parent_path()); !st) return st;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return store_os_error(errno);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return store_os_error(errno);
  if (!S_ISDIR(st.st_mode)) return store_os_error(ENOTDIR);
  return ok();
}

Status tighten_dir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return store_os_error(errno);
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
    if (::chmod(dir.c_str(), 0700) != 0) return store_os_error(errno);
  }
  return ok();
}

// Replaces the file through a private (0600) temporary sibling, flushed
// before the rename, so readers see the old or the new file, never half of
// one, and a crash cannot leave an empty secrets file.
Status write_private_atomic(const std::filesystem::path& path, const std::string& bytes) {
  AtomicWriteOptions options;
  options.private_file = true;
  options.fsync = true;
  auto st = write_file_atomic_with(path, bytes, options);
  if (!st && st.error().code.category() == std::system_category())
    return store_os_error(st.error().code.value());
  return st;
}

std::string serialise(const SecretsFile& entries) {
  Json obj = Json::object();
  for (const auto& [name, stored] : entries) obj[name] = stored;  // std::map: ascending byte order
  return dump_json(obj, 2);
}

// Caller holds the secrets-file mutex; `state` is what the load before the
// change found.
Status save_locked(const SecretsFile& entries, FileState state) {
  const auto path = secrets_file_path();
  if (!path) return fail_text(kNoConfigDirMessage);
  const auto dir = path->parent_path();
  if (auto st = ensure_private_dir(dir); !st) return st;
  if (auto st = tighten_dir(dir); !st) return st;
  if (state == FileState::kBad) {
    if (auto aside = set_aside_as_bad(*path); !aside) return aside.error();
  }
  return write_private_atomic(*path, serialise(entries));
}

LoadedFile load_current() {
  const auto path = secrets_file_path();
  if (!path) return {};
  return load_locked(*path);
}

std::optional<std::string> decode_stored(const std::string& name, const std::string& stored) {
  auto bytes = base64_decode(stored);
  if (!bytes) return std::nullopt;
  std::string plain = mask_secret(name, std::string(bytes->begin(), bytes->end()));
  if (!utf8_is_valid(plain)) return std::nullopt;
  return plain;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings and seams.

void set_secrets_mask_key(std::string key) {
  std::lock_guard lock(settings().mutex);
  settings().mask_key = std::move(key);
}

std::string secrets_mask_key() {
  std::lock_guard lock(settings().mutex);
  return settings().mask_key;
}

void set_secrets_config_dir_source(ConfigDirSource source) {
  std::lock_guard lock(settings().mutex);
  settings().config_dir_source = std::move(source);
}

std::optional<std::filesystem::path> secrets_config_dir() {
  ConfigDirSource source;
  {
    std::lock_guard lock(settings().mutex);
    source = settings().config_dir_source;
  }
  return source ? source() : app_config_dir();
}

std::optional<std::filesystem::path> secrets_file_path() {
  auto dir = secrets_config_dir();
  if (!dir) return std::nullopt;
  return *dir / kSecretsFileName;
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(settings().mutex);
  settings().store = std::move(store);
}

std::shared_ptr<CredentialStore> credential_store() {
  std::lock_guard lock(settings().mutex);
  if (!settings().store) settings().store = make_libsecret_credential_store();
  return settings().store;
}

// ---------------------------------------------------------------------------
// Masking.

std::string secret_keystream(const std::string& name, std::size_t length) {
  const std::string key = secrets_mask_key();
  std::string out;
  out.reserve(length + 32);
  for (std::uint64_t block = 0; out.size() < length; ++block) {
    std::string input = key + "|" + name + "|";
    for (int i = 0; i < 8; ++i) input += static_cast<char>(static_cast<unsigned char>(block >> (8 * i)));
    const Sha256Digest digest = sha256(input);
    out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  out.resize(length);
  return out;
}

std::string mask_secret(const std::string& name, const std::string& bytes) {
  std::string stream = secret_keystream(name, bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) stream[i] = char(stream[i] ^ bytes[i]);
  return stream;
}

// ---------------------------------------------------------------------------
// The file.

SecretsFile load_secrets_file() {
  std::lock_guard lock(secrets_file_mutex());
  return load_current().entries;
}

Status save_secrets_file(const SecretsFile& entries) {
  std::lock_guard lock(secrets_file_mutex());
  return save_locked(entries, load_current().state);
}

Status write_secret_to_file(const std::string& name, const std::string& value) {
  std::lock_guard lock(secrets_file_mutex());
  LoadedFile file = load_current();
  file.entries[name] = base64_encode(mask_secret(name, value));
  return save_locked(file.entries, file.state);
}

Status remove_secret_from_file(const std::string& name) {
  std::lock_guard lock(secrets_file_mutex());
  LoadedFile file = load_current();
  if (file.entries.erase(name) == 0) return ok();
  return save_locked(file.entries, file.state);
}

// ---------------------------------------------------------------------------
// Reads and writes across both stores.

std::optional<std::string> read_secret(const std::string& name) {
  {
    std::lock_guard lock(secrets_file_mutex());
    const LoadedFile file = load_current();
    if (auto it = file.entries.find(name); it != file.entries.end()) {
      if (auto plain = decode_stored(name, it->second)) return plain;
    }
  }
  auto store = credential_store();
  if (auto value = store->get(kSecretService, name)) return value;
  if (auto value = store->get(kLegacySecretService, name)) {
    (void)store->set(kSecretService, name, *value);
    return value;
  }
  return std::nullopt;
}

Status write_secret_to_keyring(const std::string& name, const std::string& value) {
  auto store = credential_store();
  // The old value stays where it is until the new one is stored somewhere:
  // a store that refuses, and a file that cannot be written, must not cost
  // the operator the secret they had. (The credential store replaces an
  // entry with the same attributes in place.)
  if (store->set(kSecretService, name, value)) {
    const auto back = store->get(kSecretService, name);
    // A copy left in the file would shadow the new value: then the new
    // value goes to the file as well.
    if (back && *back == value && remove_secret_from_file(name)) return ok();
  }
  if (Status filed = write_secret_to_file(name, value); !filed) return filed;
  // The file now shadows the store; drop the store's stale copy so it can
  // never come back if the file is lost.
  if (const auto stale = store->get(kSecretService, name); stale && *stale != value) {
    (void)store->remove(kSecretService, name);
  }
  return ok();
}

Status write_secret(const std::string& name, const std::string& value) {
  // The file holds secrets only obfuscated, so it is the fallback of a
  // refused or missing credential store, not a second copy.
  return write_secret_to_keyring(name, value);
}

Status delete_secret(const std::string& name) {
  auto store = credential_store();
  std::optional<std::string> kept;
  for (const char* service : {kSecretService, kLegacySecretService}) {
    Status removed = store->remove(service, name);
    // A failed remove may only mean there was nothing to remove, or no
    // store at all: what counts is whether the secret is still there.
    if (!kept && store->get(service, name)) {
      kept = removed ? std::string("the credential store still holds it")
                     : "the credential store still holds it: " + removed.error().text();
    }
  }
  if (Status removed = remove_secret_from_file(name); !removed && !kept)
    kept = "the secrets file still holds it: " + removed.error().text();
  if (kept) return make_error(std::errc::io_error, *kept);
  return ok();
}

// ---------------------------------------------------------------------------
// The in-memory store.

std::optional<std::string> InMemoryCredentialStore::get(const std::string& service,
                                                        const std::string& account) {
  std::lock_guard lock(mutex_);
  ++read_count_;
  if (unavailable_) return std::nullopt;
  auto it = entries_.find({service, account});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

Status InMemoryCredentialStore::set(const std::string& service, const std::string& account,
                                    const std::string& value) {
  std::lock_guard lock(mutex_);
  ++write_count_;
  if (unavailable_) return fail_text("credential store unavailable");
  if (refuse_writes_) return fail_text("credential store refused the write");
  if (!drop_writes_) entries_[{service, account}] = value;
  return ok();
}

Status InMemoryCredentialStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return fail_text("credential store unavailable");
  if (refuse_removes_) return fail_text("credential store refused the removal");
  if (entries_.erase({service, account}) == 0) return make_error(std::errc::no_such_file_or_directory);
  return ok();
}

void InMemoryCredentialStore::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

void InMemoryCredentialStore::set_refuse_writes(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_writes_ = refuse;
}

void InMemoryCredentialStore::set_refuse_removes(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_removes_ = refuse;
}

void InMemoryCredentialStore::set_drop_writes(bool drop) {
  std::lock_guard lock(mutex_);
  drop_writes_ = drop;
}

void InMemoryCredentialStore::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::optional<std::string> InMemoryCredentialStore::peek(const std::string& service,
                                                         const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({service, account});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void InMemoryCredentialStore::put(const std::string& service, const std::string& account,
                                  const std::string& value) {
  std::lock_guard lock(mutex_);
  entries_[{service, account}] = value;
}

std::size_t InMemoryCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t InMemoryCredentialStore::write_count() const {
  std::lock_guard lock(mutex_);
  return write_count_;
}

std::size_t InMemoryCredentialStore::read_count() const {
  std::lock_guard lock(mutex_);
  return read_count_;
}

std::shared_ptr<CredentialStore> make_in_memory_credential_store() {
  return std::make_shared<InMemoryCredentialStore>();
}

}  // namespace mossvane
