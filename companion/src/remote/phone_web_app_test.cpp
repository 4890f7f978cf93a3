/*
 * Checks the web app replies at two levels. Most tests call the rendering functions directly, with
 * the embedded templates or small made-up texts, and compare exact pieces of the result. The last
 * test starts a real companion and fetches the four routes over HTTP, which also covers the
 * headers and the way values are read from the request. The expected shell name is written out in
 * several places, so a new cache name in the worker means changing each of them.
 */
#include "remote/phone_web_app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "net/http_client.hpp"
#include "remote/phone_test_support.hpp"
#include "remote/phone_web_texts.hpp"

namespace mossvane::companion {
namespace {

// Counts matches that do not overlap, since the search resumes after each one. The piece must not
// be empty: an empty one would match at the same place forever.
std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

// One set of values with its two written forms. The page fields hold HTML-escaped text, while
// `start_url` is compared after the JSON is parsed and so holds the plain address.
struct PageCase {
  const char* label;
  PhonePageValues values;
  std::string manifest_href;  // as written in the page
  std::string start_url;      // as written in the manifest
  std::string apple_title;    // the meta element's content as written
  std::string title;          // the title element's text as written
};

class PhonePageTable : public ::testing::TestWithParam<PageCase> {};

// Renders both the page and the manifest from the same values, so a case fails if either one
// escapes too much or too little.
TEST_P(PhonePageTable, TheHeadCarriesTheEscapedValuesAndTheManifestTheRawOnes) {
  const PageCase& c = GetParam();
  const std::string page = render_phone_page(phone_page_template(), phone_overlay_script(), c.values);
  EXPECT_NE(page.find(R"(<link rel="manifest" href=")" + c.manifest_href + R"(">)"), std::string::npos)
      << page.substr(0, 900);
  EXPECT_NE(page.find(R"(<meta name="apple-mobile-web-app-title" content=")" + c.apple_title + R"(">)"),
            std::string::npos);
  EXPECT_NE(page.find("<title>" + c.title + "</title>"), std::string::npos);
  // The closing quote directly after the path occurs only in the template's own link, so a match
  // would mean the marker was not replaced.
  EXPECT_EQ(page.find(R"(href="/manifest.webmanifest">)"), std::string::npos);

  auto manifest = parse_json(render_phone_manifest(phone_manifest_template(), c.values));
  ASSERT_TRUE(manifest);
  EXPECT_EQ((*manifest)["start_url"], c.start_url);
  EXPECT_EQ((*manifest)["name"], c.values.title);
  EXPECT_EQ((*manifest)["short_name"], c.values.home_name);
}

// In the first case "ü" is two UTF-8 bytes and becomes "%C3%BC", the space becomes "+" and the "&"
// inside the name becomes "%26"; only the "&" that separates the parameters turns into "&amp;" in
// the page. The second case shows that double quotes, angle brackets and ampersands are escaped
// but apostrophes are not, and that an empty host leaves out "&host=". The labels become test
// names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    PhoneWebApp, PhonePageTable,
    ::testing::Values(PageCase{"host_with_ampersand_space_and_letters",
                               {false, "Büro & Lab", "TS Büro", "Mossvane Büro · Tailscale"},
                               "/manifest.webmanifest?via=tailscale&amp;host=B%C3%BCro+%26+Lab",
                               "/?via=tailscale&host=B%C3%BCro+%26+Lab",
                               "TS Büro",
                               "Mossvane Büro · Tailscale"},
                      PageCase{"names_with_quote_and_angle",
                               {false, "", "Say \"hi\"", "A<b> & 'c'"},
                               "/manifest.webmanifest?via=tailscale",
                               "/?via=tailscale",
                               "Say &quot;hi&quot;",
                               "A&lt;b&gt; &amp; 'c'"},
                      PageCase{"relay_without_host",
                               {true, "", "Relay", "Mossvane Relay"},
                               "/manifest.webmanifest?via=relay",
                               "/?via=relay",
                               "Relay",
                               "Mossvane Relay"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PhonePage, TheOverlayStandsOnceBeforeTheOnlyClosingBodyAndTheHeadKeepsItsOrder) {
  const std::string page = render_phone_page(phone_page_template(), phone_overlay_script(), {});
  EXPECT_EQ(count_of(page, "</body>"), 1u);
  const auto overlay = page.find(phone_overlay_script());
  ASSERT_NE(overlay, std::string::npos);
  // The end of the overlay must be exactly where the closing tag begins, so nothing may stand
  // between them.
  EXPECT_EQ(overlay + phone_overlay_script().size(), page.find("</body>"));
  // The first theme-color entry ends in `">` right after the colour, so it cannot match the second
  // one, which goes on with a media attribute. That second entry needs the R"x( delimiter because
  // its text contains `)"`, which would end a plain raw string early.
  const std::vector<std::string> head = {
      R"(<meta charset="utf-8">)",
      R"(<meta name="viewport" content="width=device-width,initial-scale=1,viewport-fit=cover">)",
      R"(<meta name="theme-color" content="#030604">)",
      R"x(<meta name="theme-color" content="#030604" media="(prefers-color-scheme: dark)">)x",
      R"(<meta name="apple-mobile-web-app-capable" content="yes">)",
      R"(<meta name="mobile-web-app-capable" content="yes">)",
      R"(<meta name="apple-mobile-web-app-status-bar-style" content="black-translucent">)",
      R"(<meta name="apple-mobile-web-app-title")",
      R"(<link rel="manifest")",
      R"(<link rel="icon" type="image/png" sizes="192x192" href="/icon-192-v2.png">)",
      R"(<link rel="apple-touch-icon" href="/icon-180-v2.png">)",
      "<title>",
      "<style>"};
  std::size_t at = 0;
  for (const auto& piece : head) {
    // Each search starts where the last match ended, so a piece that is present but out of order
    // fails as well.
    const auto found = page.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found + piece.size();
  }
}

// Compares the key lists of the template and the served manifest, so a key that is added, lost or
// moved fails the test.
TEST(PhoneManifest, KeepsTheTemplatesKeyOrderWithTheThreeFieldsInPlace) {
  auto served = parse_json(render_phone_manifest(phone_manifest_template(), {true, "Desk", "RL Desk", "T"}));
  auto original = parse_json(phone_manifest_template());
  ASSERT_TRUE(served && original);
  std::vector<std::string> served_keys, original_keys;
  for (auto& [key, value] : served->items()) served_keys.push_back(key);
  for (auto& [key, value] : original->items()) original_keys.push_back(key);
  EXPECT_EQ(served_keys, original_keys);
  // An object that sorted its keys would put "icons" ahead of "id", so this also shows that the
  // template's order is kept.
  EXPECT_EQ(served_keys.front(), "id");
  EXPECT_EQ((*served)["start_url"], "/?via=relay&host=Desk");
  // The shortcuts and icons are read back to show that nested values pass through untouched.
  EXPECT_EQ((*served)["shortcuts"][1]["url"], "/?go=queue");
  EXPECT_EQ((*served)["icons"][2]["purpose"], "maskable");
}

// "{not json" fails to parse, so rendering starts from an empty object. The whole text is
// compared, which pins the order of the keys and the absence of others.
TEST(PhoneManifest, ATemplateThatDoesNotParseGivesOnlyTheThreeFields) {
  auto served = parse_json(render_phone_manifest("{not json", {false, "", "Mossvane", "Mossvane Tailscale"}));
  ASSERT_TRUE(served);
  EXPECT_EQ(dump_json(*served),
            R"({"name":"Mossvane Tailscale","short_name":"Mossvane","start_url":"/?via=tailscale"})");
}

// The marker is matched exactly, so spaces around "=" or double quotes give "unknown", as does an
// empty name. A missing closing apostrophe is tolerated and the rest of the text is the name.
TEST(PhoneWorkerShell, ReadsTheCacheNameOrUnknown) {
  const struct {
    std::string worker, shell;
  } cases[] = {
      {"const CACHE='mossvane-vexil-v7';\nself.x=1;", "mossvane-vexil-v7"},
      {"const CACHE = \"spaced\";", "unknown"},
      {"self.addEventListener('install',()=>{});", "unknown"},
      {"const CACHE='';", "unknown"},
      {"const CACHE='open", "open"},
  };
  for (const auto& c : cases) EXPECT_EQ(service_worker_shell(c.worker), c.shell) << c.worker;
  EXPECT_EQ(service_worker_shell(phone_service_worker()), "mossvane-vexil-v200");
}

// The made-up page has two inline scripts, one script with a src and one style element, so the
// hashes can be counted by hand.
TEST(PhonePagePolicy, AllowsEachInlineElementByItsHashAndOnlyAPlainSocketHost) {
  const std::string page =
      "<html><head><style>b{}</style></head><body><script>one()</script>"
      "<script src=\"/x.js\"></script><script>two()</script></body></html>";
  const std::string policy = phone_page_policy(page, "192.168.1.5:7878");
  // printf 'one()' | openssl dgst -sha256 -binary | base64
  EXPECT_NE(policy.find("script-src 'sha256-HR7iaask9daLMRRskMI++QeJtjWDOjyPA6lGzYGzKW4=' 'sha256-"),
            std::string::npos);
  // one() and two() give two hashes and b{} gives one in each of the two style directives, four in
  // all. The script with a src adds none.
  EXPECT_EQ(count_of(policy, "'sha256-"), 2u + 1u + 1u) << "two scripts, one style (as style-src and -elem)";
  EXPECT_NE(
      policy.find("connect-src 'self' data: blob: https: ws://192.168.1.5:7878 wss://192.168.1.5:7878;"),
      std::string::npos);
  // A semicolon, a space, a double quote and an empty host are each refused. The ";" directly
  // after "https:" shows that nothing was appended to the sources.
  for (const char* hostile : {"evil.example; script-src *", "a b", "x\"y", ""}) {
    const std::string p = phone_page_policy(page, hostile);
    EXPECT_NE(p.find("connect-src 'self' data: blob: https:;"), std::string::npos) << hostile;
  }
}

TEST(PhoneWebRoutes, TheServerSendsThePageManifestVersionAndWorker) {
  phone_testing::Companion companion;
  HttpClient client = *HttpClient::create();
  // A request that fails is reported with its path and yields an empty reply, so the later checks
  // fail in the ordinary way instead of reading a missing value.
  const auto get = [&](const std::string& path) {
    auto reply = client.send(HttpRequest::get(companion.base() + path));
    EXPECT_TRUE(reply) << path;
    return reply ? *reply : HttpResponse{};
  };

  // The address names a room and no "via", and the page comes out in its relay form. The host is
  // decoded from "Desk%20One" and encoded again as "Desk+One" in the manifest link.
  const HttpResponse page = get("/?room=r1&host=Desk%20One");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_FALSE(page.header("cache-control").has_value());
  EXPECT_NE(page.body.find(R"(href="/manifest.webmanifest?via=relay&amp;host=Desk+One")"), std::string::npos);
  EXPECT_NE(page.body.find("<title>Mossvane Desk One · Relay</title>"), std::string::npos);
  EXPECT_NE(page.body.find("mossvane-device-auth"), std::string::npos);
  EXPECT_EQ(page.header("x-frame-options"), "DENY");
  EXPECT_EQ(page.header("x-content-type-options"), "nosniff");
  ASSERT_TRUE(page.header("content-security-policy").has_value());
  const std::string policy = *page.header("content-security-policy");
  EXPECT_EQ(policy, phone_page_policy(page.body, companion.base().substr(std::string("http://").size())));
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
  // "style-src-attr " is 15 characters long, so the first 'unsafe-inline' in the policy must be
  // the one of that directive. The script and style element directives come earlier and would fail
  // this if they held it.
  EXPECT_EQ(policy.find("'unsafe-inline'"), policy.find("style-src-attr 'unsafe-inline'") + 15);
  EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);

  const HttpResponse manifest = get("/manifest.webmanifest?via=tailscale&host=Desk");
  EXPECT_EQ(manifest.status, 200);
  EXPECT_EQ(manifest.header("content-type"), "application/manifest+json");
  EXPECT_EQ(manifest.header("cache-control"), "no-cache");
  auto json = parse_json(manifest.body);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["start_url"], "/?via=tailscale&host=Desk");
  EXPECT_EQ((*json)["short_name"], "TS Desk");

  const HttpResponse version = get("/version");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.header("content-type"), "application/json");
  EXPECT_EQ(version.header("cache-control"), "no-store");
  EXPECT_EQ(version.body, R"({"shell":"mossvane-vexil-v200"})");

  const HttpResponse worker = get("/sw.js");
  EXPECT_EQ(worker.status, 200);
  EXPECT_EQ(worker.header("content-type"), "text/javascript");
  EXPECT_EQ(worker.header("cache-control"), "no-cache");
  EXPECT_EQ(worker.header("content-security-policy"), std::string(kServiceWorkerPolicy));
  EXPECT_EQ(worker.header("x-frame-options"), "DENY");
  EXPECT_EQ(worker.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(worker.body, std::string(phone_service_worker()));
  // The declaration has to open the worker text, with no space around "=" and with single quotes,
  // the form in which the shell name is looked up.
  EXPECT_TRUE(worker.body.starts_with("const CACHE='mossvane-vexil-v200';\n"));
}

}  // namespace
}  // namespace mossvane::companion
