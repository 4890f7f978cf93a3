// Text rules of the shared widgets: folding text down to what the
// interface fonts can draw, short previews and clipped labels, local
// timestamps, and the word counter the editor's completion feeds.
//
// Any thread; pure functions. Never fail (bad input gives the documented
// fallback).
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

// Whether `word` is one of `words`.
inline bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view candidate : words) {
    if (candidate == word) return true;
  }
  return false;
}

// Keeps the characters the interface fonts draw (quotes, primes, Greek,
// Cyrillic and maths signs among them), replaces dashes, ellipses, odd
// spaces, check marks, bent arrows and box drawing by ASCII stand-ins, and
// drops everything else (soft hyphens, zero-width and direction
// characters, emoji, controls). Invalid UTF-8 bytes are dropped.
std::string fold_text_for_ui_font(std::string_view text);

// The first n characters with trailing white space removed and ".." added
// when the text is longer than n characters; else the text.
std::string clip_with_ellipsis(std::string_view text, std::size_t n);

// Words joined by single spaces, at most 60 characters (then "..."), or
// "(empty prompt)" when nothing is left.
std::string collapse_whitespace(std::string_view text);

struct LocalTimestamp {
  std::string local;    // "%Y-%m-%d %H:%M" in the local time zone
  std::string trimmed;  // the input without surrounding white space
};
// An RFC 3339 instant shown in local time; none when empty or unreadable.
std::optional<LocalTimestamp> format_local_timestamp(std::string_view text);

// Counts a finished word (longer than one character, not starting with an
// ASCII digit) and empties the buffer in every case.
void count_word(std::map<std::string, std::size_t>& counts, std::string& word);

}  // namespace mossvane
