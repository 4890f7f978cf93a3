#include "base/json.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include <sys/mman.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#define MOSSVANE_JSON_SSE2 1
#endif

#include "base/json_builder.hpp"
#include "base/percent_decode.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {
// nlohmann reports a byte offset; people want line and column.
std::string position_text(std::string_view text, std::size_t byte) {
  byte = std::min(byte, text.size());
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < byte; ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}
}  // namespace

namespace {
// Where the text first nests deeper than `max_depth`: the builder stops
// there without knowing the place, and people want to see it.
std::size_t nesting_offset(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return text.size();
}
}  // namespace

std::string json_nesting_error(std::size_t max_depth) {
  return "nesting deeper than " + std::to_string(max_depth) + " levels";
}

namespace {
std::optional<Json> parse_json_fast(std::string_view text, std::size_t max_depth);
}  // namespace

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  // Text the fast reader takes is read by it; whatever it refuses (faults,
  // nesting, numbers it reads differently) is read again here, which gives
  // the error, its place and the values exactly as always.
  if (std::optional<Json> fast = parse_json_fast(text, max_depth)) return std::move(*fast);
  Json result;
  JsonBuilder builder(result, max_depth);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return make_error(std::errc::invalid_argument, e.what());
  }
  if (parsed) return result;
  if (builder.syntax_error()) {
    const std::size_t byte = builder.error_byte();
    return make_error(std::errc::invalid_argument,
                      position_text(text, byte == 0 ? 0 : byte - 1) + ": " + builder.error());
  }
  return make_error(std::errc::invalid_argument,
                    position_text(text, nesting_offset(text, max_depth)) + ": " + builder.error());
}

// ---- the linear builder ------------------------------------------------------

