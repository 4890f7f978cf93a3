// Corpus fingerprints, their stamps, and the process-wide cache of built
// recall indexes.
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "base/ascii.hpp"
#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "brain/bundle.hpp"
#include "brain/index.hpp"
#include "memory/artifacts.hpp"
#include "memory/brain_file.hpp"
#include "memory/lifecycle.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"
#include "store/brain_lock_held.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

// ---- stamps --------------------------------------------------------------------

std::optional<RecallCorpusStamp> parse_recall_stamp(std::string_view text) {
  // Reads a stamp written either as an array of five numbers in the order of kKeys or as an object
  // with those names. Anything malformed gives no stamp, which makes stamp_matches fail and the
  // caller hash the store again. For example, [1,77,2048,1700000000,5] means version 1, hash 77, a
  // length of 2048 and a change time of 1700000000 s and 5 ns.
  auto node = brain_file::parse(text);
  if (!node) return std::nullopt;
  static constexpr const char* kKeys[] = {"version", "structuralHash", "fileLen", "fileMtimeSecs",
                                          "fileMtimeNanos"};
  // The largest value allowed per slot, in the order of kKeys. The limits for the first and last
  // make the casts to 32 bits below lossless.
  static constexpr std::uint64_t kMax[] = {0xFF, ~0ull, ~0ull, ~0ull, 0xFFFFFFFFull};
  std::array<std::optional<std::uint64_t>, 5> values;
  auto read = [&](std::size_t slot, const record::Node& value) {
    auto number = record::read_unsigned(value, kMax[slot], "u64");
    if (!number) return false;
    values[slot] = *number;
    return true;
  };
  if (node->is_array()) {
    if (node->items.size() != 5) return std::nullopt;
    for (std::size_t k = 0; k < 5; ++k) {
      if (!read(k, node->items[k])) return std::nullopt;
    }
  } else if (node->is_object()) {
    for (const auto& [name, name_pos, value] : node->members) {
      const auto* at =
          std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return name == k; });
      // Unknown names are skipped, so extra members do not spoil a stamp.
      if (at == std::end(kKeys)) continue;
      const std::size_t slot = static_cast<std::size_t>(at - std::begin(kKeys));
      // A slot that is already filled means a repeated name, which rejects the whole stamp.
      if (values[slot] || !read(slot, value)) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // Needed for the object form, where a name may be missing. The array form has filled all five
  // slots by now.
  if (!std::all_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }))
    return std::nullopt;
  RecallCorpusStamp stamp;
  stamp.version = static_cast<std::uint32_t>(*values[0]);
  stamp.structural_hash = *values[1];
  stamp.file_len = *values[2];
  stamp.file_mtime_secs = *values[3];
  stamp.file_mtime_nanos = static_cast<std::uint32_t>(*values[4]);
  return stamp;
}

