// Tool-call rules over workspace files: identifiers at a position and globs.
#include "tools/args.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// Only ASCII counts, so an accented letter ends an identifier. The narrowing to char further down
// relies on this.
bool is_identifier_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Result<std::string> identifier_at_position(const fs::path& workspace_root, std::string_view requested,
                                           std::uint64_t line, std::uint64_t column) {
  auto resolved = resolve_workspace_path(workspace_root, requested);
  if (!resolved) return resolved.error();
  const std::string req(requested);
  auto text = read_text_with_retry(*resolved);
  if (!text) {
    return fail_text("could not read `" + req + "` for position fallback: " + text.error().text());
  }

  // Lines as a text editor counts them: a final line feed ends the last
  // line rather than starting an empty one.
  std::string_view body = *text;
  std::string_view wanted;
  bool found = false;
  std::uint64_t number = 0;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t nl = body.find('\n', pos);
    std::string_view current =
        body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Drops the carriage return of a CRLF file, which would otherwise count as the last column.
    if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
    ++number;
    if (number == line) {
      wanted = current;
      found = true;
      break;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (!found) return fail_text("line " + std::to_string(line) + " is outside `" + req + "`");

  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < wanted.size();) {
    auto cp = utf8_decode_next(wanted, i);
    // Bytes that do not decode become a replacement character, so the line can still be searched.
    chars.push_back(cp.value_or(U'\uFFFD'));
  }
  if (chars.empty()) return fail_text("position is on an empty line");

  const std::size_t last = chars.size() - 1;
  // A column past the end is clamped: in "abc" column 9 gives index 2.
  std::size_t i = column == 0 ? last : static_cast<std::size_t>(std::min<std::uint64_t>(column - 1, last));
  // A cursor just behind a word still counts as on it: in "foo(" column 4 is the bracket, so the
  // index steps back to the last "o".
  if (!is_identifier_char(chars[i]) && i > 0 && is_identifier_char(chars[i - 1])) --i;
  if (!is_identifier_char(chars[i])) return fail_text("position is not on an identifier");

  std::size_t start = i;
  while (start > 0 && is_identifier_char(chars[start - 1])) --start;
  std::size_t end = i + 1;
  while (end < chars.size() && is_identifier_char(chars[end])) ++end;
  std::string out;
  for (std::size_t k = start; k < end; ++k) out.push_back(static_cast<char>(chars[k]));
  return out;
}

std::string glob_to_regex_text(std::string_view glob) {
  std::string out = "^";
  for (std::size_t i = 0; i < glob.size();) {
    char c = glob[i];
    if (c == '*') {
      if (i + 1 < glob.size() && glob[i + 1] == '*') {
        out += ".*";
        i += 2;
        if (i < glob.size() && glob[i] == '/') ++i;
      } else {
        out += "[^/]*";
        ++i;
      }
      continue;
    }
    if (c == '?') {
      out += "[^/]";
      ++i;
      continue;
    }
    // strchr also finds the terminating zero, so a zero byte needs its own test to avoid being
    // escaped.
    if (std::strchr(".+^${}()|[]\\", c) != nullptr && c != '\0') {
      out.push_back('\\');
      out.push_back(c);
      ++i;
      continue;
    }
    // Copy one whole character (multi-byte ones stay intact).
    std::size_t next = i;
    (void)utf8_decode_next(glob, next);
    out.append(glob.substr(i, next - i));
    i = next;
  }
  out += "$";
  return out;
}

Pcre2Regex glob_to_regex(std::string_view glob) {
  RegexOptions options;
  // Without this option "$" would also match before a final line feed.
  options.dollar_end_only = true;
  auto compiled = Pcre2Regex::compile(glob_to_regex_text(glob), options);
  if (compiled) return std::move(compiled).value();
  // If the pattern does not compile, this one matches only the empty string, so no real path is
  // selected.
  return Pcre2Regex::compile("^$", options).value_or(Pcre2Regex());
}

}  // namespace mossvane