namespace {
// Objects up to this many members are searched at every key; larger ones
// are folded once whole.
constexpr std::size_t kSearchUpTo = 16;
using Members = Json::object_t::Container;

std::uint32_t key_hash(std::string_view key) {
  const std::size_t h = std::hash<std::string_view>{}(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Room for the folds of large objects. A thread keeps its room for the next
// parse, up to a few megabytes, so a server reading request after request
// asks for no fresh pages for it; more is given back after the parse.
struct FoldScratch {
  std::vector<std::uint32_t> hashes;   // of the keys of the objects still open
  std::vector<std::uint64_t> entries;  // one fold's hashes dealt into buckets
};

constexpr std::size_t kKeptScratchBytes = std::size_t{4} << 20;

FoldScratch& thread_fold_scratch() {
  thread_local FoldScratch scratch;
  return scratch;
}

void give_back_large_scratch(FoldScratch& scratch) {
  scratch.hashes.clear();
  if (scratch.hashes.capacity() * sizeof(std::uint32_t) + scratch.entries.capacity() * sizeof(std::uint64_t) >
      kKeptScratchBytes) {
    scratch.hashes = {};
    scratch.entries = {};
  }
}

// Of each key given more than once the first place takes the last value and
// the later places are marked in `dead` (left empty when no key repeats);
// gives how many places died. `key_of(p)` and `value_of(p)` name place p;
// `hashes` holds key_hash of each place's key, or is null for a small
// object (up to kSearchUpTo places), whose keys are simply compared.
// `entries` is room to reuse.
template <class KeyOf, class ValueOf>
std::size_t fold_repeated_keys(std::size_t n, const std::uint32_t* hashes, const KeyOf& key_of,
                               const ValueOf& value_of, std::vector<std::uint64_t>& entries,
                               std::vector<bool>& dead) {
  std::size_t dead_count = 0;
  if (n <= kSearchUpTo) {
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (!dead.empty() && dead[i]) continue;
      for (std::size_t j = i + 1; j < n; ++j) {
        if (key_of(j) != key_of(i)) continue;
        if (dead.empty()) dead.resize(n);
        value_of(i) = std::move(value_of(j));
        dead[j] = true;
        ++dead_count;
      }
    }
    return dead_count;
  }
  // The places are dealt into buckets by their hash's top bits, at most 256
  // to a bucket on average, so that finding shared hashes within a bucket
  // stays in the first-level cache however many keys there are. (One bitmap
  // for the whole object outgrew the second-level cache at a few hundred
  // thousand keys, and the cost per key rose with the count.) Each bucket's
  // bitmap, sixteen bits or more per key, finds the few keys that share
  // their bit with another; only those are sorted and compared.
  unsigned bucket_bits = 0;
  while ((n >> bucket_bits) > 256 && bucket_bits < 16) ++bucket_bits;
  const unsigned shift = 32 - bucket_bits;
  const auto bucket_of = [&](std::uint32_t h) -> std::size_t {
    return bucket_bits == 0 ? 0 : static_cast<std::size_t>(h >> shift);
  };
  std::vector<std::uint32_t> next((std::size_t{1} << bucket_bits) + 1);
  for (std::size_t p = 0; p < n; ++p) ++next[bucket_of(hashes[p]) + 1];
  for (std::size_t b = 1; b < next.size(); ++b) next[b] += next[b - 1];
  // Hash in the high half, place in the low: sorted, equal hashes keep their
  // places in rising order.
  if (entries.size() < n) entries.resize(n);
  for (std::size_t p = 0; p < n; ++p) {
    const std::uint32_t h = hashes[p];
    entries[next[bucket_of(h)]++] = (std::uint64_t{h} << 32) | p;
  }
  // `next[b]` is now where bucket b ends, and so where b + 1 starts.
  constexpr std::uint32_t kBits = 4096;
  std::uint64_t once[kBits / 64], twice[kBits / 64];
  std::vector<std::uint64_t> candidates;
  std::vector<std::uint32_t> run;
  std::size_t from = 0;
  for (std::size_t b = 0; b + 1 < next.size(); ++b) {
    const std::size_t to = next[b];
    if (to - from < 2) {
      from = to;
      continue;
    }
    std::memset(once, 0, sizeof once);
    std::memset(twice, 0, sizeof twice);
    for (std::size_t i = from; i < to; ++i) {
      const auto bit_at = static_cast<std::uint32_t>(entries[i] >> 32) & (kBits - 1);
      const std::uint64_t bit = std::uint64_t{1} << (bit_at & 63);
      if ((once[bit_at >> 6] & bit) != 0) twice[bit_at >> 6] |= bit;
      once[bit_at >> 6] |= bit;
    }
    candidates.clear();
    for (std::size_t i = from; i < to; ++i) {
      const auto bit_at = static_cast<std::uint32_t>(entries[i] >> 32) & (kBits - 1);
      if ((twice[bit_at >> 6] >> (bit_at & 63)) & 1) candidates.push_back(entries[i]);
    }
    from = to;
    std::sort(candidates.begin(), candidates.end());
    for (std::size_t a = 0; a < candidates.size();) {
      const std::uint64_t hash = candidates[a] >> 32;
      std::size_t z = a + 1;
      while (z < candidates.size() && (candidates[z] >> 32) == hash) ++z;
      if (z - a > 1) {
        // Nearly always two different keys; a long run (keys chosen to
        // collide) is sorted by key, so it costs n log n, never n^2. The
        // sort is stable: among equal keys the places stay rising.
        run.clear();
        for (std::size_t i = a; i < z; ++i) run.push_back(static_cast<std::uint32_t>(candidates[i]));
        std::stable_sort(run.begin(), run.end(),
                         [&](std::uint32_t x, std::uint32_t y) { return key_of(x) < key_of(y); });
        for (std::size_t i = 0; i < run.size();) {
          std::size_t j = i + 1;
          while (j < run.size() && key_of(run[j]) == key_of(run[i])) ++j;
          if (j - i > 1) {
            if (dead.empty()) dead.resize(n);
            value_of(run[i]) = std::move(value_of(run[j - 1]));
            for (std::size_t k = i + 1; k < j; ++k) dead[run[k]] = true;
            dead_count += j - i - 1;
          }
          i = j;
        }
      }
      a = z;
    }
  }
  return dead_count;
}

}  // namespace

Json& JsonObjectFiller::slot(const std::string& key) {
  if (aside_count_ == 0) {
    auto& members = static_cast<Members&>(object_->get_ref<Json::object_t&>());
    if (members.size() < kSearchUpTo) {
      for (auto& member : members) {
        if (member.first == key) return member.second;
      }
      members.emplace_back(key, Json());
      return members.back().second;
    }
  }
  if (aside_count_ % kBlock == 0) {
    aside_.emplace_back();
    aside_.back().reserve(kBlock);
  }
  ++aside_count_;
  return aside_.back().emplace_back(Aside{key, Json()}).value;
}

void JsonObjectFiller::finish() {
  if (aside_count_ == 0) return;
  auto& members = static_cast<Members&>(object_->get_ref<Json::object_t&>());
  const std::size_t base = members.size();
  const std::size_t n = base + aside_count_;
  // Position p names the object's own member p below `base`, else the one
  // held aside at p - base. Positions are 32 bits: four thousand million
  // members would take hundreds of gigabytes, far past any input limit.
  auto key_of = [&](std::size_t p) -> const std::string& {
    return p < base ? members[p].first : aside_[(p - base) / kBlock][(p - base) % kBlock].key;
  };
  auto value_of = [&](std::size_t p) -> Json& {
    return p < base ? members[p].second : aside_[(p - base) / kBlock][(p - base) % kBlock].value;
  };
  std::vector<std::uint32_t> hashes;
  if (n > kSearchUpTo) {
    hashes.reserve(n);
    for (std::size_t p = 0; p < n; ++p) hashes.push_back(key_hash(key_of(p)));
  }
  std::vector<std::uint64_t> entries;
  std::vector<bool> dead;
  const std::size_t dead_count = fold_repeated_keys(n, hashes.data(), key_of, value_of, entries, dead);
  // One list at the exact count. The object's own few members are copied
  // (their keys are const in place); those held aside move.
  Members whole;
  whole.reserve(n - dead_count);
  for (std::size_t q = 0; q < base; ++q) {
    if (dead.empty() || !dead[q]) whole.emplace_back(std::move(members[q]));
  }
  std::size_t p = base;
  for (auto& block : aside_) {
    for (Aside& a : block) {
      if (dead.empty() || !dead[p]) whole.emplace_back(std::move(a.key), std::move(a.value));
      ++p;
    }
  }
  members.swap(whole);
  aside_.clear();
  aside_count_ = 0;
}

JsonBuilder::JsonBuilder(Json& result, std::size_t max_depth) : root_(result), max_depth_(max_depth) {}

Json* JsonBuilder::place() {
  if (stack_.empty()) return &root_;
  Frame& top = stack_.back();
  if (top.value->is_array()) {
    auto& items = top.value->get_ref<Json::array_t&>();
    items.emplace_back();
    return &items.back();
  }
  Json* slot = top.member;
  top.member = nullptr;
  return slot;
}

bool JsonBuilder::put(Json&& v) {
  Json* slot = place();
  if (slot == nullptr) return false;
  *slot = std::move(v);
  return true;
}

bool JsonBuilder::start_object(std::size_t) {
  if (stack_.size() >= max_depth_) {
    error_ = json_nesting_error(max_depth_);
    return false;
  }
  Json* slot = place();
  if (slot == nullptr) return false;
  *slot = Json::object();
  stack_.push_back(Frame{slot, JsonObjectFiller(*slot)});
  return true;
}

bool JsonBuilder::key(Json::string_t& k) {
  Frame& top = stack_.back();
  top.member = &top.filler.slot(k);
  return true;
}

bool JsonBuilder::end_object() {
  stack_.back().filler.finish();
  stack_.pop_back();
  return true;
}

bool JsonBuilder::start_array(std::size_t) {
  if (stack_.size() >= max_depth_) {
    error_ = json_nesting_error(max_depth_);
    return false;
  }
  Json* slot = place();
  if (slot == nullptr) return false;
  *slot = Json::array();
  stack_.push_back(Frame{slot, JsonObjectFiller(*slot)});
  return true;
}

bool JsonBuilder::end_array() {
  stack_.pop_back();
  return true;
}

// ---- the fast reader ---------------------------------------------------------

namespace {

constexpr std::uint64_t kReaderEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t kReaderHighBits = 0x8080808080808080ULL;

// Whether any of the eight bytes of `w` ends a plain run of string text: a
// quote, a backslash, a control character or a byte of a longer UTF-8 form.
bool word_needs_a_look(std::uint64_t w) {
  const std::uint64_t quote = w ^ (kReaderEachByte * '"');
  const std::uint64_t slash = w ^ (kReaderEachByte * '\\');
  const std::uint64_t zero_in_quote = (quote - kReaderEachByte) & ~quote;
  const std::uint64_t zero_in_slash = (slash - kReaderEachByte) & ~slash;
  const std::uint64_t below_space = (w - kReaderEachByte * 0x20) & ~w;
  return ((zero_in_quote | zero_in_slash | below_space) & kReaderHighBits) != 0 || (w & kReaderHighBits) != 0;
}

// A container's room of megabytes is new pages of its own, touched once
// each as the members go in: asked for in huge pages, that is a few faults
// rather than thousands (and as few to give back). Smaller room is left as
// it is.
void advise_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// One pass over the text straight into the value: nothing in between (no
// token buffer, tape or copy of the text), so memory touched is the text
// and the value. It reads only well-formed JSON, the way nlohmann reads it
// (non-negative integers unsigned, negative ones signed, too large ones as
// floating point; of a repeated key the last value at the first place). It
// gives up at the first thing it does not take (a fault, nesting past the
// limit, a number out of range, a byte-order mark), and the ordinary
// reader then reads the text and says what is wrong.
class FastJsonReader {
 public:
  FastJsonReader(std::string_view text, std::size_t max_depth, FoldScratch& scratch)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth), scratch_(scratch) {}

