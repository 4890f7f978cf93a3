/*
 * Keeps a JSON list of records that tie a kind and a workspace to one SHA-256, and answers whether
 * a given hash matches. Lookups and changes alike load the file afresh under one mutex, and a
 * change rewrites the list whole. A list that cannot be read counts as empty for lookups, and the
 * next recording moves it aside before writing.
 */
#include "store/trust_store.hpp"

#include <mutex>
#include <system_error>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/time.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace {

// Never freed, so the mutex stays usable while static objects are destroyed at exit. It orders
// threads of this process only.
std::mutex& trust_mutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}

struct Loaded {
  Json records = Json::array();
  bool unreadable = false;  // present but not a record list
};

bool valid_record(const Json& r) {
  return r.is_object() && r.contains("kind") && r["kind"].is_string() && r.contains("workspace") &&
         r["workspace"].is_string() && r.contains("sha256") && r["sha256"].is_string();
}

Loaded load(const std::filesystem::path& file) {
  Loaded out;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return out;
  auto text = read_text_with_retry(file);
  if (!text) {
    out.unreadable = true;
    return out;
  }
  auto doc = parse_json(*text);
  if (!doc || !doc->is_object() || !doc->contains("records") || !(*doc)["records"].is_array()) {
    out.unreadable = true;
    return out;
  }
  for (const auto& r : (*doc)["records"]) {
    // One bad record discards those already read as well; a partly read list would otherwise be
    // saved back without the rest.
    if (!valid_record(r)) {
      out.unreadable = true;
      out.records = Json::array();
      return out;
    }
    out.records.push_back(r);
  }
  return out;
}

Status save(const std::filesystem::path& file, const Json& records, bool unreadable) {
  // The old file is moved away first, and if that fails nothing is written, so its content is not
  // overwritten.
  if (unreadable) {
    auto bad = set_aside_as_bad(file);
    if (!bad) return bad.error();
    logf(LogPrefix::Mossvane, "trust records in {} could not be read; kept as {}", file.string(),
         bad->string());
  }
  Json doc = Json::object();
  doc["version"] = 1;
  doc["records"] = records;
  AtomicWriteOptions options;
  options.create_parents = true;
  options.private_file = true;
  options.fsync = true;
  return write_file_atomic_with(file, dump_json(doc, 2) + "\n", options);
}

Result<std::filesystem::path> trust_file() {
  auto path = config_file_path(kTrustFileName);
  if (!path) return make_error(std::errc::no_such_file_or_directory, kNoConfigDirMessage);
  return *path;
}

}  // namespace

// canonical resolves links and "..", so two paths to one folder give one key. It needs the folder
// to exist; otherwise the path is only made absolute and tidied as text.
std::string trust_workspace_key(const std::filesystem::path& workspace) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(workspace, ec);
  if (!ec) return canonical.string();
  auto absolute = std::filesystem::absolute(workspace, ec);
  return (ec ? workspace : absolute).lexically_normal().string();
}

bool is_trusted(std::string_view kind, const std::filesystem::path& workspace, std::string_view sha256_hex) {
  if (sha256_hex.empty()) return false;
  auto file = trust_file();
  if (!file) return false;
  const std::string key = trust_workspace_key(workspace);
  std::lock_guard lock(trust_mutex());
  const Loaded loaded = load(*file);
  for (const auto& r : loaded.records) {
    // The first match decides, since record_trust keeps one record for a kind and workspace. A
    // hash that differs from the recorded one gives false.
    if (r["kind"] == kind && r["workspace"] == key) return r["sha256"] == sha256_hex;
  }
  return false;
}

Status record_trust(std::string_view kind, const std::filesystem::path& workspace,
                    std::string_view sha256_hex) {
  auto file = trust_file();
  if (!file) return file.error();
  const std::string key = trust_workspace_key(workspace);
  // The lock spans load and save; otherwise two threads could both load the list and the later
  // save would drop the other's record.
  std::lock_guard lock(trust_mutex());
  Loaded loaded = load(*file);
  Json records = Json::array();
  for (const auto& r : loaded.records) {
    if (!(r["kind"] == kind && r["workspace"] == key)) records.push_back(r);
  }
  Json record = Json::object();
  record["kind"] = std::string(kind);
  record["workspace"] = key;
  record["sha256"] = std::string(sha256_hex);
  record["trusted_at"] = now_rfc3339();
  records.push_back(std::move(record));
  return save(*file, records, loaded.unreadable);
}

Status revoke_trust(std::string_view kind, const std::filesystem::path& workspace) {
  auto file = trust_file();
  if (!file) return file.error();
  const std::string key = trust_workspace_key(workspace);
  std::lock_guard lock(trust_mutex());
  Loaded loaded = load(*file);
  Json records = Json::array();
  bool removed = false;
  for (const auto& r : loaded.records) {
    if (r["kind"] == kind && r["workspace"] == key) {
      removed = true;
    } else {
      records.push_back(r);
    }
  }
  // An unreadable file holds no record to remove; leave it for the next writer.
  if (!removed) return ok();
  // A record was removed, so the file was readable and there is nothing to set aside.
  return save(*file, records, false);
}

}  // namespace mossvane
