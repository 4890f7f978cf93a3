#include "tools/web/web_fetch.hpp"

#include <string>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "tls_test_server.hpp"

namespace mossvane {
namespace {

IpAddress ip(const std::string& text) { return *parse_ip_address(text); }

TEST(IsDisallowedAddress, Table) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"0.1.2.3", true},
      {"10.1.2.3", true},
      {"127.0.0.1", true},
      {"169.254.1.1", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"192.168.1.1", true},
      {"192.0.2.1", true},
      {"198.51.100.7", true},
      {"203.0.113.9", true},
      {"255.255.255.255", true},
      {"100.64.0.1", true},
      {"100.127.255.255", true},
      {"100.128.0.1", false},
      {"198.18.0.1", true},
      {"198.19.255.255", true},
      {"198.20.0.1", false},
      {"192.0.0.8", true},
      {"224.0.0.1", true},
      {"239.255.255.255", true},
      {"240.0.0.1", true},
      {"8.8.8.8", false},
      {"93.184.216.34", false},
      {"::", true},
      {"::1", true},
      {"fc00::1", true},
      {"fd12::1", true},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", true},
      {"ff02::1", true},
      {"::ffff:8.8.8.8", true},
      {"::8.8.8.8", true},
      {"64:ff9b::808:808", true},
      {"2002:a00:1::", true},
      {"2002:808:808::", false},
      {"2001:db8::1", false},
      {"2606:4700::1111", false},
  };
  for (const auto& [text, disallowed] : rows) EXPECT_EQ(is_disallowed_address(ip(text)), disallowed) << text;
}

WebFetchPolicy table_policy() {
  WebFetchPolicy p;
  p.resolver = [](const std::string& host, std::uint16_t) -> Result<std::vector<IpAddress>> {
    if (auto literal = parse_ip_address(host)) return std::vector<IpAddress>{*literal};
    if (host == "public.test") return std::vector<IpAddress>{ip("93.184.216.34"), ip("2606:4700::1111")};
    if (host == "ten.test") return std::vector<IpAddress>{ip("10.1.2.3")};
    if (host == "mixed.test") return std::vector<IpAddress>{ip("93.184.216.34"), ip("192.168.0.1")};
    if (host == "nat.test") return std::vector<IpAddress>{ip("64:ff9b::a00:1")};
    if (host == "empty.test") return std::vector<IpAddress>{};
    return fail_text("failed to lookup address information: Name or service not known");
  };
  return p;
}

TEST(CheckPublicHttpsUrl, PolicyTable) {
  const auto policy = table_policy();
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"https://public.test/page", ""},
      {"http://public.test/", "WebFetch refused: only HTTPS URLs are allowed"},
      {"https://user:pw@public.test/", "WebFetch refused: URLs with embedded credentials are not allowed"},
      {"https://user@public.test/", "WebFetch refused: URLs with embedded credentials are not allowed"},
      {"https://localhost:8443/", "WebFetch refused: local/internal hostnames are not allowed"},
      {"https://api.localhost/", "WebFetch refused: local/internal hostnames are not allowed"},
      {"https://Printer.LOCAL/", "WebFetch refused: local/internal hostnames are not allowed"},
      {"https://db.internal/", "WebFetch refused: local/internal hostnames are not allowed"},
      {"https://ten.test/", "WebFetch refused: host resolves to a private or reserved address (10.1.2.3)"},
      {"https://mixed.test/",
       "WebFetch refused: host resolves to a private or reserved address (192.168.0.1)"},
      {"https://nat.test/",
       "WebFetch refused: host resolves to a private or reserved address (64:ff9b::a00:1)"},
      {"https://[::ffff:10.0.0.1]/", "WebFetch refused: host resolves to a private or reserved address"},
      {"https://127.0.0.1:9/",
       "WebFetch refused: host resolves to a private or reserved address (127.0.0.1)"},
      {"https://empty.test/", "WebFetch refused: host did not resolve to an address"},
      {"https://unknown.test/",
       "WebFetch refused: could not resolve host: failed to lookup address information"},
      {"https://", "WebFetch: invalid URL: "},
  };
  for (const auto& [url, expected] : rows) {
    auto r = check_public_https_url(url, policy);
    if (expected.empty()) {
      ASSERT_TRUE(r.has_value()) << url << ": " << r.error().text();
      EXPECT_EQ(r->addresses.size(), 2u);
    } else {
      ASSERT_FALSE(r.has_value()) << url;
      EXPECT_EQ(r.error().text().rfind(expected, 0), 0u) << url << ": " << r.error().text();
    }
  }
}