namespace {

std::optional<std::string> read_plain(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool stamp_matches(const fs::path& stamp_path, const std::optional<SizedFileStamp>& stat,
                   std::uint64_t& structural_hash) {
  // The hash is written only on success, so callers may use it only when this returns true.
  if (!stat) return false;
  const std::optional<std::string> text = read_plain(stamp_path);
  if (!text) return false;
  const std::optional<RecallCorpusStamp> stamp = parse_recall_stamp(*text);
  // The stamp counts only while length and both parts of the change time equal those of the store
  // file. The stored hash then stands in for reading the store.
  if (!stamp || stamp->version != kCorpusStampVersion || stamp->file_len != stat->len ||
      stamp->file_mtime_secs != stat->mtime_secs || stamp->file_mtime_nanos != stat->mtime_nanos)
    return false;
  structural_hash = stamp->structural_hash;
  return true;
}

}  // namespace

std::uint64_t memory_store_fingerprint(const fs::path& root) {
  // The quick way trusts a matching stamp. Otherwise the records are loaded and hashed, and a new
  // stamp is written so that the next call is quick again.
  std::uint64_t trusted = 0;
  if (stamp_matches(recall_stamp_path(root), probe_file_stamp(brain_memories_path(root)), trusted))
    return trusted;
  // Held while reading and stamping, so that no writer using this lock can replace the store
  // between the two steps.
  auto guard = brain_write_lock(root);
  // Failures give 0 instead of an error, and the corpus fingerprint is then computed with that 0.
  if (!guard.ok()) return 0;
  auto records = load_project_memories(root);
  if (!records) return 0;
  write_recall_stamp(root, *records);
  return memory_structural_hash(*records);
}

std::uint64_t artifact_store_fingerprint(const fs::path& root) {
  // Works like memory_store_fingerprint, with the artifact list as the store.
  std::uint64_t trusted = 0;
  if (stamp_matches(artifact_stamp_path(root), probe_artifacts_file_stamp(root), trusted)) return trusted;
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return 0;
  auto text = read_text_with_retry(artifacts_path(root));
  if (!text) return 0;
  auto store = parse_artifact_store(*text);
  if (!store) return 0;
  write_artifact_stamp(root, store->artifacts);
  return artifact_structural_hash(store->artifacts);
}

// ---- the corpus fingerprint ----------------------------------------------------

namespace {

// Which file a path names and which version of it: equal identities mean
// the same bytes (a store is replaced by renaming a new file over it, which
// changes the inode and the change time).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_secs = 0;
  std::int64_t mtime_nanos = 0;
  std::int64_t ctime_secs = 0;
  std::int64_t ctime_nanos = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> file_identity(const fs::path& path) {
  struct stat st {};
  // stat follows symbolic links, so the identity is that of the target. Anything but a regular
  // file has none and is never cached.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      st.st_mtim.tv_sec,
                      st.st_mtim.tv_nsec,
                      st.st_ctim.tv_sec,
                      st.st_ctim.tv_nsec};
}

// The records of the last few memory stores read for fingerprints, by file
// identity. Every opening of the index passes over a store's records for
// their tiers and liveness (which move with the date alone); parsing a
// store of thousands of memories each time cost most of an opening.
struct StoreRecordCache {
  struct Entry {
    fs::path path;
    FileIdentity identity;
    // Shared, so a caller can go on reading the records after the entry has been evicted.
    std::shared_ptr<const std::vector<MemoryRecord>> records;
  };
  static constexpr std::size_t kEntries = 4;
  std::mutex mutex;
  std::vector<Entry> entries;  // least recently used first
};

StoreRecordCache& store_record_cache() {
  static StoreRecordCache* cache = new StoreRecordCache();  // lives for the whole process
  return *cache;
}

// `load_project_memories_or_empty` of a root, through the cache while the
// store file keeps its identity.
std::shared_ptr<const std::vector<MemoryRecord>> project_memories_for_fingerprint(const fs::path& root) {
  const fs::path path = brain_memories_path(root);
  // Taken before the file is read, so that a replacement during the read shows up as a different
  // identity afterwards.
  const std::optional<FileIdentity> before = file_identity(path);
  StoreRecordCache& cache = store_record_cache();
  if (before) {
    std::lock_guard lock(cache.mutex);
    auto hit = std::find_if(
        cache.entries.begin(), cache.entries.end(),
        [&](const StoreRecordCache::Entry& e) { return e.path == path && e.identity == *before; });
    if (hit != cache.entries.end()) {
      // Moved to the back, since eviction takes the front.
      StoreRecordCache::Entry entry = std::move(*hit);
      cache.entries.erase(hit);
      cache.entries.push_back(std::move(entry));
      return cache.entries.back().records;
    }
  }
  // Loaded without holding the mutex, so a large store does not block openings of other roots. Two
  // threads may both load the same store, and the later one replaces the entry.
  auto records = std::make_shared<const std::vector<MemoryRecord>>(load_project_memories_or_empty(root));
  // Kept only when the file did not move while it was read (a missing
  // store, read through its legacy name, is never kept).
  if (before && file_identity(path) == before) {
    std::lock_guard lock(cache.mutex);
    // Removes the older version of this path, so a store takes up at most one of the four places.
    std::erase_if(cache.entries, [&](const StoreRecordCache::Entry& e) { return e.path == path; });
    if (cache.entries.size() >= StoreRecordCache::kEntries) cache.entries.erase(cache.entries.begin());
    cache.entries.push_back({path, *before, records});
  }
  return records;
}

}  // namespace

