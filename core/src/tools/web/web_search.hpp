// The `WebSearch` tool: sends the query to the HTML search page (DuckDuckGo
// by default; the endpoint is a setting so tests serve a canned page), picks
// result links, titles and snippets out of the page and returns a numbered
// list, framed as untrusted content when it looks like instructions.
//
// Threads: a tool worker; the request runs on a thread of its own and the
// call waits for it. Failures are the tool's failure texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/shell/shell_context.hpp"

namespace mossvane {

inline constexpr std::string_view kWebSearchEndpoint = "https://html.duckduckgo.com/html/";
inline constexpr std::string_view kWebSearchUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36";

struct WebSearchOptions {
  std::string endpoint = std::string(kWebSearchEndpoint);
  std::string ca_pem;  // extra trusted authority (tests)
  std::chrono::milliseconds timeout{20'000};
};

struct WebSearchResult {
  std::string title;
  std::string address;
  std::string snippet;
};

// The result page's HTML, or the client's error / "HTTP {status} from web search".
Result<std::string> fetch_search_page(std::string_view query, const WebSearchOptions& options = {});

// Tags become spaces, entities are decoded, white space collapses to single
// spaces on one line.
std::string html_fragment_to_text(std::string_view fragment);

// At most `max_results` results, in page order.
std::vector<WebSearchResult> parse_search_results(std::string_view html, std::size_t max_results);

ShellToolResult web_search_tool(const Json& arguments, SandboxMode sandbox_mode,
                                const WebSearchOptions& options = {});

}  // namespace mossvane