TEST(DecodeHtmlEntities, Table) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"&amp;lt;", "&lt;"},
      {"&amp;#65;", "A"},
      {"&#x41;&#65;", "AA"},
      {"&#xD800;", "&#xD800;"},
      {"&#1F;", "&#1F;"},
      {"&#X41;", "&#X41;"},
      {"a&nbsp;b", "a b"},
      {"&mdash;&hellip;", "—…"},
      {"&ldquo;q&rdquo;", "“q”"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
      {"&#99999999999;", "&#99999999999;"},
      {"&#x110000;", "&#x110000;"},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(decode_html_entities(in), out) << in;
}

TEST(HtmlToText, TitleBlocksAndLines) {
  const std::string html =
      "<!DOCTYPE html><html><head><title> The  &amp; Page </title><style>p{}</style></head>"
      "<body><script>var x = '<p>';</script><h1>Heading</h1><p>First   para</p>\n\n\n<p>Second<br>line</p>"
      "<!-- note --><div>Tail &lt;ok&gt;</div></body></html>";
  EXPECT_EQ(html_to_text(html), "# The & Page\n\nHeading\nFirst para\n\nSecond\nline\nTail <ok>");
  // A page that starts with its title does not repeat it.
  EXPECT_EQ(html_to_text("<head><title>Hi</title></head><body><p>Hi there</p></body>"), "Hi there");
  EXPECT_TRUE(looks_like_html("<P>alone"));
  EXPECT_FALSE(looks_like_html("{\"a\": \"<b>\"}"));
}

class WebFetchOverTls : public ::testing::Test {
 protected:
  WebFetchOverTls()
      : server_({"site.test"}, [this](const testing::TlsTestRequest& r) { return answer(r); }) {}

  testing::TlsTestResponse answer(const testing::TlsTestRequest& r) {
    const std::string base = "https://site.test:" + std::to_string(server_.port());
    if (r.target == "/page") {
      return {200,
              {{"Content-Type", "text/html"}},
              "<html><head><title>Hello</title></head><body><p>World</p></body></html>",
              0};
    }
    if (r.target == "/json") return {200, {}, "  {\"a\": 1}\n", 0};
    if (r.target == "/to-page") return {302, {{"Location", "/page"}}, "", 0};
    if (r.target == "/to-private")
      return {302, {{"Location", "https://evil.test:" + std::to_string(server_.port()) + "/"}}, "", 0};
    if (r.target == "/to-http") return {301, {{"Location", "http://site.test/page"}}, "", 0};
    if (r.target.rfind("/hop", 0) == 0) {
      const int n = std::stoi(r.target.substr(4));
      return {302, {{"Location", base + "/hop" + std::to_string(n + 1)}}, "", 0};
    }
    if (r.target == "/huge") return {200, {}, "", 64ull << 20};
    if (r.target == "/secret") return {200, {}, "token: ghp_abcdefghijklmnopqrstuvwxyz0123", 0};
    return {404, {}, "missing", 0};
  }

  // Loopback is admitted only here; production refuses it.
  WebFetchPolicy policy() const {
    WebFetchPolicy p;
    p.resolver = [](const std::string& host, std::uint16_t) -> Result<std::vector<IpAddress>> {
      if (host == "site.test") return std::vector<IpAddress>{ip("127.0.0.1")};
      if (host == "evil.test") return std::vector<IpAddress>{ip("10.0.0.5")};
      if (auto literal = parse_ip_address(host)) return std::vector<IpAddress>{*literal};
      return fail_text("not found");
    };
    p.disallowed = [](const IpAddress& a) {
      return !(!a.is_v6 && a.bytes[0] == 127) && is_disallowed_address(a);
    };
    p.ca_pem = server_.ca_pem();
    return p;
  }

  std::string url(const std::string& path) const {
    return "https://site.test:" + std::to_string(server_.port()) + path;
  }

  Result<FetchedPage> fetch(const std::string& path, const WebFetchPolicy& p) {
    auto checked = check_public_https_url(url(path), p);
    if (!checked) return checked.error();
    return fetch_url_text(*checked, p);
  }

  ShellToolResult tool(const Json& args) {
    ShellToolContext ctx;
    ctx.workspace_root = dir_.path();
    ctx.sandbox_mode = SandboxMode::Advisory;
    return web_fetch_tool(args, ctx, policy());
  }

  testing::TempDir dir_;
  testing::TlsTestServer server_;
};

