#include "base/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MOSSVANE_UTF8_AVX2 1
#endif

namespace mossvane {

namespace {

// Length of the well-formed sequence at `pos`, or the length of its maximal
// ill-formed subpart negated (so the caller can skip it). Follows the table
// of well-formed byte sequences: lead bytes C2..F4, with tighter second-byte
// ranges after E0, ED, F0 and F4.
int sequence_at(std::string_view s, std::size_t pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return -k;
    const auto b = static_cast<unsigned char>(s[pos + k]);
    const unsigned char want_lo = k == 1 ? lo : 0x80;
    const unsigned char want_hi = k == 1 ? hi : 0xBF;
    if (b < want_lo || b > want_hi) return -k;
    cp = (cp << 6) | (b & 0x3F);
  }
  return need + 1;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Continuation bytes (10xxxxxx) in an 8-byte word: bit 7 set, bit 6 clear.
// Shifting left by one moves each byte's bit 6 onto its own bit 7.
int continuation_bytes(std::uint64_t w) { return std::popcount(w & ~(w << 1) & kHighBits); }

// Length of the well-formed sequence that starts with the byte above ASCII
// at `p` (the same table as `sequence_at`), or 0 when it is ill-formed.
int multibyte_length(const unsigned char* p, std::size_t left) {
  const unsigned b0 = p[0];
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) return left >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
  const unsigned b1 = left >= 2 ? p[1] : 0;
  if (b0 < 0xF0) {
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return left >= 3 && b1 >= lo && b1 <= hi && (p[2] & 0xC0) == 0x80 ? 3 : 0;
  }
  if (b0 > 0xF4) return 0;
  const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
  const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
  return left >= 4 && b1 >= lo && b1 <= hi && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80 ? 4 : 0;
}

}  // namespace

std::size_t utf8_count(std::string_view text) {
  std::size_t n = 0, i = 0;
  // Tool outputs run to megabytes; eight bytes a step keeps budgets cheap.
  for (; i + 8 <= text.size(); i += 8)
    n += 8 - static_cast<std::size_t>(continuation_bytes(load8(text.data() + i)));
  for (; i < text.size(); ++i) n += !utf8_is_continuation(static_cast<unsigned char>(text[i]));
  return n;
}

std::size_t utf8_byte_offset(std::string_view text, std::size_t char_index) {
  std::size_t seen = 0, i = 0;
  // Skip whole words while the wanted character starts beyond them.
  for (; i + 8 <= text.size(); i += 8) {
    const auto starts = 8 - static_cast<std::size_t>(continuation_bytes(load8(text.data() + i)));
    if (seen + starts > char_index) break;
    seen += starts;
  }
  for (; i < text.size(); ++i) {
    if (utf8_is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen == char_index) return i;
    ++seen;
  }
  return text.size();
}

std::string_view utf8_cut(std::string_view text, std::size_t max_chars) {
  return text.substr(0, utf8_byte_offset(text, max_chars));
}

std::string_view utf8_cut_tail(std::string_view text, std::size_t max_chars) {
  if (max_chars == 0) return text.substr(text.size());
  std::size_t seen = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    if (utf8_is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (++seen == max_chars) return text.substr(i);
  }
  return text;
}

std::size_t utf8_floor_boundary(std::string_view text, std::size_t index) {
  if (index >= text.size()) return text.size();
  while (index > 0 && utf8_is_continuation(static_cast<unsigned char>(text[index]))) --index;
  return index;
}

std::size_t utf8_ceil_boundary(std::string_view text, std::size_t index) {
  if (index >= text.size()) return text.size();
  while (index < text.size() && utf8_is_continuation(static_cast<unsigned char>(text[index]))) ++index;
  return index;
}