  bool read(Json& out) {
    if (!count_containers()) counts_.clear();
    if (!value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  // One quick look over the whole text first: how many items or members
  // each container holds, in the order they open, so that each is made at
  // its size (no growing, no copying what is already in). Faults are left to
  // the reading proper; for text that is not JSON a count only sizes room.
  // False when the brackets do not balance (the counts are then no guide).
  bool count_containers() {
    if (end_ - p_ > std::numeric_limits<std::uint32_t>::max()) return false;
    open_.clear();
#ifdef MOSSVANE_JSON_SSE2
    return count_in_blocks();
#else
    return count_bytewise();
#endif
  }

  struct Open {
    std::uint32_t index;
    std::uint32_t commas;
  };

  // What one bracket or comma outside strings, at `at`, does to the counts.
  bool count_mark(const char* at) {
    switch (*at) {
      case '[':
      case '{':
        if (open_.size() >= max_depth_) return false;  // the reading refuses it
        open_.push_back(Open{static_cast<std::uint32_t>(counts_.size()), 0});
        counts_.push_back(0);
        return true;
      case ']':
      case '}': {
        if (open_.empty()) return false;
        // Empty when the last thing before the close is its own opening.
        const char* before = at - 1;
        while (*before == ' ' || *before == '\n' || *before == '\r' || *before == '\t') --before;
        const bool empty = *before == '[' || *before == '{';
        counts_[open_.back().index] = empty ? 0 : open_.back().commas + 1;
        open_.pop_back();
        return true;
      }
      default:  // ','
        if (!open_.empty()) ++open_.back().commas;
        return true;
    }
  }

#ifdef MOSSVANE_JSON_SSE2
  // Sixty-four bytes at a time: masks of the quotes, backslashes, brackets
  // and commas, the strings found from the unescaped quotes by a running
  // exclusive-or, and only the marks outside strings visited one by one.
  // (A byte at a time this look cost as much as a fifth of the reading.)
  bool count_in_blocks() {
    const char* const begin = p_;
    bool escape_carry = false;    // the last block ended in an unpaired backslash
    std::uint64_t in_string = 0;  // all ones while a string runs on
    char tail[64];
    for (const char* block = begin; block < end_; block += 64) {
      const char* bytes = block;
      if (end_ - block < 64) {
        std::memset(tail, ' ', sizeof tail);
        std::memcpy(tail, block, static_cast<std::size_t>(end_ - block));
        bytes = tail;
      }
      std::uint64_t quote = 0, slash = 0, mark = 0;
      for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
        const auto bits = [&](char c) {
          return static_cast<std::uint64_t>(
                     static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))))
                 << (16 * i);
        };
        quote |= bits('"');
        slash |= bits('\\');
        mark |= bits('[') | bits(']') | bits('{') | bits('}') | bits(',');
      }
      std::uint64_t escaped = escape_carry ? 1 : 0;
      escape_carry = false;
      for (std::uint64_t rest = slash & ~escaped; rest != 0;) {
        // A backslash not itself escaped escapes the byte after it.
        const int at = std::countr_zero(rest);
        if (at == 63) {
          escape_carry = true;
          break;
        }
        escaped |= std::uint64_t{2} << at;
        rest &= ~((std::uint64_t{4} << at) - 1);  // past the escaped byte
      }
      quote &= ~escaped;
      // Bit i set while byte i is inside a string (its opening quote
      // included, its closing one not).
      std::uint64_t inside = quote;
      for (int shift = 1; shift < 64; shift *= 2) inside ^= inside << shift;
      inside ^= in_string;
      in_string = static_cast<std::uint64_t>(-static_cast<std::int64_t>(inside >> 63));
      for (std::uint64_t marks = mark & ~inside; marks != 0; marks &= marks - 1) {
        const char* at = block + std::countr_zero(marks);
        if (at >= end_) break;
        if (!count_mark(at)) return false;
      }
    }
    return open_.empty();
  }