TEST_F(WebFetchOverTls, FetchesThroughThePinnedAddress) {
  // "site.test" exists only in the test resolver: the request reached the
  // server through the pinned address.
  auto r = tool(Json{{"href", "site.test:" + std::to_string(server_.port()) + "/page"}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "Fetched " + url("/page") + "\n\n# Hello\n\nWorld");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].host, "site.test:" + std::to_string(server_.port()));
}

TEST_F(WebFetchOverTls, SocketsOnlyGoToCheckedAddresses) {
  auto p = policy();
  CheckedUrl forged{*parse_absolute_url("https://127.0.0.1:" + std::to_string(server_.port()) + "/page"),
                    {ip("127.0.0.2")}};
  auto r = fetch_url_text(forged, p);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebFetchOverTls, ProductionPolicyRefusesLoopbackAndUntrustedCertificatesFail) {
  auto refused = check_public_https_url("https://127.0.0.1:" + std::to_string(server_.port()) + "/page");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "WebFetch refused: host resolves to a private or reserved address (127.0.0.1)");
  auto p = policy();
  p.ca_pem.clear();
  auto r = fetch("/page", p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text().rfind("error sending request for url (" + url("/page") + "): ", 0), 0u)
      << r.error().text();
}

TEST_F(WebFetchOverTls, RedirectsAreCheckedHopByHop) {
  auto followed = fetch("/to-page", policy());
  ASSERT_TRUE(followed.has_value()) << followed.error().text();
  EXPECT_NE(followed->text.find("World"), std::string::npos);
  for (const std::string path : {"/to-private", "/to-http"}) {
    auto r = fetch(path, policy());
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_NE(r.error().text().find("redirect target is not an allowed public HTTPS URL"), std::string::npos)
        << r.error().text();
  }
  // Four redirects are followed; the fifth answer is returned as it is.
  auto chain = fetch("/hop1", policy());
  ASSERT_FALSE(chain.has_value());
  EXPECT_EQ(chain.error().text(), "HTTP 302 fetching " + url("/hop1"));
  EXPECT_EQ(server_.requests().back().target, "/hop5");
}

TEST_F(WebFetchOverTls, StatusAndPlainBodies) {
  auto missing = tool(Json{{"url", url("/nothing")}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "HTTP 404 fetching " + url("/nothing"));
  auto json = tool(Json{{"url", url("/json")}});
  EXPECT_EQ(json.text, "Fetched " + url("/json") + "\n\n{\"a\": 1}");
  auto secret = tool(Json{{"url", url("/secret")}});
  EXPECT_EQ(secret.text.find("ghp_"), std::string::npos);
}

TEST_F(WebFetchOverTls, BodyCapStopsTheTransfer) {
  auto r = fetch("/huge", policy());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_TRUE(r->truncated);
  EXPECT_EQ(r->text.size(), kWebFetchBodyCap);
  // The server could not push the whole 64 MiB: the client stopped reading.
  EXPECT_LT(server_.body_bytes_sent(), 20ull << 20);

  auto shaped = tool(Json{{"url", url("/huge")}, {"max_chars", 10}});
  ASSERT_TRUE(shaped.ok);
  EXPECT_LT(shaped.text.size(), 1000u);  // max_chars 10 counts as 500
}

TEST(WebFetchTool, RefusalsBeforeAnyRequest) {
  ShellToolContext ctx;
  ctx.sandbox_mode = SandboxMode::Os;
  EXPECT_EQ(
      web_fetch_tool(Json{{"url", "https://example.com"}}, ctx).text,
      "WebFetch refused: the OS sandbox is on, and web tools run in-process where the OS cannot confine "
      "them. "
      "Work offline, or the operator can switch the sandbox to Advisory/Off in Settings → Safety for steps "
      "that need the web.");
  ctx.sandbox_mode = SandboxMode::Off;
  EXPECT_EQ(web_fetch_tool(Json{{"url", ""}}, ctx).text, "WebFetch: missing url");
  EXPECT_EQ(web_fetch_tool(Json::object(), ctx).text, "WebFetch: missing url");
  EXPECT_EQ(web_fetch_tool(Json{{"url", "http://example.com"}}, ctx, table_policy()).text,
            "WebFetch refused: only HTTPS URLs are allowed");
  EXPECT_EQ(web_fetch_tool(Json{{"link", "ten.test/x"}}, ctx, table_policy()).text,
            "WebFetch refused: host resolves to a private or reserved address (10.1.2.3)");
}

}  // namespace
}  // namespace mossvane
