/*
 * Handles OAuth for MCP servers reached over HTTP: finding the authorization endpoints,
 * registering a client, keeping the sign-in bundle and renewing access tokens. Discovery goes from
 * the server's URL to its protected-resource document and on to the metadata of the issuer named
 * there, with the server's own origin as the fallback. A tool call that fails with what reads as
 * an auth rejection loads the bundle under a per-server lock, renews the token if needed and is
 * repeated once. Requests built here must first pass the https-or-loopback check. Token and bundle
 * are kept as separate secrets under the trimmed server name.
 */
#include "mcp/oauth.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>

#include "base/ascii.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "mcp/http_transport.hpp"
#include "mcp/mcp_secrets.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {

namespace {

// The parts needed for an origin and for the metadata paths; user info, query and fragment are not
// kept. The scheme is in lower case, so it can be compared exactly.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::optional<std::string> port;  // only when not the scheme's default
  std::string path;
};

// Lets unique_ptr release the handle on every return path of parse_url.
struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Reads one part as a copy. libcurl allocates the string and leaves freeing it to the caller, so
// it is copied before curl_free. A part the URL does not have, such as a port, gives nullopt, as
// does any other error.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string value(out);
  curl_free(out);
  return value;
}

Result<UrlParts> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
  if (!u) return fail_text("out of memory");
  const std::string s(text);
  // With no flags set, libcurl refuses a URL without a scheme instead of guessing one, and refuses
  // schemes it does not support.
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0);
  if (rc != CURLUE_OK) return fail_text(curl_url_strerror(rc));
  UrlParts out;
  out.scheme = ascii_lowered(part(u.get(), CURLUPART_SCHEME).value_or(""));
  auto host = part(u.get(), CURLUPART_HOST);
  // mcp_url_origin compares against this exact text, so the two must change together.
  if (!host || host->empty()) return fail_text("MCP url has no host");
  out.host = *host;
  auto port = part(u.get(), CURLUPART_PORT);
  // An explicit port equal to the scheme's default is left out.
  if (port) {
    std::unique_ptr<CURLU, CurlUrlDeleter> bare(curl_url());
    const std::string plain = out.scheme + "://x/";
    curl_url_set(bare.get(), CURLUPART_URL, plain.c_str(), 0);
    auto scheme_default = part(bare.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme_default || *scheme_default != *port) out.port = port;
  }
  out.path = part(u.get(), CURLUPART_PATH).value_or("");
  return out;
}

// Prepares a reply body for an error message. The body can hold arbitrary bytes, so it is
// sanitized before the cut, which expects UTF-8; the cut keeps a whole error page out of the
// message.
std::string redact_body(const std::string& body) {
  const std::string clean = utf8_sanitize(body);
  return redact_secrets(utf8_cut(clean, 240));
}

bool loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// Used for the discovery and registration requests; the token refresh is sent without this header.
HttpRequest with_protocol_header(HttpRequest request) {
  request.header("MCP-Protocol-Version", std::string(kMcpOAuthProtocolVersion));
  return request;
}

// Must run before a request is built for an endpoint, since endpoints come from stored data or
// from a server's reply and may be plain http.
Result<void> require_allowed(std::string_view url) {
  if (is_allowed_oauth_url(url)) return ok();
  return fail_text(fmt::format("{}: OAuth endpoints must use https", url_for_display(url)));
}

// A missing member and a null both read as nullopt; any other type than text also sets bad. The
// flag is never cleared here, so a caller can read several members and test it once at the end.
std::optional<std::string> optional_text(const Json& object, const char* key, bool& bad) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    bad = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

