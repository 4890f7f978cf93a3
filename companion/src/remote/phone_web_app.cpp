/*
 * Turns the embedded web app texts into the replies of four GET routes. For the page, the
 * request's connection info becomes a set of values, which are escaped into the template's head,
 * and the policy is computed last, from the finished page, because its hashes must match the bytes
 * that are sent. The manifest takes the same values through the JSON writer instead of HTML
 * escaping. The version route reads its answer out of the worker text, so the two cannot disagree.
 * No state is kept between requests.
 */
#include "remote/phone_web_app.hpp"

#include <span>
#include <utility>

#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "net/http_client.hpp"
#include "remote/phone_web_texts.hpp"

namespace mossvane::companion {

namespace {

// The markers must match the page template byte for byte. Where one is not found, nothing is
// replaced and the template's own element is served.
constexpr std::string_view kManifestMarker = R"(<link rel="manifest" href="/manifest.webmanifest">)";
constexpr std::string_view kAppleTitleMarker =
    R"(<meta name="apple-mobile-web-app-title" content="Mossvane Vexil">)";
constexpr std::string_view kTitleMarker = "<title>Mossvane — live</title>";

// The search resumes after the inserted text, because the replacement may contain the searched
// text itself: "</body>" becomes the overlay plus "</body>", and resuming at the start of it would
// never end. An empty `from` would match everywhere, so it changes nothing.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The apostrophes belong to the policy's hash syntax. The digest covers the text exactly as
// passed, so one changed space in an element's body gives another hash and the browser refuses the
// element.
std::string hash_source(std::string_view text) {
  const Sha256Digest digest = sha256(text);
  return "'sha256-" + base64_encode(std::span<const std::uint8_t>(digest.data(), digest.size())) + "'";
}

// The hashes of the bodies of every `<tag ...>` element without a `src`.
std::string inline_element_hashes(std::string_view page, std::string_view tag) {
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag) + ">";
  std::string out;
  for (std::size_t at = page.find(open); at != std::string_view::npos; at = page.find(open, at + 1)) {
    const char after = at + open.size() < page.size() ? page[at + open.size()] : '\0';
    // The tag name must end here, so that a search for "<script" does not take a longer name that
    // merely begins with it.
    if (after != '>' && after != ' ') continue;
    const std::size_t body = page.find('>', at);
    if (body == std::string_view::npos) break;
    const std::string_view attributes = page.substr(at, body - at);
    const std::size_t end = page.find(close, body);
    if (end == std::string_view::npos) break;
    if (attributes.find(" src=") != std::string_view::npos) continue;
    // The leading space lets the result follow a directive name directly. Without inline elements
    // the result is empty, and a bare "script-src" allows no script.
    out += " " + hash_source(page.substr(body + 1, end - body - 1));
    // Jumping to the closing tag keeps a "<script" written inside a body from being taken for
    // another element.
    at = end;
  }
  return out;
}

// The host is copied into a header whose parts are split by spaces and semicolons, so characters
// outside this set would let it add sources or directives. Colons and brackets admit ports and
// IPv6 addresses such as "[::1]:7878".
bool plain_host(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string phone_page_policy(std::string_view page, std::string_view host) {
  // Style elements only by hash; style attributes (the transcript's kept
  // markup carries the ones its scripts set) cannot run code and may load
  // pictures only as img-src allows.
  const std::string styles = inline_element_hashes(page, "style");
  std::string connect = "'self' data: blob: https:";
  // A host that is not plain adds nothing, and the rest of the policy stands unchanged.
  if (plain_host(host)) connect += " ws://" + std::string(host) + " wss://" + std::string(host);
  // The style hashes appear twice: style-src-elem governs style elements, and style-src serves
  // browsers that do not know the narrower directive. With default-src at 'none', a kind of load
  // not named here is refused.
  return "default-src 'none'; script-src" + inline_element_hashes(page, "script") + "; style-src" + styles +
         "; style-src-elem" + styles +
         "; style-src-attr 'unsafe-inline'; img-src 'self' data: blob:; connect-src " + connect +
         "; manifest-src 'self'; worker-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors "
         "'none'";
}

PhonePageValues phone_page_values(const ConnectionInfo& info) {
  return PhonePageValues{info.relay, info.host, home_screen_title(info), page_title(info)};
}

std::string phone_install_address(std::string_view base, const PhonePageValues& values) {
  std::string out(base);
  out += values.relay ? "?via=relay" : "?via=tailscale";
  if (!values.host.empty()) out += "&host=" + form_urlencode_component(values.host);
  return out;
}

std::string render_phone_page(std::string_view page_template, std::string_view overlay,
                              const PhonePageValues& values) {
  std::string page(page_template);
  const std::string closing = std::string(overlay) + "</body>";
  // The overlay goes in as it is, since it is markup and must not be escaped. It goes in before
  // the head markers are replaced, so those replacements run over it too.
  replace_all(page, "</body>", closing);
  // The address is form-encoded first and escaped for HTML second, so the "&" before "host="
  // becomes "&amp;" in the attribute and the browser reads back the plain address.
  const std::string manifest = html_escape(phone_install_address("/manifest.webmanifest", values));
  replace_all(page, kManifestMarker, R"(<link rel="manifest" href=")" + manifest + R"(">)");
  replace_all(
      page, kAppleTitleMarker,
      R"(<meta name="apple-mobile-web-app-title" content=")" + html_escape(values.home_name) + R"(">)");
  replace_all(page, kTitleMarker, "<title>" + html_escape(values.title) + "</title>");
  return page;
}

std::string render_phone_manifest(std::string_view manifest_template, const PhonePageValues& values) {
  auto parsed = parse_json(manifest_template);
  Json manifest = parsed ? std::move(*parsed) : Json::object();
  // A template that parses to something other than an object, such as an array, cannot take the
  // keys and is returned untouched.
  if (!manifest.is_object()) return std::string(manifest_template);
  manifest["name"] = values.title;
  manifest["short_name"] = values.home_name;
  manifest["start_url"] = phone_install_address("/", values);
  return dump_json(manifest);
}

std::string service_worker_shell(std::string_view worker) {
  constexpr std::string_view marker = "const CACHE='";
  const auto at = worker.find(marker);
  if (at == std::string_view::npos) return "unknown";
  const std::string_view rest = worker.substr(at + marker.size());
  // Without a closing apostrophe find gives npos, and substr then takes all the remaining text:
  // "const CACHE='open" gives "open".
  const std::string_view name = rest.substr(0, rest.find('\''));
  return name.empty() ? "unknown" : std::string(name);
}

void add_web_app_routes(Router& router) {
  router.add("GET", "/", [](const PhoneRequest& request, const RouteParams&) -> RouteReply {
    std::string page = render_phone_page(phone_page_template(), phone_overlay_script(),
                                         phone_page_values(connection_info(request)));
    // A request without a Host header gives an empty host, which leaves the socket addresses out
    // of the policy.
    const std::string* host = request.header("host");
    std::string policy = phone_page_policy(page, host ? *host : std::string());
    return PhoneResponse{200,
                         {{"Content-Type", "text/html; charset=utf-8"},
                          {"Content-Security-Policy", std::move(policy)},
                          {"X-Frame-Options", "DENY"},
                          {"X-Content-Type-Options", "nosniff"}},
                         std::move(page)};
  });
  // With no-store the answer is not kept by caches, so a client that asks sees the shell name the
  // server has now.
  router.add("GET", "/version", [](const PhoneRequest&, const RouteParams&) -> RouteReply {
    const Json body = Json::object({{"shell", service_worker_shell(phone_service_worker())}});
    return PhoneResponse{
        200, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, dump_json(body)};
  });
  router.add(
      "GET", "/manifest.webmanifest", [](const PhoneRequest& request, const RouteParams&) -> RouteReply {
        return PhoneResponse{
            200,
            {{"Content-Type", "application/manifest+json"}, {"Cache-Control", "no-cache"}},
            render_phone_manifest(phone_manifest_template(), phone_page_values(connection_info(request)))};
      });
  // A worker runs under the policy sent with its own script, not under the page's, so this reply
  // carries one itself. With no-cache a stored copy must be checked with the server before it is
  // used again.
  router.add("GET", "/sw.js", [](const PhoneRequest&, const RouteParams&) -> RouteReply {
    return PhoneResponse{200,
                         {{"Content-Type", "text/javascript"},
                          {"Cache-Control", "no-cache"},
                          {"Content-Security-Policy", std::string(kServiceWorkerPolicy)},
                          {"X-Frame-Options", "DENY"},
                          {"X-Content-Type-Options", "nosniff"}},
                         std::string(phone_service_worker())};
  });
}

}  // namespace mossvane::companion
