/*
 * Works out from a request's query and Host header whether it came through the relay and which
 * short name to show for the desktop, then builds titles and pairing addresses from that. Names
 * from outside pass through one sanitiser before they are stored or shown, so the later steps can
 * count on short ASCII labels. The home-screen name is the only state kept between calls; it sits
 * behind a mutex and takes part in both the per-request name and the pairing label.
 */
#include "remote/connection_info.hpp"

#include <cstdlib>
#include <map>
#include <mutex>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "net/http_client.hpp"
#include "settings/json_record.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane::companion {

namespace {

constexpr std::size_t kMaxLabelChars = 32;
constexpr std::size_t kShortTitleChars = 9;

// The mutex guards `name`, which is either absent or a non-empty sanitised label, because the
// setter turns an empty result into no value.
struct HomeScreenName {
  std::mutex mutex;
  std::optional<std::string> name;
};

HomeScreenName& home_name_slot() {
  static HomeScreenName slot;
  return slot;
}

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '_';
}

// The Host header lower-cased, when it is printable ASCII (tabs allowed).
std::optional<std::string> readable_host(const PhoneRequest& request) {
  const std::string* host = request.header("host");
  if (host == nullptr) return std::nullopt;
  for (char c : *host) {
    // Plain char may be signed, so without the cast bytes from 0x80 up could turn negative and be
    // judged by the wrong bound. One bad byte makes the whole header count as absent.
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  return ascii_lowered(*host);
}

bool has_marker(std::string_view host) {
  // Finds the marker anywhere in the text but is case-sensitive, so it relies on the header having
  // been lower-cased: "x.Relay.Mossvane.dev" matches only after that.
  return host.find(kManagedRelayHostMarker) != std::string_view::npos;
}

std::string first_chars(std::string_view text, std::size_t count) {
  return std::string(text.substr(0, count));  // labels are ASCII
}

}  // namespace