// One lock per server, so its refreshes run one after the other.
std::shared_ptr<std::mutex> refresh_lock(const std::string& server) {
  // This mutex guards only the lookup. The caller locks the returned one afterwards, so a slow
  // refresh for one server does not hold up the others.
  static std::mutex table_mutex;
  static std::map<std::string, std::shared_ptr<std::mutex>> table;
  std::lock_guard lock(table_mutex);
  // Trimmed as in mcp_oauth_bundle_key, so " srv" and "srv" share a lock just as they share a
  // bundle.
  auto& slot = table[std::string(trim_unicode(server))];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

// Trades the bundle's refresh token for a new access token and stores it under the server's name.
// The caller must hold the server's refresh_lock and have loaded the bundle under it: a reply can
// replace the refresh token, and two refreshes at once would both send the old one.
Status refresh_with(const std::string& server_name, const McpOAuthBundle& bundle) {
  if (Status allowed = require_allowed(bundle.token_endpoint); !allowed) return allowed;
  Result<HttpClient> client = build_mcp_auth_http_client();
  if (!client) return client.error();
  FormFields fields = {{"grant_type", "refresh_token"},
                       {"refresh_token", bundle.refresh_token},
                       {"client_id", bundle.client_id}};
  // Both are sent only if the bundle has them; an empty resource stands for none.
  if (!bundle.resource.empty()) fields.emplace_back("resource", bundle.resource);
  if (bundle.client_secret) fields.emplace_back("client_secret", *bundle.client_secret);
  HttpRequest request = HttpRequest::post(bundle.token_endpoint);
  request.form(fields);
  Result<HttpResponse> response = client->send(request);
  if (!response) return fail_text("token refresh: " + response.error().text());
  // The body is read before the status is checked, so that a refusal can be reported in the
  // server's own words: error_description first, then error, then the bare status. A body that is
  // not a JSON object ends here whatever the status.
  Result<McpTokenResponse> reply = read_token_response(*response);
  if (!reply) return fail_text("token refresh JSON: " + reply.error().text());
  if (!response->is_success()) {
    if (reply->error_description) return fail_text(*reply->error_description);
    if (reply->error) return fail_text(*reply->error);
    return fail_text(fmt::format("token refresh HTTP {}", response->status));
  }
  const std::optional<std::string> access = token_response_access_token(*reply);
  if (!access) return fail_text("token refresh returned no access_token");
  if (Status stored = store_secret(std::string(trim_unicode(server_name)), *access); !stored) return stored;
  // A server may replace the refresh token with each use, and the old one may then stop working,
  // so the new one is saved with the other fields unchanged. Without one in the reply, the stored
  // bundle stays as it is.
  if (reply->refresh_token && !reply->refresh_token->empty()) {
    McpOAuthBundle rotated = bundle;
    rotated.refresh_token = *reply->refresh_token;
    if (Status saved = save_mcp_oauth_bundle(server_name, rotated); !saved) return saved;
  }
  return ok();
}

}  // namespace

// For a server named files the key is "mcp:files:oauth". The suffix keeps the bundle apart from
// the access token, which store_secret files under the name alone.
std::string mcp_oauth_bundle_key(std::string_view server_name) {
  return "mcp:" + std::string(trim_unicode(server_name)) + ":oauth";
}

// Anything short of a complete record counts as no sign-in: no secret, text that is not a JSON
// object, a required member missing, or a member of the wrong type. Callers cannot tell these
// cases apart.
std::optional<McpOAuthBundle> load_mcp_oauth_bundle(std::string_view server_name) {
  const std::optional<std::string> text = read_secret(mcp_oauth_bundle_key(server_name));
  if (!text) return std::nullopt;
  Result<Json> value = parse_json(*text);
  if (!value || !value->is_object()) return std::nullopt;
  bool bad = false;
  McpOAuthBundle bundle;
  // Notes the problem in bad instead of returning, so the required and the optional members share
  // the one check below.
  auto required = [&](const char* key, std::string& out) {
    const auto it = value->find(key);
    if (it == value->end() || !it->is_string()) {
      bad = true;
      return;
    }
    out = it->get<std::string>();
  };
  required("refresh_token", bundle.refresh_token);
  required("client_id", bundle.client_id);
  required("token_endpoint", bundle.token_endpoint);
  bundle.client_secret = optional_text(*value, "client_secret", bad);
  bundle.resource = optional_text(*value, "resource", bad).value_or("");
  if (bad) return std::nullopt;
  return bundle;
}

