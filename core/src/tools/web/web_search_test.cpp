/*
 * Tests the search tool at two levels. The parser and text helper run directly on HTML built from
 * small link and snippet builders. The whole tool then runs against a loopback server whose
 * scripted replies stand in for the search page, which covers the request sent, the exact text
 * returned, the result limit, HTTP errors and charset decoding. Refusals that return before a
 * request is made need no server.
 */
#include "tools/web/web_search.hpp"

#include <string>

#include <gtest/gtest.h>

#include "loopback_http_server.hpp"

namespace mossvane {
namespace {

// Puts class before href, the order the parser's pattern requires. Both arguments go in as raw
// HTML, so callers escape them themselves.
std::string result_link(const std::string& href, const std::string& title) {
  return "<a rel=\"nofollow\" class=\"result__a\" href=\"" + href + "\">" + title + "</a>\n";
}
std::string snippet(const std::string& text) {
  return "<a class=\"result__snippet\" href=\"x\">" + text + "</a>\n";
}

// Six links but five snippets. Link 2 is dropped for its scheme and link 5 for its blank title,
// leaving links 1, 3, 4 and 6; the last has no snippet at its position.
const std::string kPage =
    "<html><body>" +
    result_link("//duckduckgo.com/l/?uddg=https%3A%2F%2Fwww.rust-lang.org%2Flearn&amp;rut=abc",
                "<b>Rust</b> &amp; C") +
    snippet("A language <b>empowering</b>   everyone.") + result_link("javascript:alert(1)", "Bad") +
    snippet("skipped snippet") +
    result_link("https://duckduckgo.com/l/?uddg=ftp%3A%2F%2Fx.example", "Not http") + snippet("third") +
    result_link("https://duckduckgo.com/l/?other=1", "No uddg") + snippet("fourth") +
    result_link("https://example.com/empty", "   ") + snippet("fifth") +
    result_link("https://example.org/plain", "Plain") + "</body></html>";

TEST(ParseSearchResults, LinksTitlesAndSnippetsByPosition) {
  const auto results = parse_search_results(kPage, 20);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].title, "Rust & C");
  EXPECT_EQ(results[0].address, "https://www.rust-lang.org/learn");
  EXPECT_EQ(results[0].snippet, "A language empowering everyone.");
  // The javascript: link is skipped; the next result keeps its own snippet.
  EXPECT_EQ(results[1].title, "Not http");
  // The decoded `uddg` target is ftp, so the parser falls back to the https redirect link, still
  // percent-encoded.
  EXPECT_EQ(results[1].address, "https://duckduckgo.com/l/?uddg=ftp%3A%2F%2Fx.example");
  EXPECT_EQ(results[1].snippet, "third");
  EXPECT_EQ(results[2].address, "https://duckduckgo.com/l/?other=1");
  EXPECT_EQ(results[2].snippet, "fourth");
  EXPECT_EQ(results[3].title, "Plain");
  // This is link index 5, past the end of the five snippets, so the field is empty.
  EXPECT_EQ(results[3].snippet, "");
  EXPECT_EQ(parse_search_results(kPage, 1).size(), 1u);
}

TEST(HtmlFragmentToText, OneLine) {
  EXPECT_EQ(html_fragment_to_text("<b>Rust</b> &amp; C"), "Rust & C");
  // The tag becomes a space, which then merges with the line break and blanks around it; the outer
  // blanks are trimmed.
  EXPECT_EQ(html_fragment_to_text("  a<br>\n b  "), "a b");
}

// GoogleTest builds a new fixture for each test, so routes and recorded requests do not carry
// over. SetUp points the endpoint at this test's own server.
class WebSearchTool : public ::testing::Test {
 protected:
  void SetUp() override { options_.endpoint = server_.url("/html/"); }
  testing::LoopbackHttpServer server_;
  WebSearchOptions options_;
};