#else
  bool count_bytewise() {
    for (const char* p = p_; p < end_;) {
      const char c = *p++;
      if (c == '"') {
        p = past_string(p);
      } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == ',') {
        if (!count_mark(p - 1)) return false;
      }
    }
    return open_.empty();
  }
#endif

  // Just past the quote that closes the string whose text starts at `p`.
  const char* past_string(const char* p) const {
    for (;;) {
      while (end_ - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t quote = w ^ (kReaderEachByte * '"');
        const std::uint64_t slash = w ^ (kReaderEachByte * '\\');
        if ((((quote - kReaderEachByte) & ~quote) | ((slash - kReaderEachByte) & ~slash)) & kReaderHighBits)
          break;
        p += 8;
      }
      if (p >= end_) return end_;
      const char c = *p++;
      if (c == '"') return p;
      if (c == '\\') ++p;
    }
  }

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  bool value(Json& out, std::size_t depth) {
    skip_space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return depth < max_depth_ && object(out, depth);
      case '[':
        return depth < max_depth_ && array(out, depth);
      case '"':
        out = Json::value_t::string;
        return string(out.get_ref<Json::string_t&>());
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  // How many items or members the next container opened holds, as the
  // first look counted it (a hint for its room only).
  std::size_t next_count() { return next_count_ < counts_.size() ? counts_[next_count_++] : 0; }

  bool array(Json& out, std::size_t depth) {
    ++p_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(next_count());
    advise_huge_pages(items.data(), items.capacity() * sizeof(Json));
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!value(items.emplace_back(), depth + 1)) return false;
      skip_space();
      if (p_ == end_) return false;
      const char c = *p_++;
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

  bool object(Json& out, std::size_t depth) {
    ++p_;
    out = Json::object();
    auto& members = static_cast<Members&>(out.get_ref<Json::object_t&>());
    members.reserve(next_count());
    advise_huge_pages(members.data(), members.capacity() * sizeof(Members::value_type));
    // A large object's keys are hashed as they are read, while each is at
    // hand, for the fold at its end. Objects inside it finish first, so
    // theirs come and go above this one's.
    const bool hashed = members.capacity() > kSearchUpTo;
    const std::size_t hashes_from = scratch_.hashes.size();
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      if (p_ == end_ || *p_ != '"') return false;
      key_.clear();
      if (!string(key_)) return false;
      skip_space();
      if (p_ == end_ || *p_++ != ':') return false;
      if (hashed) scratch_.hashes.push_back(key_hash(key_));
      Json& v =
          members.emplace_back(std::piecewise_construct, std::forward_as_tuple(key_), std::forward_as_tuple())
              .second;
      if (!value(v, depth + 1)) return false;
      skip_space();
      if (p_ == end_) return false;
      const char c = *p_++;
      if (c == '}') break;
      if (c != ',') return false;
    }
    const std::size_t n = members.size();
    if (n > kSearchUpTo && scratch_.hashes.size() - hashes_from != n) {
      // More members than the first look counted (it only sizes room).
      scratch_.hashes.resize(hashes_from);
      for (const auto& member : members) scratch_.hashes.push_back(key_hash(member.first));
    }
    std::vector<bool> dead;
    const std::size_t dead_count = fold_repeated_keys(
        n, scratch_.hashes.data() + hashes_from,
        [&](std::size_t i) -> const std::string& { return members[i].first; },
        [&](std::size_t i) -> Json& { return members[i].second; }, scratch_.entries, dead);
    scratch_.hashes.resize(hashes_from);
    if (dead_count > 0) {
      // Rare: the keys are const in place, so the kept ones are copied.
      Members kept;
      kept.reserve(members.size() - dead_count);
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (!dead[i]) kept.emplace_back(members[i].first, std::move(members[i].second));
      }
      members.swap(kept);
    }
    return true;
  }

  // A string's text (p_ at its opening quote) into `out`.
  bool string(std::string& out) {
    ++p_;
    const char* run = p_;
    for (;;) {
      while (end_ - p_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_, sizeof w);
        if (word_needs_a_look(w)) break;
        p_ += 8;
      }
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, static_cast<std::size_t>(p_ - run));
        ++p_;
        return true;
      }
      if (c == '\\') {
        out.append(run, static_cast<std::size_t>(p_ - run));
        if (!escape(out)) return false;
        run = p_;
      } else if (c < 0x20) {
        return false;
      } else if (c >= 0x80) {
        if (!utf8_character()) return false;
      } else {
        ++p_;
      }
    }
  }

  // One whole UTF-8 character of two to four bytes (p_ at its lead byte),
  // in the ranges nlohmann takes: no overlong forms, surrogates or code
  // points past U+10FFFF.
  bool utf8_character() {
    const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    const auto in = [](unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; };
    const std::ptrdiff_t left = end_ - p_;
    const unsigned char lead = b(0);
    std::ptrdiff_t size = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (in(lead, 0xC2, 0xDF)) {
      size = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
      size = 3;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (in(lead, 0xF0, 0xF4)) {
      size = 4;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (left < size || !in(b(1), lo, hi)) return false;
    for (std::ptrdiff_t i = 2; i < size; ++i) {
      if (!in(b(i), 0x80, 0xBF)) return false;
    }
    p_ += size;
    return true;
  }

  // Four hex digits after "\u" (p_ at the backslash).
  bool code_unit(std::uint32_t& unit) {
    if (end_ - p_ < 6 || p_[1] != 'u') return false;
    unit = 0;
    for (int i = 2; i < 6; ++i) {
      const int h = hex_digit_value(p_[i]);
      if (h < 0) return false;
      unit = unit * 16 + static_cast<std::uint32_t>(h);
    }
    p_ += 6;
    return true;
  }

  bool escape(std::string& out) {
    if (end_ - p_ < 2) return false;
    char c = p_[1];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        break;
      case 'b':
        c = '\b';
        break;
      case 'f':
        c = '\f';
        break;
      case 'n':
        c = '\n';
        break;
      case 'r':
        c = '\r';
        break;
      case 't':
        c = '\t';
        break;
      case 'u': {
        std::uint32_t unit = 0;
        if (!code_unit(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          std::uint32_t low = 0;
          if (p_ == end_ || *p_ != '\\' || !code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8_append(out, static_cast<char32_t>(unit));
        return true;
      }
      default:
        return false;
    }
    out.push_back(c);
    p_ += 2;
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(Json& out) {
    const char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && digit(*p_)) ++p_;
    } else {
      return false;
    }
    const char* const whole_end = p_;
    bool is_float = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
      is_float = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
      is_float = true;
    }
    if (!is_float) {
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (const char* d = start + (negative ? 1 : 0); d < whole_end && fits; ++d) {
        const auto digit_value = static_cast<std::uint64_t>(*d - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit_value) / 10) {
          fits = false;
        } else {
          magnitude = magnitude * 10 + digit_value;
        }
      }
      if (fits && !negative) {
        out = magnitude;
        return true;
      }
      constexpr auto kLowest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
      if (fits && magnitude <= kLowest) {
        out = magnitude == kLowest ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(magnitude);
        return true;
      }
      // Too large for an integer: read as floating point, as nlohmann does.
    }
    double d = 0;
    const auto [ptr, ec] = std::from_chars(start, p_, d);
    if (ec != std::errc() || ptr != p_ || !std::isfinite(d)) return false;
    out = d;
    return true;
  }

  const char* p_;
  const char* end_;
  std::size_t max_depth_;
  std::vector<std::uint32_t> counts_;
  std::vector<Open> open_;
  std::size_t next_count_ = 0;
  std::string key_;
  FoldScratch& scratch_;  // its `hashes`: the keys of the large objects still open
};

