// The read cache, the line layout, the outline and the recall note.
#include "tools/files/read_cache.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "memory/record.hpp"
#include "memory/store.hpp"

namespace mossvane {

namespace {

// Compares against `max - b`, which cannot wrap, instead of testing the sum afterwards. For 5 and
// the maximum it returns the maximum, where plain addition would wrap to 4.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// `b` must lie between 1 and 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Each step reads words that earlier steps changed, so the order of the lines is part of the hash.
void sip_round(std::uint64_t* v) {
  v[0] += v[1];
  v[1] = rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = rotl(v[0], 32);
  v[2] += v[3];
  v[3] = rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = rotl(v[2], 32);
}

// Assembles the word from the highest byte down, so the result is the same on any host byte order
// and `p` needs no alignment.
std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
}

// Steps back to the start of the last character, decodes it and drops it if it is white space.
// When decoding fails or does not end exactly at the end of the text, trimming stops there.
std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = utf8_floor_boundary(text, text.size() - 1);
    std::size_t pos = start;
    auto c = utf8_decode_next(text, pos);
    if (!c || pos != text.size() || !is_unicode_white_space(*c)) break;
    text = text.substr(0, start);
  }
  return text;
}

const char* const kOutlinePrefixes[] = {"pub fn ", "fn ",           "pub struct ", "struct ", "pub enum ",
                                        "enum ",   "pub trait ",    "trait ",      "impl ",   "pub mod ",
                                        "mod ",    "macro_rules! ", "pub type ",   "type "};

bool is_outline_line(std::string_view t) {
  // The run of `#` must be followed by a space: `### Usage` is a heading, while `#hashtag`,
  // `#[test]` and a line of only `#` are not.
  if (!t.empty() && t.front() == '#') {
    std::size_t i = t.find_first_not_of('#');
    return i != std::string_view::npos && t[i] == ' ';
  }
  for (const char* prefix : kOutlinePrefixes) {
    if (t.substr(0, std::strlen(prefix)) == prefix) return true;
  }
  return false;
}

// The last segment of a path text (after the last '/' or '\').
std::string_view last_segment(std::string_view text) {
  std::size_t cut = text.find_last_of("/\\");
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

// Folders are ignored, so `src/App.rs` and `x\APP.RS` both give `app.rs`, and files of the same
// name in different folders share a key. A path ending in a separator gives an empty key.
std::string file_key(std::string_view path_text) {
  return memory_text::to_lower_unicode(trim_unicode(last_segment(path_text)));
}

}  // namespace

// The end is exclusive: offset 100 with limit 50 gives 150, the first line after the window.
std::uint64_t ReadCacheKey::end() const { return saturating_add(offset, limit); }