// Writes the whole record as one secret, so its fields cannot come from different sign-ins. A
// missing client_secret is written as null, which optional_text reads back as nullopt.
Status save_mcp_oauth_bundle(std::string_view server_name, const McpOAuthBundle& bundle) {
  Json value = Json::object();
  value["refresh_token"] = bundle.refresh_token;
  value["client_id"] = bundle.client_id;
  value["client_secret"] = bundle.client_secret ? Json(*bundle.client_secret) : Json();
  value["token_endpoint"] = bundle.token_endpoint;
  value["resource"] = bundle.resource;
  return write_secret(mcp_oauth_bundle_key(server_name), dump_json(value));
}

// Removes the bundle only; the access token is a separate secret and stays.
Status delete_mcp_oauth_bundle(std::string_view server_name) {
  return delete_secret(mcp_oauth_bundle_key(server_name));
}

bool is_refreshable_token_endpoint(std::string_view url) {
  const std::string lower = ascii_lowered(url);
  return lower.find("device-auth") == std::string::npos &&
         lower.find("device_authorization") == std::string::npos;
}

// Searches for substrings, because a failed call is known here only by its text. Even "14012"
// matches through its "401", so this must be asked only about a call that has failed.
bool looks_like_auth_rejection(std::string_view text) {
  const std::string lower = ascii_lowered(text);
  for (std::string_view marker :
       {"401", "unauthorized", "invalid_token", "session has expired", "no longer valid", "re-authorize"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

bool is_allowed_oauth_url(std::string_view url) {
  Result<UrlParts> parts = parse_url(trim_unicode(url));
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && loopback_host(parts->host);
}

Result<HttpClient> build_mcp_auth_http_client() {
  HttpClientOptions options;
  options.timeout = std::chrono::milliseconds(30000);
  options.user_agent = "Mozilla/5.0 Mossvane MCP";
  // Every hop of a redirect would need the same https check; none are taken.
  options.max_redirects = 0;
  Result<HttpClient> client = HttpClient::create(options);
  if (!client) return fail_text("MCP auth HTTP client: " + client.error().text());
  return client;
}

// Does not look at the HTTP status, since error replies use the same JSON shape; that check is
// left to the caller. One member of the wrong type fails the whole reply, while members not listed
// here are ignored.
Result<McpTokenResponse> read_token_response(const HttpResponse& response) {
  Result<Json> value = parse_json(response.body);
  if (!value) return value.error();
  if (!value->is_object()) return fail_text("invalid type: expected an object");
  bool bad = false;
  McpTokenResponse out;
  out.access_token = optional_text(*value, "access_token", bad);
  out.refresh_token = optional_text(*value, "refresh_token", bad);
  out.token = optional_text(*value, "token", bad);
  out.session_token = optional_text(*value, "session_token", bad);
  out.error = optional_text(*value, "error", bad);
  out.error_description = optional_text(*value, "error_description", bad);
  if (bad) return fail_text("invalid type: a token reply member is not a string");
  return out;
}

// Servers differ in which member carries the token, so the first non-empty one wins, in this
// order. An empty access_token beside a token of "t" gives "t".
std::optional<std::string> token_response_access_token(const McpTokenResponse& reply) {
  for (const auto* candidate : {&reply.access_token, &reply.token, &reply.session_token}) {
    if (*candidate && !(*candidate)->empty()) return **candidate;
  }
  return std::nullopt;
}

// Refreshes without asking whether the token has changed meanwhile, unlike the path of a rejected
// tool call.
Status refresh_mcp_access_token(const std::string& server_name) {
  auto lock = refresh_lock(server_name);
  std::lock_guard guard(*lock);
  // Loaded only once the lock is held, because the previous holder may have replaced the refresh
  // token.
  std::optional<McpOAuthBundle> bundle = load_mcp_oauth_bundle(server_name);
  if (!bundle) return fail_text("no stored sign-in");
  return refresh_with(server_name, *bundle);
}

// Repeats the call at most once, so a server that goes on refusing cannot cause a loop. Without a
// stored bundle there is nothing to refresh with, and the first outcome is returned unchanged.
McpOutcome call_http_mcp_tool_with_refresh(const McpServerConfig& config, const std::string& tool,
                                           const Json& arguments, std::stop_token stop) {
  // The token this call is made with: if another call has replaced it by
  // the time this one holds the refresh lock, that refresh is reused.
  const std::optional<std::string> token_before = read_mcp_secret(config.name);
  McpOutcome first = call_http_mcp_tool_once(config, tool, arguments, stop);
  // A tool's own output may mention 401; only a failed call is a rejection.
  if (first.ok || !looks_like_auth_rejection(first.text)) return first;
  {
    // The lock is held for this block only, so the repeated call does not keep others waiting. The
    // shared pointer is declared before the guard and so outlives it.
    auto lock = refresh_lock(config.name);
    std::lock_guard guard(*lock);
    std::optional<McpOAuthBundle> bundle = load_mcp_oauth_bundle(config.name);
    if (!bundle) return first;
    if (!is_refreshable_token_endpoint(bundle->token_endpoint)) {
      // With the bundle gone, the next rejection finds none and returns at once. The caller still
      // gets the server's own rejection, extended only if the removal fails.
      if (Status removed = delete_mcp_oauth_bundle(config.name); !removed) {
        return McpOutcome::failure(fmt::format("{} (its stored sign-in could not be removed: {})", first.text,
                                               removed.error().text()));
      }
      return first;
    }
    // Say two calls start with token T1 and both are rejected. The first to get the lock stores
    // T2; the second then reads T2, sees that it differs from T1 and goes straight to its retry.
    // Without this test it would refresh again for nothing.
    if (read_mcp_secret(config.name) == token_before) {
      if (Status refreshed = refresh_with(config.name, *bundle); !refreshed) {
        // Keeps the server's rejection in front, so that the original cause is not hidden by the
        // failed refresh.
        return McpOutcome::failure(
            fmt::format("{} (refresh failed: {})", first.text, refreshed.error().text()));
      }
    }
  }
  McpOutcome second = call_http_mcp_tool_once(config, tool, arguments, stop);
  // A rejection now means that renewing the token did not help, which the message adds. Any other
  // failure is passed on as it is.
  if (!second.ok && looks_like_auth_rejection(second.text)) {
    return McpOutcome::failure(fmt::format(
        "{}\n(refreshed the Higgsfield access token; the server still rejected it)", second.text));
  }
  return second;
}

McpOutcome call_http_mcp_tool(const std::filesystem::path&, const McpServerConfig& config,
                              const std::string& tool, const Json& arguments, std::stop_token stop) {
  return call_http_mcp_tool_with_refresh(config, tool, arguments, stop);
}

Result<std::string> mcp_url_origin(std::string_view url) {
  Result<UrlParts> parts = parse_url(trim_unicode(url));
  if (!parts) {
    // This message already names the MCP url, so it goes without the prefix.
    if (parts.error().text() == "MCP url has no host") return parts.error();
    return fail_text("bad MCP url: " + parts.error().text());
  }
  std::string origin = parts->scheme + "://" + parts->host;
  if (parts->port) origin += ":" + *parts->port;
  return origin;
}

// Returns whatever JSON the server sent, so callers check for an object themselves. Each error
// names the URL, because discovery asks at several addresses.
Result<Json> fetch_oauth_json(const HttpClient& client, const std::string& url) {
  if (Status allowed = require_allowed(url); !allowed) return allowed.error();
  Result<HttpResponse> response = client.send(with_protocol_header(HttpRequest::get(url)));
  if (!response) return fail_text(fmt::format("GET {}: {}", url, response.error().text()));
  if (!response->is_success()) return fail_text(fmt::format("GET {}: HTTP {}", url, response->status));
  Result<Json> value = parse_json(response->body);
  if (!value) return fail_text(fmt::format("GET {}: bad JSON: {}", url, value.error().text()));
  return value;
}

// Turns an issuer's metadata into endpoints. The authorization and token endpoints are required
// and must not be empty; registration is optional.
Result<McpAuthEndpoints> fetch_auth_server_metadata(const HttpClient& client, std::string_view issuer) {
  std::string base(issuer);
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string url = base + "/.well-known/oauth-authorization-server";
  Result<Json> doc = fetch_oauth_json(client, url);
  if (!doc) {
    return fail_text(
        fmt::format("{}: authorization server metadata not advertised ({})", url, doc.error().text()));
  }
  if (!doc->is_object()) return fail_text(fmt::format("{}: invalid type: expected an object", url));
  bool bad = false;
  const auto authorization = optional_text(*doc, "authorization_endpoint", bad);
  const auto token = optional_text(*doc, "token_endpoint", bad);
  const auto registration = optional_text(*doc, "registration_endpoint", bad);
  std::vector<std::string> scopes;
  // Missing or null scopes leave the list empty and blank ones are dropped, but an entry that is
  // not text fails the whole document.
  if (auto it = doc->find("scopes_supported"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) {
      bad = true;
    } else {
      for (const Json& s : *it) {
        if (!s.is_string()) {
          bad = true;
          break;
        }
        std::string trimmed(trim_unicode(s.get<std::string>()));
        if (!trimmed.empty()) scopes.push_back(std::move(trimmed));
      }
    }
  }
  if (bad) return fail_text(fmt::format("{}: invalid type in the metadata", url));
  if (!authorization || authorization->empty()) return fail_text(base + ": authorization_endpoint missing");
  if (!token || token->empty()) return fail_text(base + ": token_endpoint missing");
  bool openid = false, offline = false;
  for (const std::string& s : scopes) {
    openid = openid || s == "openid";
    offline = offline || s == "offline_access";
  }
  // OpenID providers use offline_access as the scope that asks for a refresh token, which later
  // renewals depend on. So "openid email" becomes "openid email offline_access"; a list without
  // openid is left alone.
  if (openid && !offline) scopes.push_back("offline_access");
  McpAuthEndpoints out;
  out.authorization_endpoint = *authorization;
  out.token_endpoint = *token;
  for (const std::string& s : scopes) out.scope += (out.scope.empty() ? "" : " ") + s;
  // An empty string counts as missing, so callers need only test the optional.
  if (registration && !registration->empty()) out.registration_endpoint = *registration;
  return out;
}

namespace {

// The protected-resource metadata: the path form of RFC 9728 (what servers
// built on the official SDK serve), then the origin.
std::optional<Json> fetch_protected_resource(const HttpClient& client, std::string_view url) {
  Result<std::string> origin = mcp_url_origin(url);
  if (!origin) return std::nullopt;
  std::vector<std::string> candidates;
  if (Result<UrlParts> parts = parse_url(trim_unicode(url));
      parts && !parts->path.empty() && parts->path != "/") {
    std::string path = parts->path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    candidates.push_back(*origin + "/.well-known/oauth-protected-resource" + path);
  }
  candidates.push_back(*origin + "/.well-known/oauth-protected-resource");
  for (const std::string& candidate : candidates) {
    // A failed fetch or a document that is not an object just gives way to the next address, and
    // its error is dropped. The caller learns only that nothing was found.
    Result<Json> doc = fetch_oauth_json(client, candidate);
    if (doc && doc->is_object()) return std::move(*doc);
  }
  return std::nullopt;
}

}  // namespace

// The server's own origin is the issuer unless the protected-resource document names another, so a
// server that publishes no such document can still be signed in to if it serves the metadata
// itself.
Result<McpAuthEndpoints> discover_mcp_auth_endpoints(std::string_view url) {
  Result<HttpClient> client = build_mcp_auth_http_client();
  if (!client) return client.error();
  Result<std::string> origin = mcp_url_origin(url);
  if (!origin) return origin.error();
  std::string issuer = *origin;
  if (std::optional<Json> doc = fetch_protected_resource(*client, url)) {
    if (auto it = doc->find("authorization_servers"); it != doc->end() && it->is_array()) {
      for (const Json& entry : *it) {
        // Blank entries are passed over, but one that is not text ends the search and leaves the
        // origin as issuer.
        if (!entry.is_string()) break;
        const std::string trimmed(trim_unicode(entry.get<std::string>()));
        if (!trimmed.empty()) {
          issuer = trimmed;
          break;
        }
      }
    }
  }
  return fetch_auth_server_metadata(*client, issuer);
}

// Looks for a server that offers device sign-in, first in the explicit hints and then by the
// wording of the listed authorization servers. nullopt covers both a missing document and one that
// names no such server.
std::optional<std::string> find_device_auth_server(const HttpClient& client, std::string_view url) {
  std::optional<Json> doc = fetch_protected_resource(client, url);
  if (!doc) return std::nullopt;
  if (auto hints = doc->find("higgsfield_auth_hints"); hints != doc->end() && hints->is_object()) {
    if (auto options = hints->find("options"); options != hints->end() && options->is_array()) {
      for (const Json& option : *options) {
        // Unsuitable options are skipped rather than ending the search, so a malformed one does
        // not hide a usable one after it.
        if (!option.is_object()) continue;
        const auto flow = option.find("flow");
        const auto server = option.find("authorization_server");
        if (flow == option.end() || !flow->is_string() || flow->get<std::string>() != "device_code") continue;
        if (server == option.end() || !server->is_string()) continue;
        const std::string trimmed(trim_unicode(server->get<std::string>()));
        if (!trimmed.empty()) return trimmed;
      }
    }
  }
  if (auto servers = doc->find("authorization_servers"); servers != doc->end() && servers->is_array()) {
    for (const Json& entry : *servers) {
      if (!entry.is_string()) continue;
      const std::string trimmed(trim_unicode(entry.get<std::string>()));
      // The same two markers as in is_refreshable_token_endpoint, though here letter case counts.
      if (trimmed.find("device-auth") != std::string::npos ||
          trimmed.find("device_authorization") != std::string::npos) {
        return trimmed;
      }
    }
  }
  return std::nullopt;
}

// Registers this program as a public native client: the auth method "none" says that it has no
// secret to prove itself with. A server may issue one all the same, and it is then returned with
// the client id.
Result<McpClientRegistration> register_mcp_client(const HttpClient& client, const std::string& endpoint,
                                                  const std::vector<std::string>& redirect_uris) {
  if (Status allowed = require_allowed(endpoint); !allowed) return allowed.error();
  Json body = Json::object();
  body["client_name"] = "Mossvane";
  body["redirect_uris"] = redirect_uris;
  // The refresh grant is requested along with the code grant, as renewing a token later depends on
  // it.
  body["grant_types"] = Json::array({"authorization_code", "refresh_token"});
  body["response_types"] = Json::array({"code"});
  body["token_endpoint_auth_method"] = "none";
  body["application_type"] = "native";
  HttpRequest request = with_protocol_header(HttpRequest::post(endpoint));
  request.json(body);
  Result<HttpResponse> response = client.send(request);
  if (!response) return fail_text("client registration: " + response.error().text());
  if (!response->is_success()) {
    // The body is quoted only through redact_body, since it may be long and may echo credentials.
    return fail_text(
        fmt::format("client registration HTTP {}: {}", response->status, redact_body(response->body)));
  }
  Result<Json> value = parse_json(response->body);
  if (!value) return fail_text("client registration JSON: " + value.error().text());
  bool bad = false;
  McpClientRegistration out;
  // A reply that is not an object and a client_id that is absent, null or not text all end in the
  // same message. The check of bad further down can therefore only concern client_secret.
  const auto id = value->is_object() ? optional_text(*value, "client_id", bad) : std::nullopt;
  if (!id) return fail_text("client registration JSON: missing field `client_id`");
  out.client_id = *id;
  out.client_secret = optional_text(*value, "client_secret", bad);
  if (bad) return fail_text("client registration JSON: invalid type");
  return out;
}

}  // namespace mossvane