std::optional<Json> parse_json_fast(std::string_view text, std::size_t max_depth) {
  // The reader recurses once a level; deeper limits are the ordinary
  // reader's, which keeps its own stack.
  if (max_depth > kJsonMaxDepth) return std::nullopt;
  Json out;
  FoldScratch& scratch = thread_fold_scratch();
  bool read = false;
  try {
    FastJsonReader reader(text, max_depth, scratch);
    read = reader.read(out);
  } catch (const std::exception&) {
    // Out of memory for a container sized by its count: the ordinary
    // reader says what it can.
  }
  give_back_large_scratch(scratch);
  if (!read) return std::nullopt;
  return out;
}

}  // namespace

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// ---- numbers ---------------------------------------------------------------

std::string format_f32_shortest(float value) {
  if (!std::isfinite(value)) return "null";
  // to_chars without a precision gives the shortest digits that round-trip;
  // the scientific form hands them over with a plain decimal exponent.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    ++i;
  }
  std::string digits;
  for (; i < sci.size() && sci[i] != 'e'; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  int exp10 = 0;
  std::from_chars(sci.data() + i + 1 + (sci[i + 1] == '+'), sci.data() + sci.size(), exp10);
  const int n = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // value = 0.digits * 10^kk
  const int k = kk - n;      // value = digits * 10^k
  if (k >= 0 && kk <= 13) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 13) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -6 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

