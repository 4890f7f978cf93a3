// What the `Read` tool remembers and adds around the lines it shows:
// - `ReadCache`: the run's memory of which windows of which file contents
//   the model has already received, so a repeated or covered request gets a
//   short note instead of the same lines again. One per run, shared by all
//   of its tool calls, never pruned; an entry whose file changed simply
//   stops matching (its content hash differs).
// - `number_lines`: the "{:>5}\t{}" line layout every file tool shows.
// - `build_file_outline`: on the first read of a long file, its top-level
//   items and Markdown headings with their line numbers.
// - `proactive_recall_note`: on the first read of a file, up to three
//   project memories tied to the file's name.
// - `ContentHasher`: the 64-bit content hash the cache compares (SipHash-1-3,
//   zero key, over the bytes and a final 0xFF), fed in pieces so a large
//   file is never held whole.
//
// Threads: `ReadCache` may be used from any thread; its operations run on
// the table that `lock()` hands out, and the lock is held only while the
// caller holds that handle. Everything else is pure (the recall note reads
// the memory store, taking no lock).
// Failures: none; an unreadable memory store gives no note.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace mossvane {

struct ReadCacheKey {
  // The file's resolved real path (for a handle, its payload's).
  std::string path;
  // 1-based first line of the window, at least 1.
  std::uint64_t offset = 1;
  // Lines asked for, at least 1.
  std::uint64_t limit = 1;

  // offset + limit, saturating.
  std::uint64_t end() const;
  bool operator<(const ReadCacheKey& other) const {
    return std::tie(path, offset, limit) < std::tie(other.path, other.offset, other.limit);
  }
  bool operator==(const ReadCacheKey& other) const = default;
};

struct ReadCacheEntry {
  // Hash of the whole file text as read, before redaction.
  std::uint64_t content_hash = 0;
  // A `fresh: true` read of this path at this offset was already served for
  // this content.
  bool fresh_used = false;
};

// The cache's map and its operations; reached only through `ReadCache::lock`.
class ReadCacheTable {
 public:
  std::optional<ReadCacheEntry> find_exact(const ReadCacheKey& key) const;
  // An entry for the same path and hash whose span covers the key's span;
  // the one with the smallest offset (then limit) when several do.
  std::optional<ReadCacheKey> find_covering(const ReadCacheKey& key, std::uint64_t content_hash) const;
  bool has_fresh_reread(std::string_view path, std::uint64_t offset, std::uint64_t content_hash) const;
  // The greatest end among entries with this path, offset and hash.
  std::optional<std::uint64_t> furthest_end(std::string_view path, std::uint64_t offset,
                                            std::uint64_t content_hash) const;
  bool path_seen(std::string_view path) const;
  // Inserts, or overwrites the entry of an equal key.
  void record_read(const ReadCacheKey& key, std::uint64_t content_hash, bool fresh_used);
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<ReadCacheKey, ReadCacheEntry> entries_;
};

class ReadCache {
 public:
  // The table with the cache's lock held for as long as the handle lives.
  class Locked {
   public:
    ReadCacheTable* operator->() const { return table_; }
    ReadCacheTable& operator*() const { return *table_; }

   private:
    friend class ReadCache;
    Locked(std::mutex& mutex, ReadCacheTable& table) : lock_(mutex), table_(&table) {}
    std::unique_lock<std::mutex> lock_;
    ReadCacheTable* table_;
  };

  Locked lock() { return Locked(mutex_, table_); }

 private:
  std::mutex mutex_;
  ReadCacheTable table_;
};

// An empty cache for a new run.
std::shared_ptr<ReadCache> make_read_cache();

// SipHash-1-3 with the all-zero key over everything `update` was given,
// followed by one 0xFF byte.
class ContentHasher {
 public:
  ContentHasher();
  void update(std::string_view bytes);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t word);
  std::uint64_t v_[4];
  std::uint64_t total_ = 0;
  unsigned char tail_[8] = {};
  std::size_t tail_size_ = 0;
};

// The content hash of a whole text.
std::uint64_t content_hash(std::string_view text);

// The text's lines: split at '\n', one '\r' before it dropped, a final '\n'
// starting no empty line.
std::vector<std::string_view> split_text_lines(std::string_view text);

// One numbered line: the number right-aligned in 5 columns (wider numbers
// push the tab), a tab and the line.
void append_numbered_line(std::string& out, std::uint64_t number, std::string_view line);

// Lines `offset` .. `offset + limit - 1` (1-based, clipped) of `lines`, each
// numbered, joined with "\n", no final line feed.
std::string number_lines(const std::vector<std::string_view>& lines, std::uint64_t offset,
                         std::uint64_t limit);

// Collects the outline line by line, so a streamed file needs no second
// pass: lines indented by at most 4 bytes that are Markdown headings or
// begin with one of the Rust item keywords; the first 50 are listed.
class OutlineBuilder {
 public:
  void add(std::uint64_t number, std::string_view line);
  // "\n\nOutline — read a section with offset=N:\n" and the entries, plus
  // "\n  …+{n} more" when more lines qualified; empty when none did.
  std::string text() const;

 private:
  std::vector<std::string> entries_;
  std::uint64_t more_ = 0;
};

std::string build_file_outline(const std::vector<std::string_view>& lines);

// The memories tied to the file named by `path_text` (by its last segment,
// trimmed and lower-cased), read from `root`'s memory store: active, not
// events, ranked by recall count then by the newer update time, at most 3.
// None when nothing matches.
std::optional<std::string> proactive_recall_note(const std::filesystem::path& root,
                                                 std::string_view path_text);

}  // namespace mossvane