// Trims, cuts at the first dot, filters, then joins the words with single spaces. " Den  PC!.lan"
// becomes "Den  PC!", then "Den  PC", then "Den PC". Sanitising a finished label again leaves it
// unchanged, so callers may repeat it.
std::string sanitize_host_label(std::string_view text) {
  text = trim_unicode(text);
  text = text.substr(0, text.find('.'));
  std::string kept;
  for (char c : text) {
    // The cap counts kept characters before space runs are shortened, so the final label can be
    // shorter than 32 even when the input was longer.
    if (kept.size() == kMaxLabelChars) break;
    if (is_label_char(c)) kept.push_back(c);
  }
  std::string out;
  std::size_t i = 0;
  while (i < kept.size()) {
    while (i < kept.size() && kept[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < kept.size() && kept[i] != ' ') ++i;
    // Only trailing spaces were left; stopping here keeps a space from being added at the end.
    if (i == start) break;
    if (!out.empty()) out.push_back(' ');
    out.append(kept, start, i - start);
  }
  return out;
}

std::string display_host_label(std::string_view text) {
  std::string label = sanitize_host_label(text);
  return label.empty() ? std::string("PC") : label;
}

std::string host_label(const HostLabelSources& sources) {
  const auto env = [&sources](const char* name) -> std::optional<std::string> {
    if (sources.env) return sources.env(name);
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  std::optional<std::string> found = env("COMPUTERNAME");
  // Tests for a missing value, not an empty one: COMPUTERNAME set to "" ends the search and the
  // label becomes "PC".
  if (!found) found = env("HOSTNAME");
  if (!found) {
    if (auto text = json_record::read_file_bytes(sources.hostname_file))
      found = std::string(trim_unicode(*text));
  }
  return display_host_label(found.value_or(""));
}

std::optional<std::string> home_screen_name() {
  auto& slot = home_name_slot();
  std::lock_guard lock(slot.mutex);
  return slot.name;
}

void set_home_screen_name(std::string_view name) {
  // Sanitised before the lock is taken, so the lock covers only the replacement.
  std::string clean = sanitize_host_label(name);
  auto& slot = home_name_slot();
  std::lock_guard lock(slot.mutex);
  if (clean.empty()) {
    slot.name.reset();
  } else {
    slot.name = std::move(clean);
  }
}

ConnectionInfo connection_info(const PhoneRequest& request) {
  std::map<std::string, std::string, std::less<>> query;
  // A repeated key keeps its last value.
  for (auto& [key, value] : parse_form_query(request.query)) query[key] = std::move(value);
  const std::optional<std::string> host_header = readable_host(request);

  ConnectionInfo info;
  const auto via = query.find("via");
  // The first rule that applies decides: an exact `via`, then a `relay_ticket` even if empty, then
  // a non-empty `room`, and last the Host header. An unknown value such as "via=Relay" falls
  // through to the later rules.
  if (via != query.end() && via->second == "tailscale") {
    info.relay = false;
  } else if (via != query.end() && via->second == "relay") {
    info.relay = true;
  } else if (query.contains("relay_ticket")) {
    info.relay = true;
  } else if (auto room = query.find("room"); room != query.end() && !room->second.empty()) {
    info.relay = true;
  } else {
    info.relay = host_header && has_marker(*host_header);
  }

  // The name is looked for in the query, then the home-screen name, then the Host header; each
  // step runs only while the name is still empty, so a query host that sanitises to nothing does
  // not block the rest.
  if (auto host = query.find("host"); host != query.end()) info.host = sanitize_host_label(host->second);
  if (info.host.empty()) info.host = home_screen_name().value_or("");
  if (info.host.empty() && host_header) {
    const std::string_view name = std::string_view(*host_header).substr(0, host_header->find(':'));
    if (!name.starts_with("127.") && name != "localhost" && !has_marker(name)) {
      info.host = sanitize_host_label(name.substr(0, name.find('.')));
    }
  }
  // A relayed request without a name keeps it empty, which the titles show as plain "Relay".
  if (info.host.empty() && !info.relay) info.host = host_label();
  return info;
}

std::string home_screen_title(const ConnectionInfo& info) {
  if (info.host.empty()) return info.relay ? "Relay" : "Mossvane";
  // At most 12 characters: the three of the prefix and nine of the label, so "kitchen laptop"
  // gives "TS kitchen l".
  return std::string(info.relay ? "RL " : "TS ") +
         first_chars(display_host_label(info.host), kShortTitleChars);
}

std::string page_title(const ConnectionInfo& info) {
  const char* way = info.relay ? "Relay" : "Tailscale";
  if (info.host.empty()) return std::string("Mossvane ") + way;
  return "Mossvane " + display_host_label(info.host) + " \xC2\xB7 " + way;
}

std::pair<std::string, std::string> home_screen_titles(std::string_view name) {
  std::string label = sanitize_host_label(name);
  if (label.empty()) label = host_label();
  return {home_screen_title({false, label}), home_screen_title({true, label})};
}

std::string phone_link_host_label() {
  if (auto name = home_screen_name(); name && !name->empty()) return *name;
  return host_label();
}

std::string replace_host_query(std::string_view address, std::string_view label) {
  auto url = parse_absolute_url(address);
  if (!url) return std::string(address);
  // The normalised text holds the query between the first "?" and the
  // fragment's "#"; neither character stands unencoded before them.
  const std::string& text = url->serialized;
  const std::size_t hash = text.find('#');
  // Searched only before the fragment, so a "?" after the "#" is not taken for the start of the
  // query.
  const std::size_t question = text.substr(0, hash).find('?');
  const std::size_t query_end = hash == std::string::npos ? text.size() : hash;
  std::string out = text.substr(0, question == std::string::npos ? query_end : question);

  std::string query;
  const auto add_pair = [&query](std::string_view key, std::string_view value) {
    if (!query.empty()) query.push_back('&');
    query += form_urlencode_component(key) + "=" + form_urlencode_component(value);
  };
  // Drops every "host" pair, including repeated ones, and the new one goes last. With an empty
  // label, "?note=a%20b&host=x#top" becomes "?note=a+b#top".
  for (const auto& [key, value] : parse_form_query(url->query)) {
    if (key != "host") add_pair(key, value);
  }
  if (!label.empty()) add_pair("host", label);
  // When no pair is left, the "?" goes too.
  if (!query.empty()) out += "?" + query;
  if (hash != std::string::npos) out += text.substr(hash);
  return out;
}

std::string pairing_url_with_host(std::string_view address, std::string_view name) {
  std::string label = sanitize_host_label(name);
  // The fallback is never empty, so an address that parses always gets a "host" parameter.
  if (label.empty()) label = phone_link_host_label();
  return replace_host_query(address, label);
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the "&" of an entity just written is not escaped again. As the
  // apostrophe stays, attribute values built from the result need double quotes.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace mossvane::companion