void fingerprint_memory_scope(HashStream& hash, const fs::path& root, MemoryStoreScope scope,
                              std::chrono::system_clock::time_point now) {
  // This part covers what is stored. Tier and liveness depend on now as well, so they are hashed
  // separately below, and a memory that expires changes the fingerprint although its file did not.
  hash.u64(memory_store_fingerprint(root));
  const std::shared_ptr<const std::vector<MemoryRecord>> records = project_memories_for_fingerprint(root);
  for (const MemoryRecord& record : *records) {
    hash.text(to_string(memory_lifecycle_tier(record, now)));
    hash.byte(memory_is_live(record, scope, now) ? 1 : 0);
  }
}

void fingerprint_json_value(HashStream& hash, const Json& value) {
  // Each value is preceded by a number for its type, so that false and null, or 1 and "1", feed
  // different data. Null, discarded and binary values all count as 0.
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      hash.u64(0);
      return;
    case Json::value_t::boolean:
      hash.u64(1);
      hash.byte(value.get<bool>() ? 1 : 0);
      return;
    case Json::value_t::number_integer:
      hash.u64(2);
      // The cast keeps non-negative numbers unchanged, so 5 hashes the same whether it was parsed
      // as signed or unsigned.
      hash.u64(static_cast<std::uint64_t>(value.get<std::int64_t>()));
      return;
    case Json::value_t::number_unsigned:
      hash.u64(2);
      hash.u64(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float: {
      double d = value.get<double>();
      // The comparison is true for -0.0 too, and the assignment then replaces its bits with those
      // of positive zero.
      if (d == 0.0) d = 0.0;  // negative zero counts as zero
      std::uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      hash.u64(2);
      hash.u64(bits);
      return;
    }
    case Json::value_t::string:
      hash.u64(3);
      hash.text(value.get_ref<const std::string&>());
      return;
    case Json::value_t::array:
      hash.u64(4);
      // The length keeps nesting apart: [[1],2] starts with 4, 2, 4, 1, while [[1,2]] starts with
      // 4, 1, 4, 2.
      hash.u64(value.size());
      for (const Json& element : value) fingerprint_json_value(hash, element);
      return;
    case Json::value_t::object: {
      hash.u64(5);
      hash.u64(value.size());
      std::vector<std::pair<std::string_view, const Json*>> members;
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
      // Sorting by name makes the result independent of member order. Names within an object are
      // unique, so the pointers never decide the order. The views refer to the object's own names,
      // so nothing is copied.
      std::sort(members.begin(), members.end());
      for (const auto& [key, member] : members) {
        hash.text(key);
        fingerprint_json_value(hash, *member);
      }
      return;
    }
    case Json::value_t::binary:
      hash.u64(0);
      return;
  }
}

namespace {

void optional_env(HashStream& hash, const char* name) {
  const char* raw = std::getenv(name);
  // A value that is not valid UTF-8 counts as unset. The leading 0 or 1 keeps unset apart from
  // set.
  if (raw == nullptr || !utf8_is_valid(raw)) {
    hash.u64(0);
  } else {
    hash.u64(1);
    hash.text(raw);
  }
}

}  // namespace

std::uint64_t recall_corpus_fingerprint(const fs::path& root) {
  // The clock is read once, so all scopes are judged at the same moment.
  return recall_corpus_fingerprint(root, std::chrono::system_clock::now());
}

