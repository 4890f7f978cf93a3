/*
 * Checks the splitting of fetched pages and search answers, mainly which lines are kept, dropped
 * or attached to a hit.
 */
#include "tool_cards/web_card.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

TEST(WebCard, FetchSplit) {
  // The address loses its trailing space and blank lines vanish, but the indentation of "  body
  // line" stays.
  const WebFetchSplit f = split_web_fetch("Fetched https://example.com/a \n\n# Title\n\n  body line\r\n");
  EXPECT_EQ(f.url, "https://example.com/a");
  EXPECT_EQ(f.body_lines, (std::vector<std::string_view>{"# Title", "  body line"}));
  const WebFetchSplit bare = split_web_fetch("Fetched https://example.com");
  EXPECT_EQ(bare.url, "https://example.com");
  EXPECT_TRUE(bare.body_lines.empty());
  // The prefix match is case-sensitive, so both lines become body text.
  const WebFetchSplit lower = split_web_fetch("fetched https://example.com\nrefused");
  EXPECT_FALSE(lower.url);
  EXPECT_EQ(lower.body_lines.size(), 2u);
}

TEST(WebCard, SearchParse) {
  // The stray address comes before any title and is dropped. "1.5 is not a hit" has no ". " after
  // its digits, so it starts no hit.
  const SearchResultList r = parse_web_search(
      "Search results for \"imgui tables\":\nhttps://stray.example\n1. Tables in ImGui\n   "
      "https://a.example/t\n"
      "   2. steps to build a table\n   https://second.example\n2. No address\n   ignored snippet\n1.5 is "
      "not a hit\n");
  EXPECT_EQ(r.query, "imgui tables");
  ASSERT_EQ(r.hits.size(), 2u);
  EXPECT_EQ(r.hits[0].title, "Tables in ImGui");
  EXPECT_EQ(r.hits[0].url, "https://a.example/t");
  // An indented numbered line is the snippet, not a new hit.
  EXPECT_EQ(r.hits[0].snippet, "2. steps to build a table");
  EXPECT_EQ(r.hits[1].title, "No address");
  EXPECT_TRUE(r.hits[1].url.empty());
  // Without an address, the line after the title is not taken as a snippet.
  EXPECT_FALSE(r.hits[1].snippet);
  EXPECT_TRUE(parse_web_search("No results.").hits.empty());
}

}  // namespace
}  // namespace mossvane
