/*
 * Obtains relay sessions for phone pairing and relay tickets for the desktop. Both jobs make one
 * authenticated POST, pass the reply through `check_relay_session` and deliver the session or the
 * first error. The `for_pairing` flag chooses which reply fields are demanded and whether the
 * phone link gets a host label.
 */
#include "cloud/cloud_relay.hpp"

#include <utility>

#include "base/record_reader.hpp"
#include "net/http_client.hpp"

namespace mossvane::companion {

namespace {

constexpr std::string_view kInvalidSession = "Cloud relay returned an invalid pairing session.";

// The 0 for other schemes is not reached from `same_url_origin`, which rejects them first.
std::uint16_t default_port(const ParsedUrl& url) {
  if (url.scheme == "http" || url.scheme == "ws") return 80;
  if (url.scheme == "https" || url.scheme == "wss") return 443;
  if (url.scheme == "ftp") return 21;
  return 0;
}

bool has_tuple_origin(const ParsedUrl& url) {
  return url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" || url.scheme == "wss" ||
         url.scheme == "ftp";
}

}  // namespace

// Other schemes have no comparable origin, so even two identical such URLs differ. An absent port
// counts as the scheme's default: https without a port equals https with 443.
bool same_url_origin(const ParsedUrl& a, const ParsedUrl& b) {
  if (!has_tuple_origin(a) || !has_tuple_origin(b)) return false;
  return a.scheme == b.scheme && a.host == b.host &&
         a.port.value_or(default_port(a)) == b.port.value_or(default_port(b));
}

std::string with_phone_host_label(std::string_view link, std::string_view label) {
  auto url = parse_absolute_url(link);
  if (!url) return std::string(link);
  auto pairs = parse_form_query(url->query);
  for (const auto& [key, value] : pairs) {
    // An existing host, even an empty one, wins, and the link is returned without being
    // re-encoded.
    if (key == "host") return std::string(link);
  }
  if (!label.empty()) pairs.emplace_back("host", std::string(label));
  const std::string text(link);
  const auto fragment = text.find('#');
  const auto question = text.find('?');
  // Cuts at whichever mark comes first. A "?" after "#" belongs to the fragment, and an absent
  // mark is npos, the largest value, so with neither the whole link is kept.
  const std::string before = text.substr(0, std::min(question, fragment));
  const std::string after = fragment == std::string::npos ? std::string() : text.substr(fragment);
  const std::string query = form_urlencode(pairs);
  return before + (query.empty() ? std::string() : "?" + query) + after;
}

Result<RelaySession> check_relay_session(std::string_view body, bool for_pairing,
                                         std::string_view host_label) {
  RelaySession session;
  // The fields refer to the members of `session`, which reading the reply fills in.
  const record::Field fields[] = {
      record::required("relay_origin", session.relay_origin),
      record::optional("desktop_ticket", session.desktop_ticket),
      record::optional("phone_url", session.phone_url),
      record::required("expires_in", session.expires_in),
  };
  if (auto read = read_cloud_reply(body, "struct RelaySession", fields); !read) return read.error();
  auto origin = parse_absolute_url(session.relay_origin);
  if (!origin) return fail_text("Cloud relay returned an invalid origin.");
  // A phone link must be https and share the relay's origin, so a reply cannot send the phone to
  // another host. A ticket reply needs a ticket and must bring no link.
  if (for_pairing) {
    auto phone = parse_absolute_url(session.phone_url);
    if (!phone || phone->scheme != "https" || !same_url_origin(*origin, *phone)) {
      return fail_text(std::string(kInvalidSession));
    }
  } else if (session.desktop_ticket.empty() || !session.phone_url.empty()) {
    return fail_text(std::string(kInvalidSession));
  }
  // Applies to both kinds; lifetimes from 1 to 300 seconds pass.
  if (origin->scheme != "https" || session.expires_in < 1 || session.expires_in > 300) {
    return fail_text(std::string(kInvalidSession));
  }
  if (for_pairing && !session.phone_url.empty()) {
    session.phone_url = with_phone_host_label(session.phone_url, host_label);
  }
  return session;
}

// A failed call returns its error unchanged, without reading a body.
Result<RelaySession> start_cloud_relay_pairing(const CloudEndpoint& endpoint, std::string_view path,
                                               bool for_pairing, std::string_view host_label) {
  auto body = cloud_authenticated_call(endpoint, "POST", path);
  if (!body) return body.error();
  return check_relay_session(*body, for_pairing, host_label);
}

void run_cloud_relay_session_job(const CloudEndpoint& endpoint, std::string host_label,
                                 const std::shared_ptr<OneShot<Result<RelaySession>>>& out) {
  deliver_cloud_result(out, start_cloud_relay_pairing(endpoint, "/v1/relay/session", true, host_label));
}

void run_cloud_relay_ticket_job(const CloudEndpoint& endpoint,
                                const std::shared_ptr<OneShot<Result<RelaySession>>>& out) {
  // The empty label is unused, as tickets carry no phone link.
  deliver_cloud_result(out, start_cloud_relay_pairing(endpoint, "/v1/relay/desktop/ticket", false, {}));
}

}  // namespace mossvane::companion