std::uint64_t recall_corpus_fingerprint(const fs::path& root, std::chrono::system_clock::time_point now) {
  // Both the inputs and their order make up the fingerprint. Whatever a build reads has to be fed
  // in here, or open_brain_index would go on returning an index built from old data.
  HashStream hash;
  fingerprint_memory_scope(hash, root, MemoryStoreScope::Project, now);
  if (const std::optional<fs::path> global = global_brain_root())
    fingerprint_memory_scope(hash, *global, MemoryStoreScope::Global, now);

  // Team memories have no stamp, so their fields are hashed directly on each call, in the order in
  // which they are loaded.
  for (const MemoryRecord& r : load_memory_record_dir_or_empty(root / kTeamBrainDirName)) {
    hash.text(r.id);
    hash.text(r.text);
    hash.text(to_string(r.kind));
    hash.text_list(r.tags);
    hash.text(r.summary);
    hash.text_list(r.related_files);
    hash.text_list(r.related_pages);
    hash.text(to_string(memory_lifecycle_tier(r, now)));
    hash.byte(memory_is_live(r, MemoryStoreScope::Team, now) ? 1 : 0);
    hash.text(r.updated_at);
    hash.byte(static_cast<std::uint8_t>(r.status));
    hash.text(r.valid_from);
    hash.optional_text(r.invalidated_at);
    // Three states stay distinct: absent feeds 0, false feeds 1 and 0, true feeds 1 and 1.
    if (r.is_private) {
      hash.u64(1);
      hash.byte(*r.is_private ? 1 : 0);
    } else {
      hash.u64(0);
    }
    if (r.scope) {
      hash.u64(1);
      fingerprint_json_value(hash, *r.scope);
    } else {
      hash.u64(0);
    }
    hash.byte(r.salience.value_or(0));
  }

  hash.u64(artifact_store_fingerprint(root));
  // The hash above covers only the artifact list. The bodies are read each time, so that editing
  // one changes the fingerprint, and a body that cannot be read counts as absent.
  for (const Artifact& artifact : load_artifacts(root)) {
    auto body = read_artifact_body(root, artifact.slug);
    hash.optional_text(body ? std::optional<std::string>(std::move(*body)) : std::nullopt);
  }

  if (const std::optional<EmbeddingProvider> provider = load_embedding_provider()) {
    hash.optional_text(embedding_provider_fingerprint(*provider));
  } else {
    hash.u64(0);
  }
  // The whole file is hashed, so rewriting a single learned vector leads to a new index.
  if (const std::optional<std::string> learned = read_plain(learned_embeddings_path(root))) {
    hash.u64(1);
    hash.u64(learned->size());
    for (char c : *learned) hash.byte(static_cast<std::uint8_t>(c));
  } else {
    hash.u64(0);
  }
  for (const char* name : {"MOSSVANE_FORCE_DETERMINISTIC_RECALL", "MOSSVANE_LEARNED_LO",
                           "MOSSVANE_LEARNED_HI", "MOSSVANE_MMR_LAMBDA", "MOSSVANE_LTR_WEIGHTS"})
    optional_env(hash, name);
  return hash.finish();
}

// ---- opening -------------------------------------------------------------------

bool recall_learned_mode(const fs::path& root) {
  // Decides whether a build should try learned vectors. True is no promise: the built index still
  // falls back if a document lacks a usable vector.
  if (const char* force = std::getenv("MOSSVANE_FORCE_DETERMINISTIC_RECALL")) {
    const std::string_view value(force);
    // Only "1" and "true", in any letter case, force the deterministic mode. "0" or "yes" has no
    // effect.
    if (value == "1" || ascii_iequal(value, "true")) return false;
  }
  auto text = read_text_with_retry(learned_embeddings_path(root));
  if (!text) return false;
  const std::optional<EmbeddingCacheMap> learned = parse_embedding_cache(*text);
  if (!learned || learned->empty()) return false;
  // Learned document vectors are of use only if the query can be embedded too, which takes a
  // provider.
  return load_embedding_provider().has_value();
}

namespace {

constexpr std::size_t kIndexCacheEntries = 4;

struct IndexCacheEntry {
  fs::path root;
  std::shared_ptr<const RecallIndex> index;
  std::uint64_t fingerprint = 0;
};

struct IndexCache {
  std::mutex mutex;
  // Signalled whenever a pair leaves building, whether its build succeeded or failed.
  std::condition_variable build_ended;
  std::vector<IndexCacheEntry> entries;  // least recently used first
  // Root and fingerprint of each build under way. An opener that finds its own pair here waits
  // instead of building the same index twice.
  std::vector<std::pair<fs::path, std::uint64_t>> building;
  std::function<RecallIndex(const fs::path&, bool)> builder;  // tests only
  std::uint64_t builds = 0;
};

IndexCache& index_cache() {
  static IndexCache* cache = new IndexCache();  // lives for the whole process
  return *cache;
}

}  // namespace

