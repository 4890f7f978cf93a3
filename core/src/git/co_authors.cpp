/*
 * Cuts a commit message into lines and turns each one that starts with a known trailer key into a
 * name and an address, passing over the rest.
 */
#include "git/co_authors.hpp"

#include "base/utf8.hpp"

namespace mossvane {

std::optional<CoAuthor> parse_co_author_trailer(std::string_view line) {
  static constexpr std::string_view kLower = "Co-authored-by:";
  static constexpr std::string_view kTitle = "Co-Authored-By:";
  std::string_view trimmed = trim_unicode(line);
  if (!trimmed.starts_with(kLower) && !trimmed.starts_with(kTitle)) return std::nullopt;
  // Both accepted spellings are 15 characters long, so the length of one serves for either.
  std::string_view rest = trim_unicode(trimmed.substr(kLower.size()));
  std::size_t lt = rest.find('<');
  if (lt == std::string_view::npos) return CoAuthor{std::string(rest), std::string()};
  std::string_view email = rest.substr(lt + 1);
  while (!email.empty() && email.back() == '>') email.remove_suffix(1);
  return CoAuthor{std::string(trim_unicode(rest.substr(0, lt))), std::string(trim_unicode(email))};
}

std::vector<CoAuthor> parse_co_author_trailers(std::string_view message) {
  std::vector<CoAuthor> out;
  std::size_t start = 0;
  // The bound includes size(), so an empty message is read as one empty line. A CR before the line
  // end goes in the trimming.
  while (start <= message.size()) {
    std::size_t end = message.find('\n', start);
    std::string_view line =
        message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (auto author = parse_co_author_trailer(line)) out.push_back(std::move(*author));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace mossvane
