/*
 * Turns a search query into a numbered text list of web results. web_search_tool checks the
 * sandbox mode and arguments, then has fetch_search_page request the page on a worker thread and
 * waits for it. The body reaches parse_search_results as UTF-8, whatever charset the response
 * named, and regular expressions pull links and snippets out of it. No state is kept between calls
 * apart from the compiled patterns, which are function-local statics built on first use.
 */
#include "tools/web/web_search.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <unicode/ucnv.h>

#include "base/injection.hpp"
#include "base/regex.hpp"
#include "base/utf8.hpp"
#include "catalog/names.hpp"
#include "net/http_client.hpp"
#include "tools/args.hpp"
#include "tools/shell/shell_support.hpp"
#include "tools/web/web_fetch.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane {

namespace {

// Lower-cases the header first, so the match ignores case. `text/html; Charset="ISO-8859-1"` gives
// `iso-8859-1`: the text after the 8 characters of `charset=`, cut at a semicolon or space,
// without quotes.
std::optional<std::string> charset_of(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  const std::string lower = ascii_lowered(*content_type);
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  std::string cs = lower.substr(at + 8);
  const auto end = cs.find_first_of("; ");
  if (end != std::string::npos) cs.resize(end);
  cs.erase(std::remove(cs.begin(), cs.end(), '"'), cs.end());
  return cs.empty() ? std::nullopt : std::optional<std::string>(cs);
}

// The body as UTF-8 text in the charset the response names.
std::string decode_body(const std::string& body, const std::optional<std::string>& charset) {
  if (!charset || *charset == "utf-8" || *charset == "utf8") return utf8_sanitize(body);
  UErrorCode status = U_ZERO_ERROR;
  // Sizing pass: with no output buffer ICU returns the byte count needed and reports
  // U_BUFFER_OVERFLOW_ERROR, which is the expected outcome here although U_FAILURE counts it as an
  // error. The Latin-1 bytes `Caf\xE9` need 5 bytes, since é takes two in UTF-8.
  const int32_t needed = ucnv_convert("UTF-8", charset->c_str(), nullptr, 0, body.data(),
                                      static_cast<int32_t>(body.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return utf8_sanitize(body);
  std::string out(static_cast<std::size_t>(needed), '\0');
  // ICU calls return at once when status already holds an error, so the overflow from the sizing
  // pass must be cleared before converting.
  status = U_ZERO_ERROR;
  ucnv_convert("UTF-8", charset->c_str(), out.data(), needed, body.data(), static_cast<int32_t>(body.size()),
               &status);
  if (U_FAILURE(status)) return utf8_sanitize(body);
  return utf8_sanitize(out);
}

}  // namespace

Result<std::string> fetch_search_page(std::string_view query, const WebSearchOptions& options) {
  HttpClientOptions client_options;
  client_options.timeout = options.timeout;
  client_options.user_agent = std::string(kWebSearchUserAgent);
  client_options.max_redirects = 10;
  client_options.ca_pem = options.ca_pem;
  auto client = HttpClient::create(client_options);
  if (!client) return fail_text(client.error().text());
  // The endpoint must not carry a query of its own, because `?` is appended here. "rust lang"
  // becomes `?q=rust+lang&kl=us-en`.
  const std::string url =
      options.endpoint + "?" + form_urlencode({{"q", std::string(query)}, {"kl", "us-en"}});
  auto response = client->send(HttpRequest::get(url));
  if (!response) return fail_text(response.error().text());
  if (!response->is_success()) return fail_text(fmt::format("HTTP {} from web search", response->status));
  return decode_body(response->body, charset_of(response->header("Content-Type")));
}

std::string html_fragment_to_text(std::string_view fragment) {
  static const Pcre2Regex tag_re = compile_fixed_regex(R"((?s)<[^>]+>)");
  // Tags go before entities are decoded; the other way round, an escaped `&lt;b&gt;` in a title
  // would turn into a tag and vanish.
  return shell_detail::collapse_unicode_space(decode_html_entities(tag_re.replace_all(fragment, " ")));
}

std::vector<WebSearchResult> parse_search_results(std::string_view html, std::size_t max_results) {
  static const Pcre2Regex snippet_re =
      compile_fixed_regex(R"re((?is)<a[^>]*class="[^"]*\bresult__snippet\b[^"]*"[^>]*>(.*?)</a>)re");
  // Group 1 is the href and group 2 the title markup. The href has to come after the class
  // attribute in the tag to match.
  static const Pcre2Regex result_re = compile_fixed_regex(
      R"re((?is)<a[^>]*class="[^"]*\bresult__a\b[^"]*"[^>]*href="([^"]+)"[^>]*>(.*?)</a>)re");
  std::vector<std::string> snippets;
  // Collected for the whole page up front, because results look their snippet up by link position.
  for (const auto& m : snippet_re.find_all(html))
    snippets.push_back(html_fragment_to_text(group_text(m, html, 1)));

  std::vector<WebSearchResult> results;
  const auto matches = result_re.find_all(html);
  for (std::size_t p = 0; p < matches.size(); ++p) {
    if (results.size() >= max_results) break;
    const auto& m = matches[p];
    // An href is HTML-escaped, so `&amp;` must become `&` before the query can be split into its
    // parameters.
    std::string link = decode_html_entities(group_text(m, html, 1));
    if (link.rfind("//", 0) == 0) link = "https://" + link.substr(2);
    auto url = parse_absolute_url(link);
    if (!url) continue;
    std::optional<std::string> address;
    // A redirect link carries its target in `uddg`, which parse_form_query has already
    // percent-decoded. The first `uddg` decides: if it is not http or https, address stays empty
    // and the link itself is considered below.
    if (url->path.find("/l/") != std::string::npos) {
      for (const auto& [name, value] : parse_form_query(url->query)) {
        if (name != "uddg") continue;
        if (value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0) address = value;
        break;
      }
    }
    if (!address) {
      // parse_absolute_url accepts other schemes too, so the scheme is checked here.
      if (url->scheme != "https" && url->scheme != "http") continue;
      address = link;
    }
    std::string title = html_fragment_to_text(group_text(m, html, 2));
    if (title.empty()) continue;
    // Indexed by p, not by results.size(): skipped links still use up their snippet, so later
    // results keep their own.
    results.push_back(
        {std::move(title), std::move(*address), p < snippets.size() ? snippets[p] : std::string()});
  }
  return results;
}

ShellToolResult web_search_tool(const Json& arguments, SandboxMode sandbox_mode,
                                const WebSearchOptions& options) {
  if (sandbox_mode == SandboxMode::Os) {
    return ShellToolResult::failure(
        "WebSearch refused: the OS sandbox is on, and web tools run in-process where the OS cannot confine "
        "them. "
        "Work offline, or the operator can switch the sandbox to Advisory/Off in Settings → Safety for steps "
        "that need the web.");
  }
  const std::string query(trim_unicode(arg_str_any(arguments, {"query", "q", "search", "text"})));
  if (query.empty()) return ShellToolResult::failure("WebSearch: missing query");
  // Clamped while still signed: -3 becomes 1, whereas casting first would make it a huge count.
  const auto max_results =
      static_cast<std::size_t>(std::clamp<std::int64_t>(arg_int(arguments, "max_results", 8), 1, 20));

  // The worker writes this variable by reference, so it must outlive the thread and may be read
  // only after join().
  Result<std::string> page = fail_text("search thread panicked");
  std::thread worker([&] {
    try {
      page = fetch_search_page(query, options);
    } catch (...) {
      page = fail_text("search thread panicked");
    }
  });
  worker.join();
  if (!page) return ShellToolResult::failure(page.error().text());

  const auto results = parse_search_results(*page, max_results);
  // An empty list is reported as a success, so the caller can tell it from a failed request.
  if (results.empty()) {
    return ShellToolResult::success(fmt::format(
        "No results for \"{}\". Try a different query, or use WebFetch if you have a URL.", query));
  }
  std::string text = fmt::format("Search results for \"{}\":\n", query);
  for (std::size_t i = 0; i < results.size(); ++i) {
    text += fmt::format("\n{}. {}\n   {}\n", i + 1, results[i].title, results[i].address);
    if (!results[i].snippet.empty()) text += fmt::format("   {}\n", results[i].snippet);
  }
  return ShellToolResult::success(wrap_untrusted_tool_output("WebSearch", std::move(text)));
}

}  // namespace mossvane