std::optional<ReadCacheEntry> ReadCacheTable::find_exact(const ReadCacheKey& key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::optional<ReadCacheKey> ReadCacheTable::find_covering(const ReadCacheKey& key,
                                                          std::uint64_t content_hash) const {
  const std::uint64_t want_end = key.end();
  // Keys sort by path, offset, then limit, so the scan starts at the path's first window and can
  // stop once an offset lies past the wanted one. A window from 1 with limit 2000 ends at 2001 and
  // covers 200 with limit 300 (end 500), but not 1900 with limit 200 (end 2100).
  for (auto it = entries_.lower_bound(ReadCacheKey{key.path, 0, 0});
       it != entries_.end() && it->first.path == key.path; ++it) {
    if (it->first.offset > key.offset) break;
    if (it->second.content_hash == content_hash && it->first.end() >= want_end) return it->first;
  }
  return std::nullopt;
}

bool ReadCacheTable::has_fresh_reread(std::string_view path, std::uint64_t offset,
                                      std::uint64_t content_hash) const {
  // Limit 0 sorts before every valid limit, so the scan meets all windows at this offset, whatever
  // their length.
  for (auto it = entries_.lower_bound(ReadCacheKey{std::string(path), offset, 0});
       it != entries_.end() && it->first.path == path && it->first.offset == offset; ++it) {
    if (it->second.content_hash == content_hash && it->second.fresh_used) return true;
  }
  return false;
}

std::optional<std::uint64_t> ReadCacheTable::furthest_end(std::string_view path, std::uint64_t offset,
                                                          std::uint64_t content_hash) const {
  std::optional<std::uint64_t> best;
  for (auto it = entries_.lower_bound(ReadCacheKey{std::string(path), offset, 0});
       it != entries_.end() && it->first.path == path && it->first.offset == offset; ++it) {
    if (it->second.content_hash != content_hash) continue;
    // Windows at offset 100 with limits 10 and 50 end at 110 and 150, so the answer is 150.
    best = std::max(best.value_or(0), it->first.end());
  }
  return best;
}

bool ReadCacheTable::path_seen(std::string_view path) const {
  auto it = entries_.lower_bound(ReadCacheKey{std::string(path), 0, 0});
  // `lower_bound` may land on the next path, such as `/w/a.rs` when asked for `/w/a.r`, so the
  // path has to be compared.
  return it != entries_.end() && it->first.path == path;
}

void ReadCacheTable::record_read(const ReadCacheKey& key, std::uint64_t content_hash, bool fresh_used) {
  // Both fields are replaced, so a plain read of the same window clears an earlier `fresh_used`.
  entries_[key] = ReadCacheEntry{content_hash, fresh_used};
}

std::shared_ptr<ReadCache> make_read_cache() { return std::make_shared<ReadCache>(); }

ContentHasher::ContentHasher()
    : v_{0x736f6d6570736575ULL, 0x646f72616e646f6dULL, 0x6c7967656e657261ULL, 0x7465646279746573ULL} {}

// The word enters `v_[3]` before the round and `v_[0]` after it; both are needed for a standard
// SipHash result.
void ContentHasher::compress(std::uint64_t word) {
  v_[3] ^= word;
  sip_round(v_);
  v_[0] ^= word;
}

// Words follow the byte stream, not the pieces: a started tail is filled first, whole words are
// then read straight from the input, and fewer than 8 bytes are kept. After a piece of 3 bytes, a
// piece of 7 completes one word with 5 and leaves 2.
void ContentHasher::update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  total_ += n;
  if (tail_size_ > 0) {
    while (n > 0 && tail_size_ < 8) {
      tail_[tail_size_++] = *p++;
      --n;
    }
    // The piece was too short to fill the word. Going on would reset `tail_size_` to 0 below and
    // lose the bytes collected so far.
    if (tail_size_ < 8) return;
    compress(load_le64(tail_));
    tail_size_ = 0;
  }
  while (n >= 8) {
    compress(load_le64(p));
    p += 8;
    n -= 8;
  }
  std::memcpy(tail_, p, n);
  tail_size_ = n;
}

std::uint64_t ContentHasher::finish() const {
  // A copy, so `finish` leaves the hasher as it was.
  ContentHasher h = *this;
  h.update(std::string_view("\xFF", 1));
  // The last word holds the byte count modulo 256 in its top byte and the 0 to 7 leftover bytes
  // below. For the text "a" the count is 2, because the 0xFF is included, and the word is
  // 0x020000000000FF61.
  std::uint64_t b = h.total_ << 56;
  for (std::size_t i = 0; i < h.tail_size_; ++i) b |= static_cast<std::uint64_t>(h.tail_[i]) << (8 * i);
  h.compress(b);
  h.v_[2] ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(h.v_);
  return h.v_[0] ^ h.v_[1] ^ h.v_[2] ^ h.v_[3];
}

std::uint64_t content_hash(std::string_view text) {
  ContentHasher hasher;
  hasher.update(text);
  return hasher.finish();
}

// The views point into `text`, which must outlive them. A last line without a line feed is taken
// as it is, so "x\r" keeps its carriage return.
std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

