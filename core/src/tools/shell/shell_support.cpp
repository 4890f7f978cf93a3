/*
 * White space here is decided one UTF-8 character at a time: a shared scan reports each
 * character's byte range, and splitting and removing are built on it, while collapsing rejoins the
 * split words. Folder comparison stands apart and asks the file system.
 */
#include "tools/shell/shell_support.hpp"

#include <system_error>

#include "base/utf8.hpp"

namespace mossvane::shell_detail {

bool is_unicode_space(char32_t cp) { return is_unicode_white_space(cp); }

namespace {

// Calls `on_char(start, end, is_space)` for each character; an ill-formed
// byte sequence counts as one non-space character.
template <class F>
void for_each_char(std::string_view text, F&& on_char) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // The loop ends only because decoding moves `pos` past at least one byte, even for an
    // ill-formed sequence.
    const auto cp = utf8_decode_next(text, pos);
    on_char(start, pos, cp.has_value() && is_unicode_space(*cp));
  }
}

}  // namespace

// The words are views into `text`, so the caller must keep that buffer alive.
std::vector<std::string_view> split_unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for_each_char(text, [&](std::size_t start, std::size_t, bool space) {
    if (space) {
      if (word_start != std::string_view::npos) {
        words.push_back(text.substr(word_start, start - word_start));
        word_start = std::string_view::npos;
      }
    } else if (word_start == std::string_view::npos) {
      word_start = start;
    }
  });
  // A word that reaches the end of the text has no space after it to close it.
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::string remove_unicode_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](std::size_t start, std::size_t end, bool space) {
    if (!space) out.append(text.substr(start, end - start));
  });
  return out;
}

std::string collapse_unicode_space(std::string_view text) {
  std::string out;
  for (const auto word : split_unicode_words(text)) {
    // Words are never empty, so `out` is empty only before the first one.
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

std::string path_key(const std::filesystem::path& p) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(p, ec);
  if (!ec) return canonical.string();
  auto absolute = std::filesystem::absolute(p, ec);
  // `ec` now holds the result of `absolute`; if that failed too, the path is normalised as given.
  return (ec ? p : absolute).lexically_normal().string();
}

}  // namespace mossvane::shell_detail