Json json_f32(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  // Going through the shortest text makes the double the nearest one to
  // that text, which nlohmann then prints with the same short digits.
  const std::string text = format_f32_shortest(value);
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return Json(d);
}

const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json* json_member(const Json* object, std::string_view key) {
  return object == nullptr ? nullptr : json_member(*object, key);
}

Json json_text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// ---- typed readers ---------------------------------------------------------

namespace {

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

Error invalid_type(const Json& v, std::string_view expected) {
  return fail_text("invalid type: " + json_unexpected_text(v) + ", expected " + std::string(expected));
}

Error invalid_value(const Json& v, std::string_view expected) {
  return fail_text("invalid value: " + json_unexpected_text(v) + ", expected " + std::string(expected));
}

// Whole JSON integers only; range-checked against [lo, hi].
template <class T>
Result<T> as_integer(const Json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(v, expected);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) {
        return invalid_value(v, expected);
      }
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
        return invalid_value(v, expected);
      }
    }
    return static_cast<T>(i);
  }
  return invalid_type(v, expected);
}

Result<const Json*> member(const Json& object, std::string_view key) {
  if (!object.is_object()) return invalid_type(object, "a map");
  const auto it = object.find(key);
  if (it == object.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

template <class T, class Conv>
Result<T> required(const Json& object, std::string_view key, Conv conv) {
  auto m = member(object, key);
  if (!m) return std::move(m).error();
  if (*m == nullptr) return fail_text("missing field `" + std::string(key) + "`");
  return conv(**m);
}

template <class T, class Conv>
Result<std::optional<T>> optional(const Json& object, std::string_view key, Conv conv) {
  auto m = member(object, key);
  if (!m) return std::move(m).error();
  if (*m == nullptr || (*m)->is_null()) return std::optional<T>{};
  auto r = conv(**m);
  if (!r) return std::move(r).error();
  return std::optional<T>(std::move(r).value());
}

}  // namespace

std::string json_unexpected_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + dump_json(v);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

Result<std::string> json_as_string(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<bool> json_as_bool(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

Result<std::int64_t> json_as_i64(const Json& v) { return as_integer<std::int64_t>(v, "i64"); }
Result<std::uint64_t> json_as_u64(const Json& v) { return as_integer<std::uint64_t>(v, "u64"); }
Result<std::uint32_t> json_as_u32(const Json& v) { return as_integer<std::uint32_t>(v, "u32"); }

Result<double> json_as_f64(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

Result<float> json_as_f32(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f32");
  const double d = v.get<double>();
  // Outside the f32 range the conversion has no defined result; a stored
  // f32 can never hold such a value, so the text is not one of ours.
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return invalid_value(v, "f32");
  return static_cast<float>(d);
}

Result<std::vector<std::string>> json_as_string_array(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = json_as_string(item);
    if (!s) return std::move(s).error();
    out.push_back(std::move(s).value());
  }
  return out;
}

namespace {
Result<const Json*> as_object(const Json& v) {
  if (!v.is_object()) return invalid_type(v, "a map");
  return &v;
}
}  // namespace

Result<std::string> json_required_string(const Json& o, std::string_view key) {
  return required<std::string>(o, key, json_as_string);
}
Result<bool> json_required_bool(const Json& o, std::string_view key) {
  return required<bool>(o, key, json_as_bool);
}
Result<std::int64_t> json_required_i64(const Json& o, std::string_view key) {
  return required<std::int64_t>(o, key, json_as_i64);
}
Result<std::uint64_t> json_required_u64(const Json& o, std::string_view key) {
  return required<std::uint64_t>(o, key, json_as_u64);
}
Result<std::uint32_t> json_required_u32(const Json& o, std::string_view key) {
  return required<std::uint32_t>(o, key, json_as_u32);
}
Result<double> json_required_f64(const Json& o, std::string_view key) {
  return required<double>(o, key, json_as_f64);
}
Result<float> json_required_f32(const Json& o, std::string_view key) {
  return required<float>(o, key, json_as_f32);
}
Result<std::vector<std::string>> json_required_string_array(const Json& o, std::string_view key) {
  return required<std::vector<std::string>>(o, key, json_as_string_array);
}
Result<const Json*> json_required_object(const Json& o, std::string_view key) {
  return required<const Json*>(o, key, as_object);
}

Result<std::optional<std::string>> json_optional_string(const Json& o, std::string_view key) {
  return optional<std::string>(o, key, json_as_string);
}
Result<std::optional<bool>> json_optional_bool(const Json& o, std::string_view key) {
  return optional<bool>(o, key, json_as_bool);
}
Result<std::optional<std::int64_t>> json_optional_i64(const Json& o, std::string_view key) {
  return optional<std::int64_t>(o, key, json_as_i64);
}
Result<std::optional<std::uint64_t>> json_optional_u64(const Json& o, std::string_view key) {
  return optional<std::uint64_t>(o, key, json_as_u64);
}
Result<std::optional<std::uint32_t>> json_optional_u32(const Json& o, std::string_view key) {
  return optional<std::uint32_t>(o, key, json_as_u32);
}
Result<std::optional<double>> json_optional_f64(const Json& o, std::string_view key) {
  return optional<double>(o, key, json_as_f64);
}
Result<std::optional<float>> json_optional_f32(const Json& o, std::string_view key) {
  return optional<float>(o, key, json_as_f32);
}
Result<std::optional<std::vector<std::string>>> json_optional_string_array(const Json& o,
                                                                           std::string_view key) {
  return optional<std::vector<std::string>>(o, key, json_as_string_array);
}
Result<const Json*> json_optional_object(const Json& o, std::string_view key) {
  auto r = optional<const Json*>(o, key, as_object);
  if (!r) return std::move(r).error();
  return r->value_or(nullptr);
}

namespace {
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

// Whether any of the eight bytes of `w` is `c` (the zero-byte test on w ^ c).
bool word_has_byte(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (kEveryByte * c);
  return ((x - kEveryByte) & ~x & (kEveryByte * 0x80)) != 0;
}
}  // namespace

void JsonCloseWatch::feed(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    if (state_ == State::Closed || state_ == State::NotJson) return;
    if (state_ == State::Before) {
      const char c = *p++;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      state_ = (c == '{' || c == '[') ? State::Inside : State::NotJson;
      depth_ = 1;
      continue;
    }
    if (escaped_) {
      escaped_ = false;
      ++p;
      continue;
    }
    if (in_string_) {
      // Text is most of a reply: skip eight bytes at a time up to a quote
      // or backslash.
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if (word_has_byte(w, '"') || word_has_byte(w, '\\')) break;
        p += 8;
      }
      if (p == end) return;
      const char c = *p++;
      if (c == '\\') escaped_ = true;
      if (c == '"') in_string_ = false;
      continue;
    }
    const char c = *p++;
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if ((c == '}' || c == ']') && --depth_ == 0) {
      state_ = State::Closed;
    }
  }
}

}  // namespace mossvane