void append_numbered_line(std::string& out, std::uint64_t number, std::string_view line) {
  const std::string digits = std::to_string(number);
  // The check is needed because the subtraction is unsigned and would wrap for numbers of six
  // digits or more.
  if (digits.size() < 5) out.append(5 - digits.size(), ' ');
  out += digits;
  out += '\t';
  out.append(line);
}

std::string number_lines(const std::vector<std::string_view>& lines, std::uint64_t offset,
                         std::uint64_t limit) {
  std::string out;
  const std::uint64_t start = offset == 0 ? 0 : offset - 1;
  // `i - start < limit` avoids computing `start + limit`, which could wrap for a huge limit.
  // Offset 0 behaves like offset 1.
  for (std::uint64_t i = start; i < lines.size() && i - start < limit; ++i) {
    if (i > start) out += '\n';
    append_numbered_line(out, i + 1, lines[i]);
  }
  return out;
}

void OutlineBuilder::add(std::uint64_t number, std::string_view line) {
  std::string_view t = trim_unicode_start(line);
  if (line.size() - t.size() > 4) return;
  if (!is_outline_line(t)) return;
  // The cap comes after the outline test, so `more_` counts only lines that would have been
  // listed: 61 matches give 50 entries and 11 more.
  if (entries_.size() >= 50) {
    ++more_;
    return;
  }
  std::string entry = "  ";
  const std::string digits = std::to_string(number);
  if (digits.size() < 5) entry.append(5 - digits.size(), ' ');
  entry += digits;
  entry += ": ";
  // Trimming after the cut also removes white space that the cut itself leaves at the end.
  entry.append(trim_end(utf8_cut(t, 76)));
  entries_.push_back(std::move(entry));
}

std::string OutlineBuilder::text() const {
  if (entries_.empty()) return {};
  std::string out = "\n\nOutline \u2014 read a section with offset=N:\n";
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) out += '\n';
    out += entries_[i];
  }
  if (more_ > 0) out += "\n  \u2026+" + std::to_string(more_) + " more";
  return out;
}

std::string build_file_outline(const std::vector<std::string_view>& lines) {
  OutlineBuilder builder;
  for (std::size_t i = 0; i < lines.size(); ++i) builder.add(i + 1, lines[i]);
  return builder.text();
}

std::optional<std::string> proactive_recall_note(const std::filesystem::path& root,
                                                 std::string_view path_text) {
  const std::string key = file_key(path_text);
  // Without this stop, a path such as `dir/` would match any related file whose key is empty too.
  if (key.empty()) return std::nullopt;

  std::vector<MemoryRecord> matches;
  for (auto& record : load_project_memories_or_empty(root)) {
    if (record.status != MemoryStatus::Active || record.kind == MemoryKind::Event) continue;
    const bool tied = std::any_of(record.related_files.begin(), record.related_files.end(),
                                  [&](const std::string& related) { return file_key(related) == key; });
    if (tied) matches.push_back(std::move(record));
  }
  if (matches.empty()) return std::nullopt;
  // Records equal in both recall count and update time keep their loaded order. Sorting must come
  // before the cut to three, or better matches further down would be lost.
  std::stable_sort(matches.begin(), matches.end(), [](const MemoryRecord& a, const MemoryRecord& b) {
    if (a.recall_count != b.recall_count) return a.recall_count > b.recall_count;
    return a.updated_at > b.updated_at;
  });
  if (matches.size() > 3) matches.resize(3);

  std::string note = "\n\n\u2014 Proactive recall: " + std::to_string(matches.size()) + " prior memor" +
                     (matches.size() == 1 ? "y" : "ies") + " tied to this file \u2014";
  for (const auto& record : matches) {
    std::string_view summary = trim_unicode(record.summary);
    if (summary.empty()) summary = trim_unicode(record.text);
    note += "\n- [";
    note += to_string(record.kind);
    note += "] ";
    note.append(utf8_cut(summary, 140));
    note += " (" + record.id + ")";
  }
  return note;
}

}  // namespace mossvane
