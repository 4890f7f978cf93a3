// Made-up words for the consolidation tests: each index gives a distinct
// six-letter word, and notes built from different indexes share no token,
// trigram or pair, so they stay far apart in the embedding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mossvane::testing {

inline std::string unrelated_word(std::size_t k) {
  std::uint64_t x = (k + 1) * 0x9e3779b97f4a7c15ULL;
  std::string w;
  for (int i = 0; i < 6; ++i) {
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ULL;
    w += static_cast<char>('a' + (x >> 40) % 26);
  }
  return w;
}

// Eight unrelated words; notes of different indexes share none.
inline std::string unrelated_note(std::size_t i) {
  std::string text = unrelated_word(i * 8);
  for (std::size_t k = 1; k < 8; ++k) text += " " + unrelated_word(i * 8 + k);
  return text;
}

}  // namespace mossvane::testing