#ifdef MOSSVANE_UTF8_AVX2
namespace {

// Whole files are checked before their lines are shown, so long texts take
// the vector form: 32 bytes a step, each byte classed by table look-ups on
// its own high nibble and the nibbles of the byte before it. A byte's
// classes say which rule it breaks (too short, too long, overlong,
// surrogate, above U+10FFFF, a stray continuation); a valid text has none
// left once the bytes that must be third or fourth in a sequence are
// accounted for.
constexpr std::uint8_t kTooShort = 1 << 0;
constexpr std::uint8_t kTooLong = 1 << 1;
constexpr std::uint8_t kOverlong3 = 1 << 2;
constexpr std::uint8_t kTooLarge = 1 << 3;
constexpr std::uint8_t kSurrogate = 1 << 4;
constexpr std::uint8_t kOverlong2 = 1 << 5;
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;
constexpr std::uint8_t kTwoConts = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// By the high nibble of the byte before.
alignas(16) constexpr std::uint8_t kPrevHigh[16] = {kTooLong,
                                                    kTooLong,
                                                    kTooLong,
                                                    kTooLong,
                                                    kTooLong,
                                                    kTooLong,
                                                    kTooLong,
                                                    kTooLong,
                                                    kTwoConts,
                                                    kTwoConts,
                                                    kTwoConts,
                                                    kTwoConts,
                                                    kTooShort | kOverlong2,
                                                    kTooShort,
                                                    kTooShort | kOverlong3 | kSurrogate,
                                                    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By the low nibble of the byte before.
alignas(16) constexpr std::uint8_t kPrevLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                                   kCarry | kOverlong2,
                                                   kCarry,
                                                   kCarry,
                                                   kCarry | kTooLarge,
                                                   kCarry | kTooLarge | kTooLarge1000,
                                                   kCarry | kTooLarge | kTooLarge1000,
                                                   kCarry | kTooLarge | kTooLarge1000,
                                                   kCarry | kTooLarge | kTooLarge1000,
                                                   kCarry | kTooLarge | kTooLarge1000,
                                                   kCarry | kTooLarge | kTooLarge1000,
                                                   kCarry | kTooLarge | kTooLarge1000,
                                                   kCarry | kTooLarge | kTooLarge1000,
                                                   kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                                   kCarry | kTooLarge | kTooLarge1000,
                                                   kCarry | kTooLarge | kTooLarge1000};
// By the byte's own high nibble.
alignas(16) constexpr std::uint8_t kHigh[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};

struct Avx2Check {
  __m256i error;
  __m256i previous;    // the last 32 bytes checked
  __m256i incomplete;  // where they end inside a sequence
};

__attribute__((target("avx2"))) inline __m256i nibble_class(__m256i nibbles, const std::uint8_t* table) {
  const __m256i lookup = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
  return _mm256_shuffle_epi8(lookup, nibbles);
}

// The 32 bytes ending `n` bytes before the end of `in`.
template <int N>
__attribute__((target("avx2"))) inline __m256i shifted_in(__m256i in, __m256i previous) {
  return _mm256_alignr_epi8(in, _mm256_permute2x128_si256(previous, in, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline void check_32(Avx2Check& c, __m256i in) {
  if (_mm256_movemask_epi8(in) == 0) {
    // ASCII: valid unless the bytes before left a sequence open.
    c.error = _mm256_or_si256(c.error, c.incomplete);
    c.incomplete = _mm256_setzero_si256();
    c.previous = in;
    return;
  }
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i prev1 = shifted_in<1>(in, c.previous);
  const __m256i classes = _mm256_and_si256(
      _mm256_and_si256(nibble_class(_mm256_and_si256(_mm256_srli_epi16(prev1, 4), low), kPrevHigh),
                       nibble_class(_mm256_and_si256(prev1, low), kPrevLow)),
      nibble_class(_mm256_and_si256(_mm256_srli_epi16(in, 4), low), kHigh));
  // Bytes two after a lead of three or more, or three after a lead of four,
  // must be continuations: they are the only ones whose two-continuation
  // class is expected.
  const __m256i third = _mm256_subs_epu8(shifted_in<2>(in, c.previous), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth =
      _mm256_subs_epu8(shifted_in<3>(in, c.previous), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  c.error = _mm256_or_si256(c.error, _mm256_xor_si256(must_continue, classes));
  // A lead in the last three bytes that needs more bytes than remain.
  const __m256i last_leads = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  c.incomplete = _mm256_subs_epu8(in, last_leads);
  c.previous = in;
}

__attribute__((target("avx2"))) bool utf8_is_valid_avx2(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  Avx2Check c{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    check_32(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    // A file that is not text usually shows it early: stop at the first
    // kilobytes that fail rather than reading on.
    if ((i & 4095) == 4064 && !_mm256_testz_si256(c.error, c.error)) return false;
  }
  // The tail, padded with ASCII, which also closes any sequence left open.
  alignas(32) unsigned char tail[32] = {};
  std::memcpy(tail, p + i, n - i);
  check_32(c, _mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
  c.error = _mm256_or_si256(c.error, c.incomplete);
  return _mm256_testz_si256(c.error, c.error) != 0;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");

}  // namespace
#endif

bool utf8_is_valid(std::string_view text) {
#ifdef MOSSVANE_UTF8_AVX2
  // Short texts (names, keys, one line) are done before the vector form
  // would have set up.
  if (text.size() >= 64 && kHasAvx2) return utf8_is_valid_avx2(text);
#endif
  // Source files are mostly ASCII with a few characters beyond it: skip
  // ASCII 32 bytes a step, find the next byte above it within a word, and
  // check only the sequences from there to the next ASCII byte.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  for (;;) {
    while (end - p >= 32) {
      std::uint64_t w[4];
      std::memcpy(w, p, sizeof w);
      if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
      p += 32;
    }
    bool found = false;
    while (end - p >= 8) {
      const std::uint64_t high = load8(reinterpret_cast<const char*>(p)) & kHighBits;
      if (high != 0) {
        p += std::countr_zero(high) / 8;
        found = true;
        break;
      }
      p += 8;
    }
    if (!found) {
      while (p < end && *p < 0x80) ++p;
      if (p == end) return true;
    }
    do {
      const int n = multibyte_length(p, static_cast<std::size_t>(end - p));
      if (n == 0) return false;
      p += n;
    } while (p < end && *p >= 0x80);
  }
}

std::optional<char32_t> utf8_decode_next(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  char32_t cp;
  const int n = sequence_at(text, pos, cp);
  if (n < 0) {
    pos += static_cast<std::size_t>(-n);
    return std::nullopt;
  }
  pos += static_cast<std::size_t>(n);
  return cp;
}

std::string utf8_sanitize(std::string_view text) {
  if (utf8_is_valid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    const int n = sequence_at(text, pos, cp);
    if (n < 0) {
      out.append(kUtf8Replacement);
      pos += static_cast<std::size_t>(-n);
    } else {
      out.append(text.substr(pos, static_cast<std::size_t>(n)));
      pos += static_cast<std::size_t>(n);
    }
  }
  return out;
}

void utf8_append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out.append(kUtf8Replacement);
  } else if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_end(std::string_view text) {
  // Malformed text cannot be decoded backwards, but an ASCII byte is always
  // a character of its own (no sequence, well-formed or not, takes one in).
  // So trailing ASCII is judged byte by byte, and a run of other bytes is
  // decoded forward from the ASCII byte before it: a megabyte body ending
  // in "}" costs one step, not a walk through the whole text.
  std::size_t i = text.size();
  while (i > 0) {
    const auto b = static_cast<unsigned char>(text[i - 1]);
    if (b < 0x80) {
      if (!is_unicode_white_space(b)) return text.substr(0, i);
      --i;
      continue;
    }
    std::size_t from = i - 1;
    while (from > 0 && static_cast<unsigned char>(text[from - 1]) >= 0x80) --from;
    std::size_t end = from;
    std::size_t pos = from;
    while (pos < i) {
      auto c = utf8_decode_next(text, pos);
      if (!c || !is_unicode_white_space(*c)) end = pos;
    }
    if (end > from) return text.substr(0, end);
    i = from;
  }
  return text.substr(0, 0);
}

std::string_view trim_unicode_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    auto c = utf8_decode_next(text, next);
    if (!c || !is_unicode_white_space(*c)) break;
    start = next;
  }
  return text.substr(start);
}

std::string_view trim_unicode(std::string_view text) { return trim_unicode_end(trim_unicode_start(text)); }

}  // namespace mossvane
