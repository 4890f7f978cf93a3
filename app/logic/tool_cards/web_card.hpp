// The parse of the web tools' answers: a fetch's address and page lines,
// and a search's query and hits (title, address, snippet). Addresses are
// only data here; the cards open them through the chat's link rule.
//
// Any thread; pure, slices of the result. Nothing fails: a message without
// the tools' layout has no address or no hits.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace mossvane {

struct WebFetchSplit {
  std::optional<std::string_view> url;
  std::vector<std::string_view> body_lines;  // non-blank, untrimmed
};
WebFetchSplit split_web_fetch(std::string_view text);

struct WebHit {
  std::string_view title;
  std::string_view url;
  std::optional<std::string_view> snippet;
};
struct SearchResultList {
  std::optional<std::string_view> query;
  std::vector<WebHit> hits;
};
// The tool writes titles at column 0, so an indented line ("   2. ...")
// never starts a hit: a snippet that begins with a number stays a snippet.
SearchResultList parse_web_search(std::string_view text);

inline constexpr std::size_t kWebFetchLines = 40;
inline constexpr std::size_t kWebHitsShown = 10;

}  // namespace mossvane