std::shared_ptr<const RecallIndex> open_brain_index(const fs::path& root) {
  // A build waits for nothing but the files; a thread holding a brain write
  // lock could still wait here for another opener that waits for that lock
  // in its fingerprint.
  assert(!this_thread_holds_brain_write_lock());
  // Computed before the cache mutex is taken, because it reads files and may wait for a brain
  // write lock.
  const std::uint64_t fingerprint = recall_corpus_fingerprint(root);
  IndexCache& cache = index_cache();
  std::function<RecallIndex(const fs::path&, bool)> builder;
  {
    std::unique_lock lock(cache.mutex);
    // Every finished build wakes all waiters, so each must look again: its index may be there, its
    // build may still be running, or it may have failed and left the work to the first waiter to
    // get here.
    while (true) {
      auto hit = std::find_if(cache.entries.begin(), cache.entries.end(), [&](const IndexCacheEntry& e) {
        return e.root == root && e.fingerprint == fingerprint;
      });
      if (hit != cache.entries.end()) {
        IndexCacheEntry entry = std::move(*hit);
        cache.entries.erase(hit);
        cache.entries.push_back(std::move(entry));
        return cache.entries.back().index;
      }
      const auto in_progress =
          std::find(cache.building.begin(), cache.building.end(), std::pair{root, fingerprint});
      if (in_progress == cache.building.end()) break;
      cache.build_ended.wait(lock);
    }
    // Claimed under the same lock as the search above, so two openers can never claim the same
    // pair.
    cache.building.emplace_back(root, fingerprint);
    ++cache.builds;
    // Copied so that the build can run without the mutex, even if a test changes the builder
    // meanwhile.
    builder = cache.builder;
  }

  std::shared_ptr<const RecallIndex> built;
  bool failed = false;
  // No exception may escape, because the pair would then stay in building and its waiters would
  // never wake to a free slot.
  try {
    const bool learned = recall_learned_mode(root);
    built = std::make_shared<const RecallIndex>(builder ? builder(root, learned)
                                                        : build_brain_index(root, learned));
  } catch (const std::exception& e) {
    logf(LogPrefix::Mossvane, "recall index build failed for {}: {}", root.string(), e.what());
    failed = true;
  } catch (...) {
    logf(LogPrefix::Mossvane, "recall index build failed for {}", root.string());
    failed = true;
  }

  // Held until the function returns. Waiters woken by notify_all therefore cannot look before the
  // new entry is in place.
  std::lock_guard lock(cache.mutex);
  std::erase(cache.building, std::pair{root, fingerprint});
  cache.build_ended.notify_all();
  if (failed) {
    // The waiters find no entry and build themselves; this opening gets an
    // empty index rather than none.
    auto empty = std::make_shared<RecallIndex>();
    empty->root = root;
    finish_recall_index(*empty);
    // The empty index is not cached, so the next opening tries to build again.
    return empty;
  }
  // Looked up once more so that the list never holds the same root and fingerprint twice.
  auto hit = std::find_if(cache.entries.begin(), cache.entries.end(), [&](const IndexCacheEntry& e) {
    return e.root == root && e.fingerprint == fingerprint;
  });
  if (hit != cache.entries.end()) {
    IndexCacheEntry entry = std::move(*hit);
    cache.entries.erase(hit);
    cache.entries.push_back(std::move(entry));
    return cache.entries.back().index;
  }
  // Measured before the push: with four entries the list grows to five, then loses its front.
  // Older fingerprints of the same root are not removed at once but leave in the same way.
  const bool full = cache.entries.size() >= kIndexCacheEntries;
  cache.entries.push_back({root, built, fingerprint});
  if (full) cache.entries.erase(cache.entries.begin());
  return built;
}

void set_recall_index_builder_for_testing(std::function<RecallIndex(const fs::path&, bool)> builder) {
  std::lock_guard lock(index_cache().mutex);
  // An empty function brings back build_brain_index. Builds already running keep the copy they
  // took.
  index_cache().builder = std::move(builder);
}

std::uint64_t recall_index_builds_for_testing() {
  std::lock_guard lock(index_cache().mutex);
  // Counts builds when they start, so failed ones are included and cache hits are not.
  return index_cache().builds;
}

}  // namespace mossvane