TEST_F(WebSearchTool, SendsTheQueryAndListsResults) {
  server_.route("GET", "/html/", testing::ScriptedResponse::text(200, kPage, "text/html; charset=utf-8"));
  auto r = web_search_tool(Json{{"q", "  rust lang  "}, {"max_results", 2}}, SandboxMode::Advisory, options_);
  ASSERT_TRUE(r.ok) << r.text;
  // Compares the full text, so numbering, indentation and blank lines are all fixed here. With a
  // limit of 2 the dropped javascript link does not count, and the second entry is the third link.
  EXPECT_EQ(r.text,
            "Search results for \"rust lang\":\n"
            "\n1. Rust & C\n   https://www.rust-lang.org/learn\n   A language empowering everyone.\n"
            "\n2. Not http\n   https://duckduckgo.com/l/?uddg=ftp%3A%2F%2Fx.example\n   third\n");
  const auto requests = server_.requests_to("/html/");
  ASSERT_EQ(requests.size(), 1u);
  // The blanks around the query are trimmed before encoding; the inner one becomes `+`.
  EXPECT_EQ(requests[0].query, "q=rust+lang&kl=us-en");
  EXPECT_EQ(requests[0].header("User-Agent"), std::string(kWebSearchUserAgent));
}

TEST_F(WebSearchTool, ResultCountIsClamped) {
  std::string page;
  // Thirty links exceed the upper limit of 20, so the limit and not the page size decides the
  // counts.
  for (int i = 0; i < 30; ++i)
    page += result_link("https://e.com/" + std::to_string(i), "T" + std::to_string(i));
  server_.route("GET", "/html/", testing::ScriptedResponse::text(200, page, "text/html"));
  const auto count = [&](const Json& args) {
    auto r = web_search_tool(args, SandboxMode::Off, options_);
    std::size_t n = 0;
    // Counts address lines: a newline, three spaces and https. The page has no snippets, so one
    // match means one result.
    for (std::size_t at = r.text.find("\n   https://"); at != std::string::npos;
         at = r.text.find("\n   https://", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(Json{{"query", "x"}, {"max_results", 0}}), 1u);
  EXPECT_EQ(count(Json{{"query", "x"}, {"max_results", -3}}), 1u);
  EXPECT_EQ(count(Json{{"query", "x"}, {"max_results", 50}}), 20u);
  // Without max_results the default of 8 applies.
  EXPECT_EQ(count(Json{{"query", "x"}}), 8u);
}

TEST_F(WebSearchTool, NoResultsFailuresAndLatin1) {
  server_.route("GET", "/html/", testing::ScriptedResponse::text(200, "<html>nothing</html>", "text/html"));
  EXPECT_EQ(web_search_tool(Json{{"search", "zzz"}}, SandboxMode::Off, options_).text,
            "No results for \"zzz\". Try a different query, or use WebFetch if you have a URL.");
  // Routes the same path again; the checks that follow rely on the newest reply being the one
  // served.
  server_.route("GET", "/html/", testing::ScriptedResponse::text(503, "busy"));
  auto busy = web_search_tool(Json{{"text", "zzz"}}, SandboxMode::Off, options_);
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.text, "HTTP 503 from web search");
  // `\xE9` is é in ISO-8859-1 but not valid UTF-8 by itself. Finding `\xC3\xA9` in the output
  // shows that the charset from the header was used.
  server_.route("GET", "/html/",
                testing::ScriptedResponse::text(200, result_link("https://e.com/", "Caf\xE9"),
                                                "text/html; charset=ISO-8859-1"));
  auto latin = web_search_tool(Json{{"query", "cafe"}}, SandboxMode::Off, options_);
  EXPECT_NE(latin.text.find("1. Caf\xC3\xA9\n"), std::string::npos) << latin.text;
}

TEST(WebSearchRefusals, SandboxAndMissingQuery) {
  EXPECT_EQ(
      web_search_tool(Json{{"query", "x"}}, SandboxMode::Os).text,
      "WebSearch refused: the OS sandbox is on, and web tools run in-process where the OS cannot confine "
      "them. Work offline, or the operator can switch the sandbox to Advisory/Off in Settings → Safety for "
      "steps that need the web.");
  // Blanks alone trim to nothing, so they give the same failure as an absent argument.
  EXPECT_EQ(web_search_tool(Json{{"query", " \t "}}, SandboxMode::Off).text, "WebSearch: missing query");
  EXPECT_EQ(web_search_tool(Json::object(), SandboxMode::Off).text, "WebSearch: missing query");
}

}  // namespace
}  // namespace mossvane
